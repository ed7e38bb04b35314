// Text helpers whose output must match, byte for byte, what the command line
// has always printed: %q quoting, duration text and the parse errors that
// user-facing messages embed.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace core {

// ASCII case-insensitive equality (header names, JSON keys).
bool EqualFold(std::string_view a, std::string_view b);

// Double-quoted with escapes: \a \b \f \n \r \t \v \\ \", \xNN for bytes of
// invalid UTF-8 and ASCII controls, \uNNNN or \UNNNNNNNN for other
// non-printable characters; printable Unicode is kept as it is.
std::string Quote(std::string_view s);

// The offset of the first byte of `s` that is not part of a valid,
// shortest-form UTF-8 encoding of a scalar value (as Quote tells them);
// none when all of it is UTF-8.
std::optional<std::size_t> FirstInvalidUTF8(std::string_view s);

// The UTF-8 encoding of code point `cp` (at most U+10FFFF) appended to `out`.
void AppendUTF8(std::string& out, char32_t cp);

// True when the code point is a letter, mark, number, punctuation, symbol or
// the ASCII space.
bool IsPrint(char32_t r);

// "2m0s", "1.5s", "120ms", "0s", "1h0m0s", "-3µs".
std::string FormatDuration(std::chrono::nanoseconds d);

// "30s", "1m30s", "1.5h", "-2us", "0". Errors read like
// `time: invalid duration "x"`, `time: missing unit in duration "1"` and
// `time: unknown unit "x" in duration "1x"`.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view s);

// 1 t T TRUE true True / 0 f F FALSE false False; otherwise
// `strconv.ParseBool: parsing "yes": invalid syntax`.
Result<bool> ParseBool(std::string_view s);

// A decimal integer with an optional sign that fits in `bits` bits; errors
// `strconv.ParseInt: parsing "x": invalid syntax` / `... value out of range`.
Result<std::int64_t> ParseInt(std::string_view s, int bits = 64);

}  // namespace core
