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

nlohmann::json Page(std::initializer_list<nlohmann::json> docs, PageShape shape) {
  auto list = nlohmann::json::array();
  for (const auto& d : docs) list.push_back(d);
  return Page(std::move(list), shape);
}

nlohmann::json Page(nlohmann::json docs, PageShape shape) {
  const int total = shape.totalDocs.value_or(static_cast<int>(docs.size()));
  const bool next = shape.next.value_or(shape.page < shape.totalPages);
  return nlohmann::json::object(
      {{"docs", std::move(docs)},
       {"totalDocs", total},
       {"limit", shape.limit},
       {"totalPages", shape.totalPages},
       {"page", shape.page},
       {"pagingCounter", 1},
       {"hasPrevPage", shape.page > 1},
       {"hasNextPage", next},
       {"prevPage", shape.page > 1 ? nlohmann::json(shape.page - 1) : nlohmann::json(nullptr)},
       {"nextPage", next ? nlohmann::json(shape.page + 1) : nlohmann::json(nullptr)}});
}

}  // namespace testkit
