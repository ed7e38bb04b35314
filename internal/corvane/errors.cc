#include "internal/corvane/errors.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "clients/runtime/json.h"
#include "clients/runtime/model.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/httpx/httpx.h"

namespace corvane {
namespace {

namespace rt = clients::runtime;

// A value's source text without the white space between tokens.
std::string Compact(std::string_view src) {
  std::string out;
  bool in_string = false;
  for (size_t i = 0; i < src.size(); ++i) {
    char c = src[i];
    if (in_string) {
      out += c;
      if (c == '\\' && i + 1 < src.size()) {
        out += src[++i];
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') in_string = true;
    out += c;
  }
  return out;
}

// A location element as the user reads it: texts as they are, whole numbers
// without a fraction.
std::string LocText(const rt::JNode& v) {
  if (v.kind == rt::JKind::String) return rt::StringValue(v);
  if (v.kind == rt::JKind::Number) {
    std::string text(v.text);
    if (text.find_first_of(".eE") == std::string::npos) return text;
    double d = std::strtod(text.c_str(), nullptr);
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) return fmt::format("{:.0f}", d);
    return fmt::format("{}", d);
  }
  return Compact(v.text);
}

// `part` of the same kind with the text `text`.
core::ErrorPart Retold(const core::ErrorPart& part, std::string text) {
  if (part.service()) return core::ServiceText(std::move(text));
  return text;
}

// The status line and the body's details as the service wrote them, in
// parts: the client's text up to its first "(" or line end, trimmed (the
// whole text when it starts with one), then the details.
core::ErrorParts cleanAPIError(const core::BodyCarrier& e) {
  const core::ErrorParts said = e.Parts();
  const std::string text = core::JoinParts(said);
  size_t cut = text.find_first_of("(\n");
  core::ErrorParts status = said;
  if (cut != std::string::npos && cut > 0) {
    // The same cut and trim over the parts, each keeping its kind.
    const std::string_view kept = core::TrimSpace(std::string_view(text).substr(0, cut));
    const size_t begin = kept.empty() ? 0 : static_cast<size_t>(kept.data() - text.data());
    const size_t end = begin + kept.size();
    status.clear();
    size_t at = 0;
    for (const auto& p : said) {
      const size_t from = std::max(at, begin), to = std::min(at + p.text().size(), end);
      if (from < to) status.push_back(Retold(p, p.text().substr(from - at, to - from)));
      at += p.text().size();
    }
  }
  const std::string details = bodyDetails(e.Body());
  if (details.empty()) return status;
  // The client may already have put the service's words after the status
  // line, in its own error's text; they are said once.
  const std::string line = core::JoinParts(status);
  if (size_t colon = line.find(": ");
      colon != std::string::npos && line.compare(colon + 2, std::string::npos, details) == 0) {
    return status;
  }
  status.emplace_back(": ");
  status.emplace_back(core::ServiceText(details));
  return status;
}

// The chain's text in parts, each generated-client error said by its status
// line and details, and a wrapper that repeats the one right inside it (a
// command wrapping a facade error in the facade's own words) said once.
core::ErrorParts Humanized(const core::Error& err) {
  core::PartsReading reading;
  reading.repeat_once = true;
  reading.said_as = [](const core::Error& e) -> std::optional<core::ErrorParts> {
    if (const auto* api = dynamic_cast<const core::BodyCarrier*>(&e.node())) return cleanAPIError(*api);
    return std::nullopt;
  };
  return core::PartsOf(err, reading);
}

}  // namespace

std::string bodyDetails(std::string_view body) {
  // The runtime's reader refuses documents nested too deep, so a hostile
  // body cannot exhaust the stack here.
  auto parsed = rt::JDoc::Parse(body);
  if (!parsed) return "";
  const rt::JDoc& doc = *parsed;
  const rt::JNode& root = doc.root();
  if (root.kind != rt::JKind::Object) return "";
  // Keys match regardless of letter case, and a later key wins.
  const rt::JNode* detail = nullptr;
  for (uint32_t i = 0; i < root.count; ++i) {
    if (core::EqualFold(rt::StringValue(doc.Key(root, i)), "detail")) detail = &doc.Val(root, i);
  }
  if (detail == nullptr || detail->kind == rt::JKind::Null) return "";
  if (detail->kind == rt::JKind::String) return rt::StringValue(*detail);
  if (detail->kind != rt::JKind::Array) return "";
  std::string out;
  for (uint32_t i = 0; i < detail->count; ++i) {
    const rt::JNode& item = doc.Elem(*detail, i);
    if (item.kind != rt::JKind::Object) continue;
    const rt::JNode* msg = doc.Find(item, "msg");
    if (msg == nullptr || msg->kind != rt::JKind::String) continue;
    std::string m = rt::StringValue(*msg);
    if (m.empty()) continue;
    const rt::JNode* loc = doc.Find(item, "loc");
    if (loc != nullptr && loc->kind == rt::JKind::Array && loc->count > 0) {
      std::string path;
      for (uint32_t j = 0; j < loc->count; ++j) {
        if (!path.empty()) path += ".";
        path += LocText(doc.Elem(*loc, j));
      }
      m += " (at " + path + ")";
    }
    if (!out.empty()) out += "; ";
    out += m;
  }
  return out;
}

int APIStatusCode(const core::Error& err) {
  // The status the client recorded, never a reading of its text.
  const auto* api = err.As<core::BodyCarrier>();
  if (!api) return 0;
  int code = api->StatusCode();
  return code >= 100 && code <= 599 ? code : 0;
}

int APIStatusCode(const std::optional<core::Error>& err) { return err ? APIStatusCode(*err) : 0; }

bool TimedOut(const core::Error& err) { return err.Is(core::ErrDeadlineExceeded()); }

core::ErrorParts HumanizeError(const core::Error& err) { return Humanized(err); }

core::Error HumanizedWithoutStatus(const core::Error& err) {
  // HumanizeError's words, without the status they came with; what they
  // quote is still the service's.
  return core::Said(HumanizeError(err));
}

core::Error OutOfMemoryError() { return httpx::OutOfMemoryAfterReply(); }

std::optional<core::Error> UnknownStatusError(const core::Error& err, std::string_view key,
                                              const clients::runtime::EnumDesc& known) {
  const auto* api = err.As<core::BodyCarrier>();
  // A refused reply is the service's own failure, not a word it used.
  if (api == nullptr || api->StatusCode() < 200 || api->StatusCode() >= 300) return std::nullopt;
  auto doc = clients::runtime::JDoc::Parse(api->Body());
  if (!doc || doc->root().kind != clients::runtime::JKind::Object) return std::nullopt;
  const auto* v = doc->Find(doc->root(), key);
  if (v == nullptr || v->kind != clients::runtime::JKind::String) return std::nullopt;
  const std::string word = clients::runtime::StringValue(*v);
  if (clients::runtime::EnumAllowed(known, word)) return std::nullopt;
  return core::Said(
      {"the service reported status ", core::ServiceText(core::Quote(word)), ", which this program does not know"});
}

}  // namespace corvane
