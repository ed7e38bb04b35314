#include "internal/core/text.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <cstdio>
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
      // Their neighbours that are drawn, as a separator or a blank, stay.
      {"\xe2\x80\xa8\xe2\x80\xaf\xd8\x9b\xd8\x9d", "\xe2\x80\xa8\xe2\x80\xaf\xd8\x9b\xd8\x9d"},
      // The other format characters, drawn as nothing: "zw<U+200B>sp" must
      // not show as "zwsp".
      {"zw\xe2\x80\x8bsp", "zw\\u200bsp"},
      {"\xef\xbb\xbf"
       "a\xc2\xad"
       "b\xe2\x81\xa0"
       "c\xe2\x80\x8c"
       "d\xe2\x81\xaa",
       "\\ufeffa\\u00adb\\u2060c\\u200cd\\u206a"},
      // Past the BMP, as a quoted string writes them: a tag, a musical format.
      {"a\xf3\xa0\x80\x81"
       "b\xf0\x9d\x85\xb3",
       "a\\U000e0001b\\U0001d173"},
      // A joiner between two pictographs is part of the emoji they draw
      // (after a skin tone or a variation selector too); anywhere else it
      // joins nothing drawn.
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
      {"\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb",
       "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb"},
      {"\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5", "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5"},
      {"a\xe2\x80\x8d"
       "b",
       "a\\u200db"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d"
       "b",
       "\xf0\x9f\x91\xa9\\u200db"},
      {"a\xe2\x80\x8d\xf0\x9f\x92\xbb", "a\\u200d\xf0\x9f\x92\xbb"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d", "\xf0\x9f\x91\xa9\\u200d"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\\u200d\\u200d\xf0\x9f\x92\xbb"},
      // One that is escaped breaks the sequence: a joiner after it joins nothing.
      {"\xf0\x9f\x91\xa9\xe2\x80\x8b\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\\u200b\\u200d\xf0\x9f\x92\xbb"},
      // A subdivision flag's tags, which could spell a hidden text, too.
      {"\xf0\x9f\x8f\xb4\xf3\xa0\x81\xa7\xf3\xa0\x81\xbf", "\xf0\x9f\x8f\xb4\\U000e0067\\U000e007f"},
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
// controls and the format characters (whose category holds the
// bidirectional controls), nothing else past ASCII; a joiner alone joins
// nothing and is escaped too.
bool Escaped(utf8proc_int32_t cp) {
  return (cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f) ||
         utf8proc_category(cp) == UTF8PROC_CATEGORY_CF;
}

TEST(Text, EscapesExactlyTheControlCodePoints) {
  int escaped = 0, format = 0;
  for (utf8proc_int32_t cp = 0; cp <= 0x10ffff; ++cp) {
    if (cp >= 0xd800 && cp <= 0xdfff) continue;
    utf8proc_uint8_t buf[4];
    const std::string one(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(utf8proc_encode_char(cp, buf)));
    const bool control = Escaped(cp);
    ASSERT_EQ(HasControls(one), control) << std::hex << cp;
    const std::string shown = EscapeControls(one);
    ASSERT_EQ(shown != one, control) << std::hex << cp;
    if (control) {
      // Written as its number, in ASCII, with as many digits as its plane needs.
      char want[16];
      std::snprintf(want, sizeof want,
                    cp < 0x80      ? "\\x%02x"
                    : cp <= 0xffff ? "\\u%04x"
                                   : "\\U%08x",
                    static_cast<unsigned>(cp));
      ASSERT_EQ(shown, want) << std::hex << cp;
    }
    ASSERT_EQ(BidirectionalControl(cp), BidirectionalControl(cp) && control) << std::hex << cp;
    escaped += control ? 1 : 0;
    format += utf8proc_category(cp) == UTF8PROC_CATEGORY_CF ? 1 : 0;
  }
  EXPECT_GT(format, 12);
  EXPECT_EQ(escaped, 0x20 - 2 + 0x21 + format);
}

