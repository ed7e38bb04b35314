// The dashboard's look: text styles drawn as SGR escape sequences (the
// terminal layer turns them into attributes), the framed panel every list
// draws itself in, the status mark of list rows and key hints.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tui {

struct Style {
  int fg = -1;  // 256-colour palette index, -1 for the terminal's default
  int bg = -1;
  bool bold = false;
  int width = 0;    // lines shorter than this are padded with spaces
  int padLeft = 0;  // blank cells inside the style on either side
  int padRight = 0;
  int padTop = 0;  // blank lines above and below
  int padBottom = 0;

  // Every line of `text` in this style. Resets inside `text` (from styles
  // nested in it) are followed by this style again, so an inner style does
  // not end the outer one early.
  std::string Render(std::string_view text) const;
  Style Foreground(int c) const {
    Style s = *this;
    s.fg = c;
    return s;
  }
  Style Width(int w) const {
    Style s = *this;
    s.width = w;
    return s;
  }
};

struct Styles {
  Style PanelTitle;
  Style PanelTitleActive;
  Style SelectedItem;
  Style UnselectedItem;
  Style Label;
  Style Value;
  Style Muted;
  Style StatusBar;
  Style HelpKey;
  Style HelpDesc;
};

Styles DefaultStyles();

// A colour of the command line's palette as the dashboard draws it: one of
// the same hue that reads on light and dark backgrounds alike (green and
// yellow darkened, light grey as mid grey, white as the terminal's own
// text colour, -1).
int Readable(int colour);

// A rounded frame of exactly `height` lines of `width` cells with the title
// in its top edge; empty when width < 4 or height < 2. Content lines wider
// than the frame are cut, lines past its last row dropped.
std::string RenderPanelWithTitle(std::string_view content, std::string_view title, int width, int height, bool focused,
                                 const Styles& styles);

// The one-cell status mark of list rows, coloured unless the row is selected.
std::string StatusGlyph(std::string_view status, bool selected, const Styles& styles);

// A rounded border all round in colour `colour` with inner padding.
std::string RenderBox(std::string_view content, int colour, int padV, int padH);

using Hint = std::pair<std::string, std::string>;
// Each hint as its key in HelpKey, a space and its description in HelpDesc,
// joined with " • " in Muted.
std::string RenderHints(const std::vector<Hint>& hints, const Styles& styles);

}  // namespace tui
