// Helpers shared by the files of this directory; not part of the interface.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace httpx::internal {

// curl_global_init, once per process, before any other curl call.
void GlobalInit();

// `ref` (a Location value) resolved against `base`.
core::Result<std::string> ResolveReference(const std::string& base, const std::string& ref);

// Makes room for `cap` bytes in `s`, keeping its content, with the capacity
// exactly that: reserve() may double a capacity past what was asked, which
// near a bound is the bound's double.
void GrowTo(std::string& s, size_t cap);

// The prefix of transport errors: Get "http://host/path".
std::string Op(std::string_view method, std::string_view url);

}  // namespace httpx::internal
