// A secret spelled through the escapes a text may hold it in, for the tests
// of the masking and of what shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core::spellings {

// `secret` with each character spelled as `kinds` says, in turn: as it is
// ('p'), "%XX" ('%'), "\u00XX" ('u'), "&#xXX;" ('x'), "&#NN;" ('d') or its
// HTML name where it has one ('n', "&commat;").
inline std::string Spelled(std::string_view secret, std::string_view kinds) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < secret.size(); ++i) {
    const auto c = static_cast<unsigned char>(secret[i]);
    const std::string hex = {kHex[c >> 4], kHex[c & 15]};
    switch (kinds[i % kinds.size()]) {
      case '%': out += "%" + hex; break;
      case 'u': out += "\\u00" + hex; break;
      case 'x': out += "&#x" + hex + ";"; break;
      case 'd': out += "&#" + std::to_string(c) + ";"; break;
      case 'n':
        out += c == '@'   ? "&commat;"
               : c == '-' ? "&#45;"
               : c == '+' ? "&plus;"
               : c == '/' ? "&sol;"
                          : std::string(1, c);
        break;
      default: out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace core::spellings
