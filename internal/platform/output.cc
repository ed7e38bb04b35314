// What both systems' standard-output writers share.
#include <cerrno>
#include <cstring>

#include "internal/platform/platform.h"

namespace platform {

const core::Error& ErrReaderGone() {
  static const core::Error e = core::Error::New("the reader of the output has gone");
  return e;
}

core::Error WriteError(int code, std::string system_text) {
  return core::WrapText(MakeOSError("write", "", code), "write error: " + system_text);
}

core::Error StdWriteFailure(int code) {
  if (code == EPIPE) return ErrReaderGone();
  return WriteError(code, std::strerror(code));
}

std::size_t WholeUTF8Prefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  // The last character starts at most 3 continuation bytes back.
  std::size_t i = n;
  while (i > 0 && n - i < 3 && (at(i - 1) & 0xC0) == 0x80) --i;
  if (i == 0) return n;
  const std::size_t start = i - 1;
  const unsigned char lead = at(start);
  std::size_t want = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    want = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    want = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    want = 4;
  }
  const std::size_t have = n - start;
  if (want == 0 || have >= want) return n;
  if (have >= 2) {
    // Leads that allow only part of the continuation range (no overlong
    // forms, no surrogates, nothing past U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
    if (at(start + 1) < lo || at(start + 1) > hi) return n;
  }
  return start;
}

}  // namespace platform
