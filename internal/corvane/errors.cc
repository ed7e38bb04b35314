#include "internal/corvane/errors.h"
#include "internal/core/strconv.h"

#include <cctype>
#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

using core::EqualFold;

std::string_view TrimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// A location element as the user reads it: texts as they are, whole numbers
// without a fraction.
std::string LocText(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e21) return fmt::format("{:.0f}", d);
    return fmt::format("{}", d);
  }
  return v.dump();
}

std::string cleanAPIError(const core::BodyCarrier& e) {
  std::string text = e.Text();
  size_t cut = text.find_first_of("(\n");
  std::string status = (cut != std::string::npos && cut > 0) ? std::string(TrimSpace(text.substr(0, cut))) : text;
  std::string details = bodyDetails(e.Body());
  return details.empty() ? status : status + ": " + details;
}

}  // namespace

std::string bodyDetails(std::string_view body) {
  Json doc = Json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return "";
  if (doc.is_null()) return "";
  // Keys match regardless of letter case, and a later key wins.
  const Json* detail = nullptr;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (EqualFold(it.key(), "detail")) detail = &it.value();
  }
  if (!detail || detail->is_null()) return "";
  if (detail->is_string()) return detail->get<std::string>();
  if (!detail->is_array()) return "";
  std::string out;
  for (const Json& item : *detail) {
    if (!item.is_object()) continue;
    auto msg = item.find("msg");
    if (msg == item.end() || !msg->is_string() || msg->get_ref<const std::string&>().empty()) continue;
    std::string m = msg->get<std::string>();
    auto loc = item.find("loc");
    if (loc != item.end() && loc->is_array() && !loc->empty()) {
      std::string path;
      for (const Json& el : *loc) {
        if (!path.empty()) path += ".";
        path += LocText(el);
      }
      m = fmt::format("{} (at {})", m, path);
    }
    if (!out.empty()) out += "; ";
    out += m;
  }
  return out;
}

int APIStatusCode(const core::Error& err) {
  const auto* api = err.As<core::BodyCarrier>();
  if (!api) return 0;
  std::string text = api->Text();
  if (text.size() < 3) return 0;
  int code = 0;
  for (int i = 0; i < 3; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return 0;
    code = code * 10 + (text[i] - '0');
  }
  return code >= 100 && code <= 599 ? code : 0;
}

int APIStatusCode(const std::optional<core::Error>& err) { return err ? APIStatusCode(*err) : 0; }

std::string HumanizeError(const core::Error& err) {
  std::string whole = err.Text();
  const auto* api = err.As<core::BodyCarrier>();
  if (!api) return whole;
  std::string terse = api->Text();
  size_t at = whole.find(terse);
  if (at == std::string::npos || terse.empty()) return whole;
  return whole.replace(at, terse.size(), cleanAPIError(*api));
}

}  // namespace corvane
