// Text measured in terminal cells: widths that skip escape sequences and
// count wide characters as two, cuts that never split a character, and the
// cleaning of service text before it is drawn.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/text.h"

namespace tui {

// Cells the text takes on a terminal, measured as the command line measures
// it: escape sequences count zero.
inline int Width(std::string_view s) { return core::DisplayWidth(s); }

// `maxLen` is raised to 4; a text of at most `maxLen` cells comes back
// unchanged, a wider one as the characters that fit in `maxLen` - 3 cells
// followed by "...".
std::string Truncate(std::string_view s, int maxLen);

// The text as it fits in `width` cells: a wider one is cut to `width` - 1
// and ends in "…", so that no cut goes unseen.
std::string CutMarked(std::string_view s, int width);

// The text followed by spaces up to `width` cells; never cut.
using core::PadRight;

// The longest prefix of at most `width` cells; escape sequences are kept
// whole, a grapheme cluster is kept whole or left out, and a cut line ends
// with a style reset.
std::string CutToWidth(std::string_view s, int width);

// The end of the grapheme cluster that begins at s[i]: what a terminal draws
// as one character, as a letter with its marks or emoji joined by zero-width
// joiners. An escape sequence ends one; an invalid byte is one of its own.
size_t ClusterEnd(std::string_view s, size_t i);

// Service text made safe to draw: first masked whole by the rule of every
// shown text (core::MaskShown, as the printer masks), then escape and other
// control characters are dropped, tabs become a space and invalid UTF-8
// becomes U+FFFD, and what that changed is masked again as it is drawn.
// Line breaks stay; CleanLine turns them into spaces too.
// Every service text is cleaned before it is cut.
std::string Clean(std::string_view s);
std::string CleanLine(std::string_view s);
// How many texts Clean and CleanLine have cleaned in this program, on any
// thread: tests count them to show what a redraw cleans.
std::uint64_t Cleanings();

std::vector<std::string> SplitLines(std::string_view s);

// Blocks one under another, aligned left.
std::string JoinVertical(const std::vector<std::string>& blocks);
// Blocks side by side, aligned at the top; each block is padded to its
// widest line and short blocks are filled with blank lines.
std::string JoinHorizontal(const std::vector<std::string>& blocks);
// The block in the middle of `width` by `height` blank cells.
std::string PlaceCenter(int width, int height, std::string_view block);

// Greedy word wrap at `width` cells; a word wider than the line stands
// alone. Width 0 or less returns the text unchanged.
std::string Wrap(std::string_view s, int width);

// Wrap, and then a word wider than the line is broken across lines, so that
// no line is wider than `width` cells (when `width` is above 0).
std::string WrapCells(std::string_view s, int width);

// An error's text as one line that says its cause first: the address of a
// request that failed ("Get \"http://...\": timed out") comes after the
// cause, where a cut takes it rather than the cause.
std::string ErrorLine(std::string_view text);
// An error as ErrorLine says it, in its parts (HumanizeError's), each masked
// by its kind as the printer masks an error line.
std::string ErrorLine(const core::Error& err);

// A failed request as the dashboard says it, on one line (ErrorLine): in the
// command line's words, the service's reason after its status and masked as
// the printer masks an error line; a rejected key says so first, and how to
// log in again. Slow on a long reason: made once, where the load ran.
std::string ScreenError(const core::Error& err);

// The error of an error message as the screen says it: the line its load
// prepared, or made now when it came without one.
template <class ErrorMsg>
std::string SaidOf(const ErrorMsg& m) {
  return m.Line.empty() ? ScreenError(m.Err) : m.Line;
}

// Repeats `s` `n` times (none when n <= 0).
std::string Repeat(std::string_view s, int n);

}  // namespace tui
