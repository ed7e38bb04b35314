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
    if (e->node_ == target.node_) return true;
  }
  return false;
}

Error Wrap(Error cause, std::string_view prefix) {
  std::string text(prefix);
  text += ": ";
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

std::vector<ErrorPart> BodyCarrier::Parts() const { return {ErrorPart(Text())}; }

Error Said(ErrorParts parts) { return Error(std::make_shared<SaidNode>(std::move(parts))); }
Error Said(Error cause, ErrorParts parts) {
  return Error(std::make_shared<SaidNode>(std::move(parts), std::move(cause)));
}

}  // namespace core
