#include "internal/core/text.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>

namespace core {
namespace {

TEST(Text, TrimDropsBlanksAtBothEnds) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"  a b \t", "a b"}, {"\r\n\v\fx\f", "x"}, {"", ""}, {" \t\n ", ""}, {"\xc2\xa0x", "\xc2\xa0x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
    EXPECT_EQ(Trim(c.in), c.want) << c.in;
  }
}

TEST(Text, TrimRightDropsOnlyTheGivenTrailingBytes) {
  struct Case {
    std::string_view in, chars, want;
  } cases[] = {
      {"line\r\n\n", "\r\n", "line"},
      {" a \n", "\r\n", " a "},
      {"a-b--", "-", "a-b"},
      {"\n\n", "\n", ""},
      {"", "\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimRight(c.in, c.chars), c.want) << c.in;
}

TEST(Text, LowerTouchesOnlyASCIILetters) { EXPECT_EQ(Lower("YeS Ünï 1-Z"), "yes Ünï 1-z"); }

TEST(Text, FoldCaseFoldsEveryAlphabet) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"YeS 1-Z_ok", "yes 1-z_ok"},  // ASCII as Lower folds it
      {"Zahlungsdienst Überweisung", "zahlungsdienst überweisung"},
      {"Straße", "strasse"},           // ß folds to ss
      {"GROẞ", "gross"},               // and so does capital ẞ
      {"ΛΌΓΟΣ λόγος", "λόγοσ λόγοσ"},  // final sigma too
      {"ПЛАТЁЖНЫЙ Шлюз", "платёжный шлюз"},
      {"日本語", "日本語"},            // no case: unchanged
      {"A\xff-B\xc3", "a\xff-b\xc3"},  // bytes that are not UTF-8 stay
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldCase(c.in), c.want) << c.in;
}

