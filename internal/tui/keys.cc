// Key names and colour fallbacks: the parts of the terminal layer that need
// no terminal.
#include <string>

#include "internal/tui/terminal.h"

namespace tui {

std::string CharKeyName(char32_t c) {
  switch (c) {
    case 3: return "ctrl+c";
    case 9: return "tab";
    case 10:
    case 13: return "enter";
    case 27: return "esc";
    case 8:
    case 127: return "backspace";
    case ' ': return "space";
    default: break;
  }
  if (c >= 1 && c <= 26) return std::string("ctrl+") + static_cast<char>('a' + c - 1);
  if (c < 0x20 || (c >= 0x7F && c < 0xA0) || c > 0x10FFFF) return {};
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

int DegradeColour(int colour, int colours, bool background) {
  if (colour < 0 || colour < colours) return colour;
  if (colours < 8) return -1;
  if (colour < 16) return colours >= 16 ? colour : colour - 8;  // bright to normal
  if (colour >= 232) {
    // The grey ramp: dark greys behind text, light ones as text.
    int level = colour - 232;
    if (colours >= 16) return level < 8 ? (background ? 0 : 8) : (level < 16 ? 8 : 7);
    return background || level < 12 ? (background ? 0 : 7) : 7;
  }
  // The 6x6x6 cube: the nearest of the eight basic colours.
  int i = colour - 16;
  int r = i / 36, g = (i / 6) % 6, b = i % 6;
  int basic = (r >= 3 ? 1 : 0) | (g >= 3 ? 2 : 0) | (b >= 3 ? 4 : 0);
  bool bright = r >= 4 || g >= 4 || b >= 4;
  return colours >= 16 && bright ? basic + 8 : basic;
}

}  // namespace tui
