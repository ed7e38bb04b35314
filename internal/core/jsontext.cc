#include "internal/core/jsontext.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

}  // namespace

void AppendJSONString(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    // Eight bytes at a time while none of them needs a look (a byte marked
    // here may not need one; one that needs it is always marked).
    while (i + 8 <= s.size()) {
      constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      uint64_t look = w | (w - ones * 0x20);
      for (const char m : {'"', '\\', '<', '>', '&'}) look |= (w ^ (ones * static_cast<unsigned char>(m))) - ones;
      if ((look & highs) != 0) break;
      i += 8;
    }
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&') {
      ++i;
      continue;
    }
    if (c < 0x80) {
      out.append(s.substr(start, i - start));
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default:
          out.append("\\u00");
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
      }
      start = ++i;
      continue;
    }
    size_t n = UTF8Len(s, i);
    if (n == 0) {
      out.append(s.substr(start, i - start));
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (n == 3 && c == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      out.append(s.substr(start, i - start));
      out.append(static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029");
      start = i + 3;
    }
    i += n;
  }
  out.append(s.substr(start));
  out.push_back('"');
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