TEST(Text, CutsAndShortensAtCodePoints) {
  struct Case {
    std::string_view in;
    std::size_t max;
    std::string_view cut, shortened;
  } cases[] = {
      {"hello", 10, "hello", "hello"},
      {"hello", 5, "hello", "hello"},
      {"hello", 3, "hel", "hel..."},
      {"h\xc3\xa9llo", 2, "h", "h..."},  // é is two bytes; never split
      {"\xe6\x97\xa5\xe6\x9c\xac", 4, "\xe6\x97\xa5", "\xe6\x97\xa5..."},
      {"abc", 0, "", "..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CutAtCodePoint(c.in, c.max), c.cut) << c.in << " " << c.max;
    EXPECT_EQ(Shorten(c.in, c.max, "..."), c.shortened) << c.in << " " << c.max;
  }
}

TEST(Text, PadsToDisplayColumns) {
  struct Case {
    std::string_view in;
    int width;
    std::string want;
  } cases[] = {
      {"ab", 4, "ab  "},
      {"\xe6\x97\xa5", 3, "\xe6\x97\xa5 "},          // a wide character takes two columns
      {"\x1b[1mab\x1b[0m", 3, "\x1b[1mab\x1b[0m "},  // escape sequences take none
      {"h\xc3\xa9", 3, "h\xc3\xa9 "},
      {"toolong", 3, "toolong"},
  };
  for (const auto& c : cases) EXPECT_EQ(PadRight(c.in, c.width), c.want) << c.in;
}

TEST(Text, EscapesControlsForATerminal) {
  struct Case {
    std::string_view in, want;
  } cases[] = {
      {"plain \xc3\xa9 \xe6\x97\xa5", "plain \xc3\xa9 \xe6\x97\xa5"},
      {"a\nb\tc", "a\nb\tc"},  // newline and tab stay
      {"\x1b[2J\r\x7f", "\\x1b[2J\\x0d\\x7f"},
      {std::string_view("\0x", 2), "\\x00x"},
      {"n\xc2\x85\xc2\x9b", "n\\u0085\\u009b"},  // C1
      {"\x9b\xff", "\\x9b\xff"},                 // not UTF-8: a C1 byte alone is still one
      // The bidirectional controls: embeddings and overrides, isolates, marks.
      {"key\xe2\x80\xaetxt.exe", "key\\u202etxt.exe"},
      {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
      {"\xe2\x81\xa6"
       "a\xe2\x81\xa7"
       "b\xe2\x81\xa8"
       "c\xe2\x81\xa9",
       "\\u2066a\\u2067b\\u2068c\\u2069"},
      {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
      // Their neighbours are drawn, or drawn as nothing, and reorder nothing.
      {"\xe2\x80\x8d\xe2\x80\xa8\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa",
       "\xe2\x80\x8d\xe2\x80\xa8\xe2\x80\xaf\xe2\x81\xa0\xe2\x81\xaa"},
      {"\xd8\x9b\xd8\x9d", "\xd8\x9b\xd8\x9d"},
      // Escaped once: what an escape leaves is text.
      {"\\u202e \\x1b", "\\u202e \\x1b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeControls(c.in), c.want) << testing::PrintToString(std::string(c.in));
    EXPECT_EQ(HasControls(c.in), c.in != c.want) << testing::PrintToString(std::string(c.in));
  }
}

// The bidirectional controls by Unicode's own data: the code points of the
// explicit embedding, override and isolate classes, and the three marks
// (whose classes are those of letters).
bool BidirectionalControl(utf8proc_int32_t cp) {
  switch (utf8proc_get_property(cp)->bidi_class) {
    case UTF8PROC_BIDI_CLASS_LRE:
    case UTF8PROC_BIDI_CLASS_RLE:
    case UTF8PROC_BIDI_CLASS_PDF:
    case UTF8PROC_BIDI_CLASS_LRO:
    case UTF8PROC_BIDI_CLASS_RLO:
    case UTF8PROC_BIDI_CLASS_LRI:
    case UTF8PROC_BIDI_CLASS_RLI:
    case UTF8PROC_BIDI_CLASS_FSI:
    case UTF8PROC_BIDI_CLASS_PDI: return true;
    default: return cp == 0x200e || cp == 0x200f || cp == 0x61c;
  }
}

// Every code point alone, against that data: the set escaped is the
// controls and the bidirectional controls, nothing else past ASCII.
TEST(Text, EscapesExactlyTheControlCodePoints) {
  int escaped = 0;
  for (utf8proc_int32_t cp = 0; cp <= 0x10ffff; ++cp) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    utf8proc_uint8_t buf[4];
    const std::string one(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(utf8proc_encode_char(cp, buf)));
    const bool control =
        (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || BidirectionalControl(cp);
    ASSERT_EQ(HasControls(one), control) << std::hex << cp;
    ASSERT_EQ(EscapeControls(one) != one, control) << std::hex << cp;
    escaped += control ? 1 : 0;
  }
  EXPECT_EQ(escaped, 0x20 - 2 + 0x21 + 12);
}

// HasControls as it was before it read ASCII eight bytes at a time: every
// code point (or invalid byte) in turn, the model it is compared with; the
// bidirectional controls by their class in Unicode's own data.
bool HasControlsBefore(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = -1;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0) {
      const auto c = static_cast<unsigned char>(s[i]);
      if (c >= 0x80 && c <= 0x9f) return true;
      ++i;
      continue;
    }
    if ((cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) || BidirectionalControl(cp)) return true;
    i += static_cast<std::size_t>(n);
  }
  return false;
}

// Generated texts of printable ASCII with one byte (or code point) of every
// kind planted at every place, at and around the eight-byte boundaries:
// HasControls and EscapeControls read them as the model does.
TEST(Text, ControlsAreFoundWhereverTheyStand) {
  const std::string planted[] = {
      "\x1b",
      "\x7f",
      "\x1f",
      std::string(1, '\0'),
      "\n",
      "\t",
      "\r",
      " ",
      "~",
      "\xc2\x85",
      "\xc2\x9f",
      "\xc2\xa0",
      "\xc3\xa9",
      "\xc2",
      "\x80",
      "\x9f",
      "\xff",
      "\xe6\x97\xa5",
      "\xed\xa0\x80",
      "\xe2\x80\xa8",
      "\xe2\x80\xae",
      "\xe2\x80\xaa",
      "\xe2\x81\xa9",
      "\xe2\x80\x8f",
      "\xd8\x9c",
      "\xe2\x80\xa9",
      "\xe2\x81\xaa",
  };
  std::mt19937 rng(1218);
  int checked = 0;
  for (std::size_t len = 0; len < 40; ++len) {
    for (std::size_t at = 0; at <= len; ++at) {
      for (const auto& p : planted) {
        std::string t;
        for (std::size_t k = 0; k < len; ++k) t += static_cast<char>(0x20 + rng() % 0x5f);
        t.insert(at, p);
        // Now and then a second byte of another kind further on.
        if (rng() % 3 == 0) t.insert(at + p.size() + rng() % (len - at + 1), planted[rng() % std::size(planted)]);
        ASSERT_EQ(HasControls(t), HasControlsBefore(t)) << testing::PrintToString(t);
        ASSERT_EQ(EscapeControls(t) != t, HasControlsBefore(t)) << testing::PrintToString(t);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 10000);
}

// Texts of pieces drawn at random, line breaks among them: each break comes
// out as its escape, everything else as it was, and no break is left.
TEST(Text, LineBreaksAreEscapedWhereverTheyStand) {
  struct Piece {
    std::string_view in, out;
  } pieces[] = {
      {"\n", "\\x0a"},
      {"\v", "\\x0b"},
      {"\f", "\\x0c"},
      {"\r", "\\x0d"},
      {"\xc2\x85", "\\u0085"},
      {"\xe2\x80\xa8", "\\u2028"},
      {"\xe2\x80\xa9", "\\u2029"},
      {"a", "a"},
      {" ", " "},
      {"\t", "\t"},
      {"\x1b[2J", "\x1b[2J"},
      {"\xc2\x9b", "\xc2\x9b"},
      {"\xe2\x80\xae", "\xe2\x80\xae"},
      {"\xe2\x80\xaf", "\xe2\x80\xaf"},
      {"\xe6\x97\xa5", "\xe6\x97\xa5"},
      {"\xff", "\xff"},
      {"\\x0a", "\\x0a"},
  };
  std::mt19937 rng(2066);
  for (int n = 0; n < 20000; ++n) {
    std::string in, want;
    for (auto k = rng() % 12; k > 0; --k) {
      const auto& p = pieces[rng() % std::size(pieces)];
      in += p.in;
      want += p.out;
    }
    const std::string got = EscapeLineBreaks(in);
    ASSERT_EQ(got, want) << testing::PrintToString(in);
    for (std::string_view brk : {"\n", "\v", "\f", "\r", "\xc2\x85", "\xe2\x80\xa8", "\xe2\x80\xa9"})
      ASSERT_EQ(got.find(brk), std::string::npos) << testing::PrintToString(in);
  }
}

}  // namespace
}  // namespace core
