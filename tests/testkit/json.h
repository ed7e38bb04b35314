#pragma once

#include <initializer_list>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/core/error.h"

namespace testkit {

// `text` as exactly one JSON document (white space around it allowed,
// nothing else): what JSON mode promises for standard output.
core::Result<nlohmann::json> ParseOneJSON(std::string_view text);

// Where a listed page sits in its walk. Unset counts follow the page: all
// its documents, and a next page while it is not the last.
struct PageShape {
  int page = 1;
  int totalPages = 1;
  std::optional<int> totalDocs;
  std::optional<bool> next;
  int limit = 20;
};

// A list reply with its paging fields. `Page({doc})` is a page of one
// document under every compiler: a single braced json would be a copy of
// the document under some and a one-element array under others, so the
// braced form binds to the initializer_list overload. The json overload
// takes an array already built.
nlohmann::json Page(std::initializer_list<nlohmann::json> docs, PageShape shape = {});
nlohmann::json Page(nlohmann::json docs, PageShape shape = {});

}  // namespace testkit