// Every format character between two pictographs, and after one: none but
// the joiner between them stays, and it stays only there.
TEST(Text, OnlyAJoinerBetweenPictographsIsDrawn) {
  const std::string before = "\xf0\x9f\x91\xa9", after = "\xf0\x9f\x92\xbb";  // woman, laptop
  for (utf8proc_int32_t cp = 0xa0; cp <= 0x10ffff; ++cp) {
    if (utf8proc_category(cp) != UTF8PROC_CATEGORY_CF) continue;
    utf8proc_uint8_t buf[4];
    const std::string one(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(utf8proc_encode_char(cp, buf)));
    const bool drawn = cp == 0x200d;
    EXPECT_EQ(HasControls(before + one + after), !drawn) << std::hex << cp;
    EXPECT_EQ(EscapeControls(before + one + after) == before + one + after, drawn) << std::hex << cp;
    EXPECT_TRUE(HasControls(before + one)) << std::hex << cp;
    EXPECT_TRUE(HasControls(one + after)) << std::hex << cp;
  }
}

// What the end of a text may still join to what follows: the emoji it ends
// in, from its first pictograph, with a joiner after it or without.
TEST(Text, AnEmojiAtTheEndIsOpen) {
  const std::string woman = "\xf0\x9f\x91\xa9", zwj = "\xe2\x80\x8d", laptop = "\xf0\x9f\x92\xbb",
                    tone = "\xf0\x9f\x8f\xbd", vs16 = "\xef\xb8\x8f";
  struct Case {
    std::string text;
    std::size_t open;
  } cases[] = {
      {"plain", 0},
      {"", 0},
      {"hi " + woman, 4},
      {"hi " + woman + zwj, 7},
      {"hi " + woman + tone + zwj, 11},
      {"hi " + woman + zwj + laptop, 11},
      {"hi " + woman + zwj + laptop + vs16, 14},
      {"a" + zwj, 0},                              // joins nothing
      {"a" + zwj + laptop, 4},                     // the joiner before joins nothing
      {woman + "\xe2\x80\x8b" + zwj + laptop, 4},  // nor after an escaped character
      {"\xc3\xa9", 0},                             // no pictograph
      {"x\xff" + zwj, 0},                          // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(EmojiOpenAtEnd(c.text), c.open) << testing::PrintToString(c.text);
}

// HasControls as it was before it read ASCII eight bytes at a time: every
// code point (or invalid byte) in turn, the model it is compared with; the
// format characters by their category in Unicode's own data, a joiner
// between two pictographs (and what extends the first) left out.
bool Pictographic(utf8proc_int32_t cp) {
  return utf8proc_get_property(cp)->boundclass == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC;
}

// Whether the joiner at `at` stands after a pictograph and what extends it
// (read backwards, none of it a format character) and before another.
bool JoinsPictographs(std::string_view s, std::size_t at) {
  utf8proc_int32_t next = -1;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + at + 3),
                       static_cast<utf8proc_ssize_t>(s.size() - at - 3), &next) <= 0 ||
      !Pictographic(next))
    return false;
  for (std::size_t end = at; end > 0;) {
    std::size_t begin = end - 1;
    while (begin > 0 && (static_cast<unsigned char>(s[begin]) & 0xc0) == 0x80) --begin;
    utf8proc_int32_t cp = -1;
    if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + begin),
                         static_cast<utf8proc_ssize_t>(end - begin), &cp) != static_cast<utf8proc_ssize_t>(end - begin))
      return false;
    if (Pictographic(cp)) return true;
    if (Escaped(cp) || utf8proc_get_property(cp)->boundclass != UTF8PROC_BOUNDCLASS_EXTEND) return false;
    end = begin;
  }
  return false;
}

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
    if (Escaped(cp) && !(cp == 0x200d && JoinsPictographs(s, i))) return true;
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
      // The format characters, and the joiner where it draws and where not.
      "\xe2\x80\x8b",
      "\xef\xbb\xbf",
      "\xc2\xad",
      "\xf3\xa0\x80\xa1",
      "\xe2\x80\x8d",
      "\xf0\x9f\x91\xa9",
      "\xef\xb8\x8f",
      "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb",
      "\xf0\x9f\x91\xa9\xe2\x80\x8d",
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
