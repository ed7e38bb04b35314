#include "internal/core/jsontext.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace core {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t UTF8Len(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) { return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80; };
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return 4;
  }
  return 0;
}

constexpr std::array<bool, 256> kMarked = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  return t;
}();

// How many bytes at the start of s[0, n) kMarked leaves unmarked: the
// bytes that end a plain run are controls, '"', '\\', '<', '>', '&' and
// every byte from 0x80.
#if defined(__SSE2__)
// Sixteen bytes at a time; a shorter text is read as two overlapping halves
// of one vector, each bit of the mask standing for the byte its lane holds.
inline unsigned Marks(__m128i v) {
  const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));  // signed: controls and all from 0x80
  const __m128i quote_amp = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x04)), _mm_set1_epi8(0x26));
  const __m128i angles = _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(0x02)), _mm_set1_epi8(0x3E));
  const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8(0x5C));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low, quote_amp), _mm_or_si128(angles, backslash))));
}

inline size_t Lowest(unsigned marks) { return static_cast<size_t>(std::countr_zero(marks)); }

[[gnu::always_inline]] inline size_t PlainRun(const char* s, size_t n) {
  if (n >= 16) {
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
      if (const unsigned m = Marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)))) return i + Lowest(m);
    if (i == n) return n;
    // The last sixteen, overlapping bytes already found plain.
    const unsigned m = Marks(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
    return m ? n - 16 + Lowest(m) : n;
  }
  if (n >= 8) {
    // Lanes 0-7: s[0, 8); lanes 8-15: s[n - 8, n).
    const unsigned m = Marks(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + n - 8))));
    if (m == 0) return n;
    return Lowest(m) < 8 ? Lowest(m) : n - 16 + Lowest(m);
  }
  if (n >= 4) {
    // Lanes 0-3: s[0, 4); lanes 4-7: s[n - 4, n); the zero lanes above
    // are not looked at.
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    const unsigned m = Marks(_mm_set_epi32(0, 0, static_cast<int>(b), static_cast<int>(a))) & 0xFF;
    if (m == 0) return n;
    return Lowest(m) < 4 ? Lowest(m) : n - 8 + Lowest(m);
  }
  size_t i = 0;
  while (i < n && !kMarked[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}
#else
inline size_t PlainRun(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && !kMarked[static_cast<unsigned char>(s[i])]) ++i;
  return i;
}
#endif

