/*
 * Quotes arbitrary bytes as printable text, reads durations, booleans and integers from text, and
 * writes durations back out. Quoting and UTF-8 checking both step through their input with
 * DecodeRune, which consumes one whole sequence or one bad byte per call; IsPrint then decides
 * which valid characters Quote keeps as they are. The number parsers build an unsigned 64-bit
 * magnitude and apply the sign last, so that the most negative value can be reached. Parse
 * failures embed the quoted input in the error text, and nothing is kept between calls.
 */
#include "internal/core/strconv.h"

#include <cctype>

#include <utf8proc.h>

#include <cstdint>

namespace core {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// One UTF-8 sequence at the front of `s`: the code point and its width, or
// width 1 and -1 for anything that is not a valid, shortest-form encoding of
// a scalar value (so each bad byte is reported on its own).
std::pair<char32_t, int> DecodeRune(std::string_view s, bool* ok) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  *ok = false;
  // Reads the first byte without a length check, so `s` must not be empty; both callers loop only
  // while input remains.
  unsigned char c0 = b(0);
  if (c0 < 0x80) {
    *ok = true;
    return {c0, 1};
  }
  // The bounds test comes before the read, so a sequence cut off by the end of `s` fails here
  // instead of reading past it.
  auto cont = [&](size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  // Lead bytes 0xC0 and 0xC1 are left out because they could only encode values below 0x80, which
  // have a one-byte form.
  if (c0 >= 0xC2 && c0 <= 0xDF && cont(1)) {
    *ok = true;
    return {static_cast<char32_t>(((c0 & 0x1F) << 6) | (b(1) & 0x3F)), 2};
  }
  if (c0 >= 0xE0 && c0 <= 0xEF && cont(1) && cont(2)) {
    char32_t r = ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Three bytes can also spell values that fit in two, and the surrogates; ED A0 80 gives 0xD800
    // and is refused here.
    if (r >= 0x800 && (r < 0xD800 || r > 0xDFFF)) {
      *ok = true;
      return {r, 3};
    }
  }
  if (c0 >= 0xF0 && c0 <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    char32_t r = ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    // Refuses overlong forms after F0 and values past the Unicode range after F4: F4 90 80 80
    // gives 0x110000.
    if (r >= 0x10000 && r <= 0x10FFFF) {
      *ok = true;
      return {r, 4};
    }
  }
  // Callers must test `*ok`, not the value: a genuine U+FFFD decodes to the same number, but with
  // width 3.
  return {0xFFFD, 1};
}

void AppendHexByte(std::string& out, unsigned char c) {
  out += "\\x";
  out += kHex[c >> 4];
  out += kHex[c & 0xF];
}

// The quoting used inside time errors: every byte outside printable ASCII
// becomes \xNN.
std::string TimeQuote(std::string_view s) {
  // Works on bytes, not characters, so é comes out as \xc3\xa9 here while Quote keeps it.
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x80 || c < ' ') {
      AppendHexByte(out, c);
    } else {
      if (c == '"' || c == '\\') out += '\\';
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

Error InvalidDuration(std::string_view orig) { return Error::New("time: invalid duration " + TimeQuote(orig)); }

// Puts the last `prec` digits of v after a point into `out` (trailing zeros,
// and the point itself when nothing is left, omitted) and divides v by 10^prec.
void FracAppend(std::string& out, std::uint64_t& v, int prec) {
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int digit = static_cast<int>(v % 10);
    // Digits come off lowest first, so zeros are skipped until the first nonzero one. With v =
    // 1100 and prec = 3 the digits are 0, 0, 1: `out` gets ".1" and v becomes 1.
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) out.insert(0, "." + digits);
}

}  // namespace

// Does not check for surrogates: one would be written as three bytes that DecodeRune then refuses.
// U+00E9 takes the two-byte branch and becomes C3 A9.
void AppendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::optional<std::size_t> FirstInvalidUTF8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    bool ok = false;
    auto [r, width] = DecodeRune(s.substr(i), &ok);
    (void)r;
    // For a truncated or malformed sequence this is the offset of its lead byte, not of the place
    // where it breaks off.
    if (!ok) return i;
    i += static_cast<std::size_t>(width);
  }
  return std::nullopt;
}

