// The terminal side of the dashboard: runs a Program on the alternate
// screen, turns input into key and window-size messages, runs commands on
// threads of their own and draws each View. Only the screen files touch the
// terminal (screen.h); everything else is plain text and tested without one.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/tui/model.h"

namespace tui {

struct TerminalOptions {
  bool colour = true;  // false: no colours; backgrounds show as reverse video
  std::string term;    // the run's TERM ("" when unset)
};

// The terminal went away: SIGHUP, the console window closing, or its input
// ending, hanging up or failing (also while hang-ups are ignored, or a
// console's input handle is closed).
const core::Error& ErrHungUp();

// Runs until the program quits, `ctx` ends (a terminate signal) or the
// terminal goes away. The terminal is restored on every way out; a quit is
// the one way out that is no failure: `ctx`'s error and ErrHungUp() end the
// others. Fails before drawing anything when standard input or output is no
// terminal or the terminal cannot move the cursor (TERM=dumb, a type
// unknown or without cursor addressing).
core::Status RunProgram(const core::Context& ctx, Program& program, const TerminalOptions& opts);

// The name of a key typed as the character `c` ("a", "enter", "tab",
// "esc", "backspace", "ctrl+c", ...).
std::string CharKeyName(char32_t c);

// What `next` gives the key reader after an escape character: the next
// character typed within a moment, or one of these.
inline constexpr int kNoInput = -1;   // nothing more came: the Esc key alone
inline constexpr int kOtherKey = -2;  // a key the screen named itself
// The key an escape character begins, reading the rest of its sequence
// through `next`: "esc" for the Esc key alone, "home", "end", "pgup",
// "pgdown", the arrows, ... for the sequences terminals send for them, and
// "" (a key to ignore) for Alt with a key and any sequence it does not know.
std::string EscapeKeyName(const std::function<int()>& next);

// A combining mark (general categories Mn and Me): drawn in the cell of the
// character before it, taking no cell of its own.
bool IsCombiningMark(char32_t c);

// One character of a grapheme cluster as the painters draw it: an invalid
// byte as U+FFFD; the cells it takes, 0 for a control.
struct ClusterPart {
  char32_t cp;
  std::string_view bytes;
  int width;
};
// The characters of the cluster that begins at s[i], into `parts` (emptied
// first, so a painter reuses its room); gives the cluster's end.
size_t ClusterParts(std::string_view s, size_t i, std::vector<ClusterPart>& parts);
// The most marks a cell carries (what curses keeps with one character).
inline constexpr int kMaxMarksPerCell = 4;

// Whether terminals agree on where the characters of a cluster go: one
// character, one with combining marks (accents, keycaps, emoji styles), a
// flag, an emoji with a skin tone. Each terminal draws the others (emoji
// joined by zero-width joiners, a joiner after a letter, conjoining jamo,
// spacing marks) in as many cells as it sees fit, from one glyph of two
// cells to each character in cells of its own.
bool TerminalsAgreeOn(const std::vector<ClusterPart>& parts);
// What a painter writes of a cluster terminals disagree on, once it has
// cleared the cells it counts for it, written at their start and followed by
// a cursor placed after them, so that whatever a terminal makes of it stays
// within them: each of its characters that takes cells, with at most
// kMaxMarksPerCell combining marks after it; joiners and the other
// characters of no width are left out, since a terminal may give them cells
// (or join a joiner to the next character it is sent, wherever the cursor
// went in between). Without their joiners, joined emoji are emoji that
// terminals draw in the cells counted for them, one after another.
std::string PlacedClusterText(const std::vector<ClusterPart>& parts);

// The attributes SGR sequences ("\x1b[...m") have set so far.
struct SgrState {
  bool bold = false;
  int fg = -1, bg = -1;  // palette index, -1 for the terminal's default
  // Applies the parameters of one sequence (the text between "[" and "m").
  void Apply(std::string_view params);
  // The state as one sequence without colours: bold kept, a background
  // shown as reverse video, so that selected rows and bars stay visible.
  std::string Monochrome() const;
};

// How a cell in the style `sgr` is drawn on a terminal of `colours` colours
// (0 for none, above 256 for direct colour, whose colour numbers are RGB
// values). A colour the terminal lacks degrades so that the text stays
// readable on dark and light backgrounds alike: a background it cannot show
// becomes reverse video with no colours, as without colours (selected rows,
// bars); a foreground that would come out black takes the terminal's own,
// dimmed (muted text); nothing is drawn in its own background's colour.
struct CellLook {
  int fg = -1, bg = -1;  // as the terminal takes them; -1 for its default
  bool bold = false, reverse = false, dim = false;
};
CellLook LookOf(const SgrState& sgr, int colours);

// Walks a painted line `s` (text and SGR sequences) as a painter draws it:
// each sequence goes into `sgr`, and each grapheme cluster that fits within
// `cols` goes to `draw(parts, width, x)`, `x` the first cell it takes. A
// cluster is drawn whole or not at all; the walk ends at the first that
// does not fit.
template <class Draw>
void WalkPaintedLine(std::string_view s, int cols, SgrState& sgr, std::vector<ClusterPart>& parts, Draw&& draw) {
  int x = 0;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      size_t j = i + 2;
      while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
      if (j < s.size() && s[j] == 'm') sgr.Apply(s.substr(i + 2, j - i - 2));
      i = j + 1;
      continue;
    }
    i = ClusterParts(s, i, parts);
    int w = 0;
    for (const auto& part : parts) w += part.width;
    if (x + w > cols) break;
    draw(parts, w, x);
    x += w;
  }
}

}  // namespace tui