// The escape of each ASCII byte that has one, padded to six bytes.
struct Escape {
  char text[6];
  unsigned char len;
};
constexpr std::array<Escape, 128> kEscapes = [] {
  std::array<Escape, 128> t{};
  constexpr const char* hex = "0123456789abcdef";
  for (int c = 0; c < 128; ++c) t[c] = {{'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]}, 6};
  const auto two = [&t](char c, char e) { t[static_cast<unsigned char>(c)] = {{'\\', e}, 2}; };
  two('"', '"');
  two('\\', '\\');
  two('\n', 'n');
  two('\r', 'r');
  two('\t', 't');
  two('\b', 'b');
  two('\f', 'f');
  return t;
}();

// n bytes from s to d; short runs (most of a record's texts) without a
// call.
[[gnu::always_inline]] inline void Copy(char* d, const char* s, size_t n) {
  if (n > 32) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}

// The rest of AppendJSONString once s[0, plain) is known plain and
// s[plain] is not; p is where the text after the opening quote goes, with
// room for all of s copied as it is and the closing quote.
[[gnu::noinline]] void EscapeFrom(TextBuffer& out, char* p, std::string_view s, size_t plain) {
  const char* in = s.data();
  const size_t n = s.size();
  size_t i = 0, j = plain;
  for (;;) {
    // s[i, j) is copied as it is: plain ASCII, and valid UTF-8 other than
    // U+2028 and U+2029.
    size_t len = 0;
    while (j < n && static_cast<unsigned char>(in[j]) >= 0x80) {
      len = UTF8Len(s, j);
      if (len == 0 ||
          (len == 3 && static_cast<unsigned char>(in[j]) == 0xE2 && static_cast<unsigned char>(in[j + 1]) == 0x80 &&
           (static_cast<unsigned char>(in[j + 2]) & 0xFE) == 0xA8))
        break;
      j += len;
      j += PlainRun(in + j, n - j);
    }
    Copy(p, in + i, j - i);
    p += j - i;
    if (j == n) break;
    // An escape grows the text by up to five bytes: room for it and for
    // the rest copied as it is.
    const size_t need = 8 + (n - j);
    if (static_cast<size_t>(out.bytes.data() + out.bytes.size() - p) < need) {
      out.size = static_cast<size_t>(p - out.bytes.data());
      p = out.Room(need);
    }
    const unsigned char c = static_cast<unsigned char>(in[j]);
    if (c < 0x80) {
      std::memcpy(p, kEscapes[c].text, 6);
      p += kEscapes[c].len;
      i = j + 1;
    } else if (len == 0) {
      std::memcpy(p, "\\ufffd", 6);
      p += 6;
      i = j + 1;
    } else {
      std::memcpy(p, static_cast<unsigned char>(in[j + 2]) == 0xA8 ? "\\u2028" : "\\u2029", 6);
      p += 6;
      i = j + 3;
    }
    j = i + PlainRun(in + i, n - i);
  }
  *p++ = '"';
  out.size = static_cast<size_t>(p - out.bytes.data());
}

}  // namespace

void TextBuffer::Grow(std::size_t n) { bytes.resize(size + n + n / 2); }

void AppendJSONString(TextBuffer& out, std::string_view s) {
  const size_t n = s.size();
  // Room for the text copied as it is and its quotes.
  char* p = out.Room(n + 8);
  *p++ = '"';
  const size_t run = PlainRun(s.data(), n);
  if (run != n) return EscapeFrom(out, p, s, run);
  Copy(p, s.data(), n);
  p[n] = '"';
  out.size += n + 2;
}

void AppendJSONString(std::string& out, std::string_view s) {
  if (PlainRun(s.data(), s.size()) == s.size()) {
    out += '"';
    out += s;
    out += '"';
    return;
  }
  TextBuffer b;
  b.size = out.size();
  b.bytes = std::move(out);
  AppendJSONString(b, s);
  b.bytes.resize(b.size);
  out = std::move(b.bytes);
}

namespace {

// Shortest digits and decimal exponent (value = 0.d1d2... * 10^dp, as
// d1.d2... * 10^(dp-1)).
struct Digits {
  bool neg = false;
  std::string d;  // no leading zeros; "0" for zero
  int exp = 0;    // exponent of the first digit
};

template <class F>
Digits Shortest(F v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, r.ptr - buf);
  Digits out;
  if (!s.empty() && s[0] == '-') {
    out.neg = true;
    s.remove_prefix(1);
  }
  size_t e = s.find('e');
  std::string_view mant = s.substr(0, e);
  for (char c : mant)
    if (c != '.') out.d.push_back(c);
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), out.exp);
  while (out.d.size() > 1 && out.d.back() == '0') out.d.pop_back();
  if (out.d == "0") out.exp = 0;
  return out;
}

std::string Plain(const Digits& g) {
  std::string out = g.neg ? "-" : "";
  int n = static_cast<int>(g.d.size());
  if (g.exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-g.exp - 1), '0');
    out += g.d;
  } else if (g.exp + 1 >= n) {
    out += g.d;
    out.append(static_cast<size_t>(g.exp + 1 - n), '0');
  } else {
    out += g.d.substr(0, g.exp + 1);
    out += '.';
    out += g.d.substr(g.exp + 1);
  }
  return out;
}

std::string Exp(const Digits& g, bool trim_leading_zero) {
  std::string out = g.neg ? "-" : "";
  out += g.d[0];
  if (g.d.size() > 1) {
    out += '.';
    out += g.d.substr(1);
  }
  out += 'e';
  out += g.exp < 0 ? '-' : '+';
  int a = g.exp < 0 ? -g.exp : g.exp;
  if (a < 10 && !(trim_leading_zero && g.exp < 0)) out += '0';
  out += std::to_string(a);
  return out;
}

}  // namespace

std::string FormatFloat32JSON(float v) {
  Digits g = Shortest(v);
  float a = std::fabs(v);
  if (a != 0 && (a < 1e-6f || a >= 1e21f)) return Exp(g, true);
  return Plain(g);
}

std::string FormatFloat64JSON(double v) {
  Digits g = Shortest(v);
  double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) return Exp(g, true);
  return Plain(g);
}

std::string FormatFloat32Param(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  Digits g = Shortest(v);
  if (g.exp < -4 || g.exp >= 6) return Exp(g, false);
  return Plain(g);
}

}  // namespace core
