#pragma once
// Helpers shared by the runtime's own units; not part of the generated
// clients' surface.

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace clients::runtime::detail {

struct URLParts {
  std::string scheme, host, path, query, fragment;
  bool has_query = false;
};

// Splits a URL into its parts; fails on control characters and on a first
// path segment holding a colon.
core::Result<URLParts> ParseURL(std::string_view u);
std::string JoinURL(const URLParts& p);

// "content-type" -> "Content-Type".
std::string CanonicalHeaderKey(std::string_view k);

}  // namespace clients::runtime::detail
