#include "internal/core/text.h"

#include <utf8proc.h>

#include <cstdint>
#include <cstring>

namespace core {

std::string_view TrimSpace(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

std::string Trim(std::string_view s) { return std::string(TrimSpace(s)); }

std::string_view TrimRight(std::string_view s, std::string_view chars) {
  auto e = s.find_last_not_of(chars);
  return e == std::string_view::npos ? std::string_view() : s.substr(0, e + 1);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view CutAtCodePoint(std::string_view s, std::size_t max) {
  if (s.size() <= max) return s;
  std::size_t n = max;
  // Step back over continuation bytes so the cut lands before a lead byte.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

std::string Shorten(std::string_view s, std::size_t max, std::string_view ellipsis) {
  if (s.size() <= max) return std::string(s);
  std::string out(CutAtCodePoint(s, max));
  out += ellipsis;
  return out;
}

int DisplayWidth(std::string_view s) {
  int cols = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b') {
      // CSI sequences (ESC [ ... final byte) take no columns.
      std::size_t j = i + 1;
      if (j < s.size() && s[j] == '[') {
        ++j;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) ++j;
        i = j < s.size() ? j + 1 : j;
        continue;
      }
    }
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      ++cols;
      ++i;
      continue;
    }
    int w = utf8proc_charwidth(cp);
    cols += w < 0 ? 0 : w;
    i += static_cast<std::size_t>(n);
  }
  return cols;
}

std::string PadRight(std::string_view s, int width) {
  std::string out(s);
  int pad = width - DisplayWidth(s);
  if (pad > 0) out.append(static_cast<std::size_t>(pad), ' ');
  return out;
}

namespace {

// Unicode's format characters (General_Category Cf): the bidirectional
// controls, which reorder the text after them, and those drawn as nothing
// or as something other than the text holds (the soft hyphen, zero-width
// spaces and joiners, the word joiner, the byte-order mark, the tags), so
// that a name shows another name than the one it holds.
bool FormatCharacter(utf8proc_int32_t cp) { return cp >= 0xad && utf8proc_category(cp) == UTF8PROC_CATEGORY_CF; }

bool Pictograph(utf8proc_int32_t cp) {
  return cp >= 0xa9 && utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// Walks `s` a code point (or an invalid byte) at a time; `emit` gets each
// piece and whether it is a control to escape. A zero-width joiner is drawn
// only inside an emoji sequence, where it joins a pictograph (and the marks
// and skin tones it carries) to the next pictograph into one character, as
// Unicode's grapheme rule joins them; anywhere else it is escaped.
template <class F>
void Walk(std::string_view s, F&& emit) {
  const auto decode = [&](std::size_t at, utf8proc_int32_t* cp) {
    return utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at),
                            static_cast<utf8proc_ssize_t>(s.size() - at), cp);
  };
  // Whether what was drawn last is a pictograph, with what extends it.
  bool joinable = false;
  std::size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp = -1;
    auto n = decode(i, &cp);
    if (n <= 0) {
      // Not UTF-8; a byte in the C1 range would still drive an 8-bit terminal.
      auto c = static_cast<unsigned char>(s[i]);
      emit(s.substr(i, 1), -1, c >= 0x80 && c <= 0x9f);
      joinable = false;
      ++i;
      continue;
    }
    bool control = (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || FormatCharacter(cp);
    if (control && cp == 0x200d && joinable) {
      utf8proc_int32_t next = -1;
      control = decode(i + static_cast<std::size_t>(n), &next) <= 0 || !Pictograph(next);
    }
    emit(s.substr(i, static_cast<std::size_t>(n)), cp, control);
    if (control || cp == 0x200d)
      joinable = false;
    else if (Pictograph(cp))
      joinable = true;
    else if (cp < 0x300 || utf8proc_get_property(cp)->boundclass != UTF8PROC_BOUNDCLASS_EXTEND)
      joinable = false;
    i += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  Walk(s, [&](std::string_view piece, utf8proc_int32_t cp, bool) {
    // A code point folds to at most three; the buffer leaves room to spare.
    utf8proc_int32_t folded[8];
    const auto n = cp < 0 ? 0 : utf8proc_decompose_char(cp, folded, 8, UTF8PROC_CASEFOLD, nullptr);
    if (n <= 0 || n > 8) {
      out += piece;
      return;
    }
    for (utf8proc_ssize_t k = 0; k < n; ++k) {
      utf8proc_uint8_t buf[4];
      out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(utf8proc_encode_char(folded[k], buf)));
    }
  });
  return out;
}

