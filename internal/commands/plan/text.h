// Text helpers the plan and task commands share.
#pragma once

#include <string>
#include <string_view>

namespace commands::plan {

// At most `max` bytes of `s`, cut back to the start of a UTF-8 sequence so no
// character is split; `s` itself when it fits.
inline std::string_view CutAtCodePoint(std::string_view s, size_t max) {
  if (s.size() <= max) return s;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// `s` cut to `max` bytes with `ellipsis` after the cut when longer.
inline std::string Shorten(std::string_view s, size_t max, std::string_view ellipsis) {
  if (s.size() <= max) return std::string(s);
  std::string out(CutAtCodePoint(s, max));
  out += ellipsis;
  return out;
}

}  // namespace commands::plan