bool IsPrint(char32_t r) {
  // Answered before the category lookup because the space separators are not in the list below;
  // that is also why U+00A0 is not printable.
  if (r == ' ') return true;
  if (r < 0x20 || r == 0x7F) return false;
  if (r > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(r))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
    case UTF8PROC_CATEGORY_PD:
    case UTF8PROC_CATEGORY_PS:
    case UTF8PROC_CATEGORY_PE:
    case UTF8PROC_CATEGORY_PI:
    case UTF8PROC_CATEGORY_PF:
    case UTF8PROC_CATEGORY_PO:
    case UTF8PROC_CATEGORY_SM:
    case UTF8PROC_CATEGORY_SC:
    case UTF8PROC_CATEGORY_SK:
    case UTF8PROC_CATEGORY_SO: return true;
    default: return false;
  }
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    bool ok = false;
    auto [r, width] = DecodeRune(s.substr(i), &ok);
    // Only one byte is consumed, so the bytes after a bad lead byte are decoded afresh and
    // escaped, or kept, on their own merits.
    if (!ok) {
      AppendHexByte(out, static_cast<unsigned char>(s[i]));
      i += 1;
      continue;
    }
    std::string_view raw = s.substr(i, width);
    i += width;
    // Must come before the IsPrint test, since both characters are printable and would otherwise
    // be copied without their backslash.
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (IsPrint(r)) {
      out += raw;
      continue;
    }
    // `continue` inside the switch moves on to the next character of the while loop; only
    // `default` reaches the numeric escapes below.
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < ' ' || r == 0x7F) {
      AppendHexByte(out, static_cast<unsigned char>(r));
    } else if (r < 0x10000) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
    } else {
      out += "\\U";
      for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(r >> shift) & 0xF];
    }
  }
  out += '"';
  return out;
}

std::string FormatDuration(std::chrono::nanoseconds d) {
  std::int64_t n = d.count();
  bool neg = n < 0;
  // Negating in unsigned arithmetic gives the right magnitude even for INT64_MIN, whose negation
  // does not fit in int64_t.
  std::uint64_t u = neg ? (~static_cast<std::uint64_t>(n) + 1) : static_cast<std::uint64_t>(n);
  std::string out;
  // Below one second a single unit is chosen so that the whole part is nonzero; `prec` is the
  // number of decimal digits between nanoseconds and that unit.
  if (u < 1'000'000'000ULL) {
    int prec = 0;
    std::string unit;
    if (u == 0) return "0s";
    if (u < 1'000ULL) {
      unit = "ns";
    } else if (u < 1'000'000ULL) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    out = unit;
    std::string frac;
    FracAppend(frac, u, prec);
    out = std::to_string(u) + frac + out;
  } else {
    std::string frac;
    // Leaves whole seconds in `u`. For 90 s the text grows from the right: "30s", then u = 1 gives
    // "1m30s", and the hours are skipped because u is then 0.
    FracAppend(frac, u, 9);
    out = std::to_string(u % 60) + frac + "s";
    u /= 60;
    if (u > 0) {
      out = std::to_string(u % 60) + "m" + out;
      u /= 60;
      // Hours are the largest unit, so they are not reduced modulo anything.
      if (u > 0) out = std::to_string(u) + "h" + out;
    }
  }
  if (neg) out.insert(0, "-");
  return out;
}

