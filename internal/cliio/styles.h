// Styles: weight, colours and width of text, the palette, wrapping to a
// width, and whether a run writes colour at all.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/text.h"

namespace cliio {

// Bold and 256-colour foreground/background, with an optional fixed width
// (text padded with spaces on the right to that many display columns, longer
// text wrapped inside them). Only the printer turns a style into bytes, as it
// writes StyledText, so styled bytes never travel as a plain string.
struct Style {
  bool bold = false;
  int fg = -1;  // palette index, -1 for none
  int bg = -1;
  int width = 0;
  // No style of its own.
  constexpr bool None() const { return !bold && fg < 0 && bg < 0 && width == 0; }
};

// `text` broken into lines of at most `width` display columns, at blanks
// where possible (a longer word is cut), without padding.
std::vector<std::string> WrapToWidth(std::string_view text, int width);
// The display width of the widest character of `text` (at least 1): below
// it WrapToWidth gives lines wider than it was asked for.
int WidestCharacter(std::string_view text);

// The palette indexes the program draws with, here and in the dashboard.
namespace palette {
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kRed = 9;
inline constexpr int kGreen = 10;
inline constexpr int kYellow = 11;
inline constexpr int kBlue = 12;
inline constexpr int kWhite = 15;
// Shades of green, yellow and grey that stand out at least 3:1 on xterm's
// white and black backgrounds alike (bright green, yellow and light grey
// fade into a white one).
inline constexpr int kReadableGreen = 28;    // #008700
inline constexpr int kReadableYellow = 136;  // #af8700
inline constexpr int kMidGrey = 244;         // #808080
}  // namespace palette

// Every colour reads on a light terminal as on a dark one; values are in the
// terminal's own text colour.
inline constexpr Style TitleStyle{.bold = true, .fg = palette::kBlue};
inline constexpr Style SuccessStyle{.bold = true, .fg = palette::kReadableGreen};
inline constexpr Style ErrorStyle{.bold = true, .fg = palette::kRed};
inline constexpr Style WarningStyle{.bold = true, .fg = palette::kReadableYellow};
inline constexpr Style MutedStyle{.fg = palette::kDarkGrey};
inline constexpr Style LabelStyle{.fg = palette::kMidGrey, .width = 20};
inline constexpr Style ValueStyle{};

// What decides whether escape sequences are written.
struct ColorEnv {
  bool stdout_is_terminal = false;
  std::optional<std::string> no_color, clicolor, clicolor_force, term;
  // Where the terminal is a console (Windows): whether it shows styles,
  // which decides in place of TERM (a console sets none) unless TERM is
  // "dumb".
  std::optional<bool> console_styles;
};
// NO_COLOR (non-empty) turns colour off; else CLICOLOR_FORCE (non-empty, not
// "0") turns it on; else CLICOLOR=0, a standard output that is no terminal,
// and TERM empty or "dumb" turn it off. A console decides for itself in
// place of an unset TERM; TERM=dumb still turns colour off.
bool DecideColor(const ColorEnv& env);

using core::DisplayWidth;

// Appends `text` in `style` as the terminal gets it when `color` is on:
// each line of it in the style's sequence, padded to the style's width
// outside it.
void AppendStyled(std::string& out, const Style& style, std::string_view text, bool color);

}  // namespace cliio
