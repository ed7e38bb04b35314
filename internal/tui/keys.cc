// Key names, escape sequences, marks and colour fallbacks: the parts of the
// terminal layer that need no terminal.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <utf8proc.h>

#include "internal/core/strconv.h"
#include "internal/tui/screen.h"
#include "internal/tui/terminal.h"
#include "internal/tui/text.h"

namespace tui {
namespace {

// A CSI sequence's key: the cursor keys and the editing keypad, unmodified
// ("1;5A", Ctrl+Up, is another key and names none).
std::string CsiKeyName(std::string_view params, char final) {
  if (final == '~') {
    if (params == "1" || params == "7") return "home";
    if (params == "4" || params == "8") return "end";
    if (params == "5") return "pgup";
    if (params == "6") return "pgdown";
    if (params == "3") return "delete";
    return {};
  }
  if (final == 'Z') return params.empty() ? "shift+tab" : "";
  if (!params.empty() && params != "1") return {};
  switch (final) {
    case 'A': return "up";
    case 'B': return "down";
    case 'C': return "right";
    case 'D': return "left";
    case 'H': return "home";
    case 'F': return "end";
    default: return {};
  }
}

}  // namespace

std::string EscapeKeyName(const std::function<int()>& next) {
  // Longer than any key's sequence; what follows is read as typed.
  constexpr int kMaxSequence = 16;
  int c = next();
  if (c == kNoInput) return "esc";
  if (c == '[') {
    std::string params;
    for (int n = 0; n < kMaxSequence; ++n) {
      c = next();
      if (c >= 0x30 && c <= 0x3F) {
        params += static_cast<char>(c);
        continue;
      }
      if (c >= 0x20 && c <= 0x2F) {
        params += '\x01';  // an intermediate byte: no key of ours has one
        continue;
      }
      if (c == '[' && params.empty()) {
        next();  // the Linux console's function keys: "\x1b[[A"
        return {};
      }
      // Alt+[ (nothing follows) and broken sequences name no key either.
      return c >= 0x40 && c <= 0x7E ? CsiKeyName(params, static_cast<char>(c)) : "";
    }
    return {};
  }
  if (c == 'O') {
    // SS3: the cursor keys in application mode; Alt+O when nothing follows.
    c = next();
    if (c < 0x40 || c > 0x7E) return {};
    std::string name = CsiKeyName("", static_cast<char>(c));
    return name == "shift+tab" ? "" : name;
  }
  if (c == 0x1B) EscapeKeyName(next);  // Alt with a key that has a sequence of its own
  return {};                           // Alt with a key
}

bool IsCombiningMark(char32_t c) {
  if (c > 0x10FFFF) return false;
  auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  return cat == UTF8PROC_CATEGORY_MN || cat == UTF8PROC_CATEGORY_ME;
}

size_t ClusterParts(std::string_view s, size_t i, std::vector<ClusterPart>& parts) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  const size_t end = ClusterEnd(s, i);
  parts.clear();
  while (i < end) {
    utf8proc_int32_t cp;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(end - i), &cp);
    ClusterPart part{static_cast<char32_t>(cp), n > 0 ? s.substr(i, static_cast<size_t>(n)) : kReplacement, 0};
    if (n <= 0) {
      part.cp = 0xFFFD;
      n = 1;
    }
    const int w = utf8proc_charwidth(static_cast<utf8proc_int32_t>(part.cp));
    part.width = part.cp < 0x20 || part.cp == 0x7F || w < 0 ? 0 : w;
    parts.push_back(part);
    i += static_cast<size_t>(n);
  }
  return end;
}

bool TerminalsAgreeOn(const std::vector<ClusterPart>& parts) {
  if (parts.size() <= 1) return true;
  if (parts[0].width == 0) return false;
  const auto regional = [](char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; };
  const auto skinTone = [](char32_t c) { return c >= 0x1F3FB && c <= 0x1F3FF; };
  size_t k = 1;
  if ((regional(parts[0].cp) && regional(parts[1].cp)) || skinTone(parts[1].cp)) k = 2;
  for (; k < parts.size(); ++k) {
    if (!IsCombiningMark(parts[k].cp)) return false;
  }
  return true;
}

std::string PlacedClusterText(const std::vector<ClusterPart>& parts) {
  std::string out;
  int marks = -1;  // of the last character written; -1 before the first
  for (const auto& part : parts) {
    if (part.width > 0) {
      marks = 0;
    } else if (marks < 0 || marks >= kMaxMarksPerCell || !IsCombiningMark(part.cp)) {
      continue;
    } else {
      ++marks;
    }
    out.append(part.bytes);
  }
  return out;
}

void SgrState::Apply(std::string_view params) {
  std::vector<int> codes;
  int cur = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      codes.push_back(any ? cur : 0);
      cur = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      cur = cur * 10 + (c - '0');
      any = true;
    }
  }
  codes.push_back(any ? cur : 0);
  for (size_t k = 0; k < codes.size(); ++k) {
    int c = codes[k];
    if (c == 0) {
      *this = SgrState{};
    } else if (c == 1) {
      bold = true;
    } else if (c == 22) {
      bold = false;
    } else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
      (c == 38 ? fg : bg) = codes[k + 2];
      k += 2;
    } else if (c == 39) {
      fg = -1;
    } else if (c == 49) {
      bg = -1;
    }
  }
}

