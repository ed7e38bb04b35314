// Just enough of a URL-reference parser for the configuration checks: the
// scheme (lower-cased) and the host, with the usual parse error texts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace config {

struct ParsedURL {
  std::string scheme;
  std::string host;  // with port, as written
};

// Errors read `parse "<url>": <why>`, the URL as ShownURL gives it; a part
// of the URL that lies in its user information is never quoted.
core::Result<ParsedURL> ParseURL(std::string_view raw);

// `raw` as an error about a URL the user gave quotes it: its user
// information replaced by "xxxxx" ("http://xxxxx@host/x"). The user
// information runs from after "scheme://" (or the start, without one) to the
// last "@": a password may hold "#", "/", "?" or "@" left unencoded, which a
// parser takes for the URL's end, so a path's "@" is taken for it too.
std::string ShownURL(std::string_view raw);

// Where ShownURL finds the user information in `raw`: its first character
// and the "@" after it; none when there is none.
struct Span {
  std::size_t begin = 0, end = 0;
};
std::optional<Span> UserInfoSpan(std::string_view raw);

}  // namespace config
