// The JSON text rules every writer of the tree shares: string escapes and
// the shortest number forms, as the services' other clients write them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Text written at its end through room made ahead: the text is
// bytes[0, size), the rest of `bytes` is room a writer fills before it
// moves `size` on, so a run of output needs one check of room, not one a
// byte.
struct TextBuffer {
  std::string bytes;
  std::size_t size = 0;

  // At least `n` bytes of room at the end of the text.
  char* Room(std::size_t n) {
    if (bytes.size() - size < n) Grow(n);
    return bytes.data() + size;
  }
  void Grow(std::size_t n);
  std::string_view Text() const { return {bytes.data(), size}; }
};

// `s` as a JSON string: quotes, backslash and control characters escaped,
// "<", ">", "&", U+2028 and U+2029 escaped, invalid UTF-8 written as U+FFFD.
void AppendJSONString(std::string& out, std::string_view s);
void AppendJSONString(TextBuffer& out, std::string_view s);

// Shortest text that reads back as the same float, plain or in exponent form
// at the given thresholds (JSON: below 1e-6 or from 1e21; parameters use %g
// rules: exponent below -4 or from 6). Finite values only, except
// FormatFloat32Param, which writes "NaN", "+Inf" and "-Inf".
std::string FormatFloat32JSON(float v);
std::string FormatFloat64JSON(double v);
std::string FormatFloat32Param(float v);

}  // namespace core
