// Just enough of a URL-reference parser for the configuration checks: the
// scheme (lower-cased) and the host, with the usual parse error texts.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace config {

struct ParsedURL {
  std::string scheme;
  std::string host;  // with port, as written
};

// Errors read `parse "<url>": <why>`.
core::Result<ParsedURL> ParseURL(std::string_view raw);

}  // namespace config
