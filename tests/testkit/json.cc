#include "tests/testkit/json.h"

namespace testkit {

core::Result<nlohmann::json> ParseOneJSON(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return core::Fail("expected one JSON document, got no output");
  }
  // The strict parser rejects anything after the first document.
  auto doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) {
    return core::Fail("expected exactly one JSON document, got:\n" + std::string(text));
  }
  return doc;
}

}  // namespace testkit