Result<std::chrono::nanoseconds> ParseDuration(std::string_view s) {
  // The magnitude of INT64_MIN, one more than the largest positive value; the positive case is
  // narrowed after the loop.
  constexpr std::uint64_t kLimit = 1ULL << 63;
  const std::string_view orig = s;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit, with or without a sign. Only this exact
  // spelling counts: "00" fails for its missing unit.
  if (s == "0") return std::chrono::nanoseconds(0);
  if (s.empty()) return Fail(InvalidDuration(orig));
  std::uint64_t total = 0;
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  while (!s.empty()) {
    if (!(s[0] == '.' || is_digit(s[0]))) return Fail(InvalidDuration(orig));
    // Whole part.
    std::uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      // Tested before multiplying, so that v * 10 plus a digit cannot wrap around 64 bits.
      if (v > kLimit / 10) return Fail(InvalidDuration(orig));
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kLimit) return Fail(InvalidDuration(orig));
    }
    bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction.
    std::uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && is_digit(s[j]); ++j) {
        // Once the fraction is full, further digits are consumed but change neither `f` nor
        // `scale`, so a very long fraction loses precision instead of failing.
        if (overflow) continue;
        if (f > (kLimit - 1) / 10) {
          overflow = true;
          continue;
        }
        std::uint64_t y = f * 10 + static_cast<std::uint64_t>(s[j] - '0');
        if (y > kLimit) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // A point needs a digit on at least one side: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return Fail(InvalidDuration(orig));
    // Unit.
    size_t k = 0;
    while (k < s.size() && !(s[k] == '.' || is_digit(s[k]))) ++k;
    // The unit runs up to the next digit or point, so a trailing blank belongs to it and "1s "
    // reports the unknown unit "s ".
    if (k == 0) return Fail(Error::New("time: missing unit in duration " + TimeQuote(orig)));
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    std::uint64_t unit = 0;
    if (u == "ns")
      unit = 1;
    else if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs")
      unit = 1'000;
    else if (u == "ms")
      unit = 1'000'000;
    else if (u == "s")
      unit = 1'000'000'000ULL;
    else if (u == "m")
      unit = 60'000'000'000ULL;
    else if (u == "h")
      unit = 3'600'000'000'000ULL;
    else
      return Fail(Error::New("time: unknown unit " + TimeQuote(u) + " in duration " + TimeQuote(orig)));
    // Dividing the limit avoids overflow in the product: with hours the quotient is 2562047, so
    // "3000000h" stops here.
    if (v > kLimit / unit) return Fail(InvalidDuration(orig));
    v *= unit;
    if (f > 0) {
      // For "1.5h", f = 5 and scale = 10, so 5 * (3.6e12 / 10) adds 1.8e12 ns to the 3.6e12 of the
      // whole part. Anything below a nanosecond is cut off.
      v += static_cast<std::uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kLimit) return Fail(InvalidDuration(orig));
    }
    total += v;
    if (total > kLimit) return Fail(InvalidDuration(orig));
  }
  if (neg) return std::chrono::nanoseconds(static_cast<std::int64_t>(~total + 1));
  // A magnitude of exactly 2^63 is valid only with a minus sign, which has returned above.
  if (total > kLimit - 1) return Fail(InvalidDuration(orig));
  return std::chrono::nanoseconds(static_cast<std::int64_t>(total));
}

Result<bool> ParseBool(std::string_view s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  // Uses Quote, not TimeQuote, so printable Unicode in the input stays readable in the message.
  return Fail("strconv.ParseBool: parsing " + Quote(s) + ": invalid syntax");
}

Result<std::int64_t> ParseInt(std::string_view s, int bits) {
  auto fail = [&](const char* why) { return Fail(std::string("strconv.ParseInt: parsing ") + Quote(s) + ": " + why); };
  // Any width outside 1 to 64 means 64, which also keeps the shift below in range.
  if (bits <= 0 || bits > 64) bits = 64;
  std::string_view digits = s;
  bool neg = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    neg = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return fail("invalid syntax");
  const std::uint64_t cutoff = 1ULL << (bits - 1);  // |min|; max is cutoff - 1
  std::uint64_t v = 0;
  bool range = false;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail("invalid syntax");
    // Scanning goes on after an overflow so that a later non-digit is still reported as invalid
    // syntax, which takes precedence over the range error.
    if (range) continue;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (v > (cutoff - d) / 10) {
      range = true;
      continue;
    }
    v = v * 10 + d;
  }
  // The loop admits magnitudes up to `cutoff` for either sign. With 8 bits that is 128, which is
  // right for -128 but one too many for a positive number.
  if (range || (!neg && v > cutoff - 1)) return fail("value out of range");
  if (neg) return static_cast<std::int64_t>(~v + 1);
  return static_cast<std::int64_t>(v);
}

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter because std::tolower is undefined for negative values other than EOF, and a
    // plain char above 0x7F may be negative.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace core
