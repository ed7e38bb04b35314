// The text helpers every layer shares rather than keeping copies: trimming,
// case, code-point-safe cuts, display columns and the terminal-safe form of
// text from outside.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Without leading and trailing blanks (space, \t, \r, \n, \v, \f).
std::string_view TrimSpace(std::string_view s);
std::string Trim(std::string_view s);
// Without the trailing bytes found in `chars` (line ends, say, while leading
// and other blanks stay).
std::string_view TrimRight(std::string_view s, std::string_view chars);
// ASCII letters lowered; other bytes unchanged.
std::string Lower(std::string_view s);
// Unicode's full case folding, for comparing names written in any alphabet
// ("Straße" and "STRASSE" fold alike); bytes that are not UTF-8 unchanged.
std::string FoldCase(std::string_view s);

// At most `max` bytes of `s`, never ending inside a UTF-8 sequence.
std::string_view CutAtCodePoint(std::string_view s, std::size_t max);
// `s` when it fits in `max` bytes; else CutAtCodePoint(s, max) followed by
// `ellipsis`.
std::string Shorten(std::string_view s, std::size_t max, std::string_view ellipsis);

// Columns the text takes on a terminal: escape sequences count zero, wide
// characters two, invalid bytes one.
int DisplayWidth(std::string_view s);
// `s` padded with spaces on the right to `width` columns (never cut).
std::string PadRight(std::string_view s, int width);

// Text from outside made safe for a terminal: control characters other than
// newline and tab (C0, DEL, and C1 U+0080 to U+009F, which terminals read as
// escapes) and the format characters (General_Category Cf: the
// bidirectional controls, which reorder what follows them, and those drawn
// as nothing, such as U+00AD, U+200B, U+2060, U+FEFF and the tags) written
// as \xNN, \uNNNN or, past the BMP, \UNNNNNNNN; everything else unchanged.
// A zero-width joiner between two pictographs (the first with its variation
// selectors and skin tones) is part of the emoji they draw, and stays.
std::string EscapeControls(std::string_view s);
// The bytes at the end of `s` that an emoji may go on past: a pictograph
// (with what extends it, and a zero-width joiner after it) and those joined
// to it before. A text written to a terminal in pieces holds them back for
// the next piece, so that EscapeControls sees each joiner with both sides.
std::size_t EmojiOpenAtEnd(std::string_view s);
// True when EscapeControls would change `s`.
bool HasControls(std::string_view s);
// `s` on one line wherever it goes, a pipe too: every line break (LF, VT, FF,
// CR, NEL, U+2028, U+2029) written as EscapeControls writes a control
// (\x0a, \u0085, \u2028); everything else unchanged.
std::string EscapeLineBreaks(std::string_view s);
// True when EscapeLineBreaks would change `s`.
bool HasLineBreak(std::string_view s);

}  // namespace core
