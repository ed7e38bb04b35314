/*
 * Builds error chains and takes their text apart again for display. Nodes are immutable and
 * shared, so copying an Error copies a pointer, and that pointer is its identity. Wrap and
 * WrapText store only the finished text beside the cause; PartsOf therefore recovers a wrapper's
 * own words by finding the cause's text inside it, whereas a SaidNode already keeps its parts
 * separate.
 */
#include "internal/core/error.h"

namespace core {
namespace {

class TextNode final : public Error::Node {
 public:
  explicit TextNode(std::string text) : text_(std::move(text)) {}
  std::string Text() const override { return text_; }

 private:
  std::string text_;
};

class WrapNode final : public Error::Node {
 public:
  WrapNode(std::string text, Error cause) : text_(std::move(text)), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  const Error* Unwrap() const override { return &cause_; }

 private:
  std::string text_;
  Error cause_;
};

}  // namespace

Error::Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

Error Error::New(std::string text) { return Error(std::make_shared<TextNode>(std::move(text))); }

std::string Error::Text() const { return node_->Text(); }

bool Error::Is(const Error& target) const {
  for (const Error* e = this; e != nullptr; e = e->Unwrap()) {
    // Compares node addresses: two New calls with equal text are different errors.
    if (e->node_ == target.node_) return true;
  }
  return false;
}

Error Wrap(Error cause, std::string_view prefix) {
  std::string text(prefix);
  text += ": ";
  // The cause's text must be read before the cause is moved into the node below.
  text += cause.Text();
  return Error(std::make_shared<WrapNode>(std::move(text), std::move(cause)));
}

Error WrapText(Error cause, std::string full) {
  return Error(std::make_shared<WrapNode>(std::move(full), std::move(cause)));
}

std::string JoinParts(const ErrorParts& parts) {
  std::string text;
  for (const auto& p : parts) text += p.text();
  return text;
}

std::string SaidNode::Text() const { return JoinParts(parts_); }

// By default the whole text counts as the program's words; a carrier that quotes a service has to
// override this to mark them.
std::vector<ErrorPart> BodyCarrier::Parts() const { return {ErrorPart(Text())}; }

Error Said(ErrorParts parts) { return Error(std::make_shared<SaidNode>(std::move(parts))); }
Error Said(Error cause, ErrorParts parts) {
  return Error(std::make_shared<SaidNode>(std::move(parts), std::move(cause)));
}

ErrorParts PartsOf(const Error& err, const PartsReading& reading) {
  // Asked at every level of the recursion, so a reader can restate a cause deep in the chain.
  if (reading.said_as) {
    if (auto own = reading.said_as(err)) return std::move(*own);
  }
  auto append = [](ErrorParts& to, ErrorParts more) {
    for (auto& p : more) to.push_back(std::move(p));
  };
  if (const auto* body = dynamic_cast<const BodyCarrier*>(&err.node())) return body->Parts();
  if (const auto* said = dynamic_cast<const SaidNode*>(&err.node())) {
    ErrorParts out;
    for (const auto& part : said->Parts()) {
      // Only causes placed among the parts are shown; one given solely as the chain's cause adds
      // no text.
      if (part.cause() != nullptr) {
        append(out, PartsOf(*part.cause(), reading));
      } else {
        out.push_back(part);
      }
    }
    return out;
  }
  std::string text = err.Text();
  const Error* cause = err.Unwrap();
  if (cause == nullptr) return {std::move(text)};
  const std::string causeText = cause->Text();
  // A wrapper whose text is a prefix before its cause's text.
  if (text.size() >= causeText.size() + 2 && text.ends_with(": " + causeText)) {
    // "failed to read a: denied" over "denied" gives the prefix "failed to read a: ", followed by
    // the cause's own parts.
    std::string prefix = text.substr(0, text.size() - causeText.size() - 2) + ": ";
    ErrorParts inner = PartsOf(*cause, reading);
    // For "read: read: x" over "read: x", the inner parts already begin with "read: ", so the
    // prefix is dropped.
    if (reading.repeat_once && JoinParts(inner).starts_with(prefix)) return inner;
    ErrorParts out{std::move(prefix)};
    append(out, std::move(inner));
    return out;
  }
  // One that holds its cause's text mid-sentence: the cause is said there,
  // once, as it is said alone.
  const size_t at = causeText.empty() ? std::string::npos : text.find(causeText);
  if (at == std::string::npos) return {std::move(text)};
  ErrorParts out;
  if (at > 0) out.emplace_back(text.substr(0, at));
  append(out, PartsOf(*cause, reading));
  if (at + causeText.size() < text.size()) out.emplace_back(text.substr(at + causeText.size()));
  return out;
}

}  // namespace core