std::string SgrState::Monochrome() const {
  std::string out = "\x1b[0";
  if (bold) out += ";1";
  if (bg >= 0) out += ";7";
  return out + "m";
}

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
  core::AppendUTF8(out, static_cast<char32_t>(c));
  return out;
}

namespace {

// The RGB value of a palette index as xterm draws it: its sixteen colours,
// the 6x6x6 cube and the grey ramp.
int PaletteRGB(int colour) {
  static constexpr int kBasic[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd, 0x00cdcd, 0xe5e5e5,
                                     0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00, 0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (colour < 16) return kBasic[colour];
  if (colour >= 232) {
    int v = 8 + 10 * (colour - 232);
    return v << 16 | v << 8 | v;
  }
  static constexpr int kLevel[6] = {0, 95, 135, 175, 215, 255};
  int i = colour - 16;
  return kLevel[i / 36] << 16 | kLevel[(i / 6) % 6] << 8 | kLevel[i % 6];
}

// The nearest of the terminal's `colours` (8 to 256) palette entries for a
// palette index it does not have.
int NearestColour(int colour, int colours) {
  if (colour < 16) return colours >= 16 ? colour : colour - 8;  // bright to normal
  if (colour >= 232) {
    // The grey ramp: as dark or light grey, or light grey alone.
    int level = colour - 232;
    if (colours >= 16) return level < 16 ? 8 : 7;
    return 7;
  }
  // The 6x6x6 cube: the basic colour nearest in RGB.
  const int want = PaletteRGB(colour);
  int best = 0;
  long bestDistance = -1;
  for (int c = 0; c < std::min(colours, 16); ++c) {
    const int have = PaletteRGB(c);
    long d = 0;
    for (int shift : {16, 8, 0}) {
      long delta = ((want >> shift) & 0xff) - ((have >> shift) & 0xff);
      d += delta * delta;
    }
    if (bestDistance < 0 || d < bestDistance) {
      best = c;
      bestDistance = d;
    }
  }
  return best;
}

// A palette index as a direct-colour terminal takes it: the eight basic
// colours by number, the others as the RGB value of the usual palette.
int DirectColour(int colour) { return colour < 8 ? colour : PaletteRGB(colour); }

double Luminance(int rgb) {
  double l = 0;
  for (auto [shift, weight] : {std::pair{16, 0.2126}, std::pair{8, 0.7152}, std::pair{0, 0.0722}}) {
    double c = ((rgb >> shift) & 0xff) / 255.0;
    l += weight * (c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
  }
  return l;
}

double Contrast(int a, int b) {
  double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a cell's foreground with its background on a terminal
// whose own colours are `ownFg` on `ownBg`: bold draws the eight basic
// colours bright, as xterm does.
double CellContrast(const CellLook& l, bool direct, int ownFg, int ownBg) {
  auto rgb = [&](int c, int own) { return c < 0 ? own : direct && c >= 8 ? c : PaletteRGB(c); };
  int fg = rgb(l.fg >= 0 && l.fg < 8 && l.bold ? l.fg + 8 : l.fg, ownFg);
  int bg = rgb(l.bg, ownBg);
  if (l.reverse) std::swap(fg, bg);
  return Contrast(fg, bg);
}

// The least contrast text is drawn with, on a light and a dark terminal.
constexpr double kMinContrast = 3.0;

bool ReadsOnBoth(const CellLook& l, bool direct) {
  return CellContrast(l, direct, 0x000000, 0xffffff) >= kMinContrast &&
         CellContrast(l, direct, 0xffffff, 0x000000) >= kMinContrast;
}

}  // namespace

CellLook LookOf(const SgrState& sgr, int colours) {
  CellLook out;
  out.bold = sgr.bold;
  const bool direct = colours > 256;
  if (colours < 8) {
    out.reverse = sgr.bg >= 0;
    return out;
  }
  if (sgr.bg >= 0) {
    if (!direct && sgr.bg >= colours) {
      out.reverse = true;
      return out;
    }
    out.bg = sgr.bg;
  }
  if (sgr.fg >= 0) {
    int fg = direct || sgr.fg < colours ? sgr.fg : NearestColour(sgr.fg, colours);
    if ((fg == 0 && sgr.fg != 0) || fg == out.bg) {
      out.dim = fg != out.bg;
      fg = -1;
    }
    out.fg = fg;
  }
  if (direct) {
    if (out.fg >= 0) out.fg = DirectColour(out.fg);
    if (out.bg >= 0) out.bg = DirectColour(out.bg);
  }
  // A colour that would fade into a light or a dark terminal's background
  // gives way to the terminal's own text colour; on a background of the
  // style's own, to white.
  if (out.fg >= 0 && !ReadsOnBoth(out, direct)) out.fg = out.bg < 0 ? -1 : direct ? 0xffffff : 15;
  return out;
}

core::Error NoCursorAddressing(std::string_view term) {
  return core::Error::New("this terminal (TERM=" + std::string(term) +
                          ") cannot move the cursor, which the dashboard needs");
}

}  // namespace tui