namespace {

// Whether the 8 bytes at `p` are all printable ASCII (0x20 to 0x7e), tested
// at once: a byte below 0x20 borrows into its top bit, one above 0x7e
// carries into it (or has it set).
bool PrintableASCII8(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTops = 0x8080808080808080;
  const std::uint64_t below = (x - kOnes * 0x20) & ~x & kTops;
  const std::uint64_t above = ((x + kOnes) | x) & kTops;
  return (below | above) == 0;
}

}  // namespace

bool HasControls(std::string_view s) {
  // ASCII eight bytes at a time, as most text is; from the first other
  // byte, which starts a code point, as Walk reads it.
  std::size_t i = 0;
  for (;; ++i) {
    while (i + 8 <= s.size() && PrintableASCII8(s.data() + i)) i += 8;
    if (i == s.size()) return false;
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) break;
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return true;
  }
  bool found = false;
  Walk(s.substr(i), [&](std::string_view, utf8proc_int32_t, bool control) { found = found || control; });
  return found;
}

std::string EscapeControls(std::string_view s) {
  if (!HasControls(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 16);
  Walk(s, [&](std::string_view piece, utf8proc_int32_t cp, bool control) {
    if (!control) {
      out += piece;
      return;
    }
    // Code points past ASCII (C1, the format characters) as \uNNNN, past
    // the BMP as \UNNNNNNNN, as a quoted string writes them; the others (and
    // bytes that are not UTF-8) as \xNN.
    constexpr char kHex[] = "0123456789abcdef";
    if (cp >= 0x80) {
      const auto v = static_cast<unsigned>(cp);
      const bool wide = v > 0xffff;
      out += wide ? "\\U" : "\\u";
      for (int shift = wide ? 28 : 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xf];
      return;
    }
    const unsigned v = static_cast<unsigned char>(piece[0]);
    out += "\\x";
    out += kHex[(v >> 4) & 0xf];
    out += kHex[v & 0xf];
  });
  return out;
}

std::size_t EmojiOpenAtEnd(std::string_view s) {
  if (s.empty() || static_cast<unsigned char>(s.back()) < 0x80) return 0;
  // The code point that ends at `end`: where it starts, or npos for none
  // (the start of `s`, or bytes that are not UTF-8).
  utf8proc_int32_t cp = -1;
  const auto before = [&](std::size_t end) {
    std::size_t b = end;
    while (b > 0 && end - b < 4) {
      --b;
      if ((static_cast<unsigned char>(s[b]) & 0xC0) != 0x80) break;
    }
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + b),
                                    static_cast<utf8proc_ssize_t>(end - b), &cp);
    return b < end && n == static_cast<utf8proc_ssize_t>(end - b) ? b : std::string_view::npos;
  };
  std::size_t open = s.size(), at = s.size();
  // A joiner last, then pictographs each with what extends it, joined.
  if (auto b = before(at); b != std::string_view::npos && cp == 0x200d) at = b;
  for (;;) {
    std::size_t b = before(at);
    while (b != std::string_view::npos && !Pictograph(cp) && cp >= 0x300 && !FormatCharacter(cp) &&
           utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTEND) {
      at = b;
      b = before(at);
    }
    if (b == std::string_view::npos || !Pictograph(cp)) break;
    open = at = b;
    b = before(at);
    if (b == std::string_view::npos || cp != 0x200d) break;
    at = b;
  }
  return s.size() - open;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\n\v\f\r") != std::string_view::npos || s.find("\xc2\x85") != std::string_view::npos ||
         s.find("\xe2\x80\xa8") != std::string_view::npos || s.find("\xe2\x80\xa9") != std::string_view::npos;
}

std::string EscapeLineBreaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      constexpr char kHex[] = "0123456789abcdef";
      out += "\\x0";
      out += kHex[static_cast<unsigned char>(c) & 0xf];
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("\xc2\x85")) {
      out += "\\u0085";
      ++i;
      continue;
    }
    if (rest.starts_with("\xe2\x80\xa8") || rest.starts_with("\xe2\x80\xa9")) {
      out += rest[2] == '\xa8' ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace core
