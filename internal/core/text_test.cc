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

// HasControls as it was before it read ASCII eight bytes at a time: every
// code point (or invalid byte) in turn, the model it is compared with.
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
    if ((cp < 0x20 && cp != '\n' && cp != '\t') || (cp >= 0x7f && cp <= 0x9f)) return true;
    i += static_cast<std::size_t>(n);
  }
  return false;
}

// Generated texts of printable ASCII with one byte (or code point) of every
// kind planted at every place, at and around the eight-byte boundaries:
// HasControls and EscapeControls read them as the model does.
TEST(Text, ControlsAreFoundWhereverTheyStand) {
  const std::string planted[] = {
      "\x1b", "\x7f", "\x1f",     std::string(1, '\0'), "\n",           "\t",           "\r",
      " ",    "~",    "\xc2\x85", "\xc2\x9f",           "\xc2\xa0",     "\xc3\xa9",     "\xc2",
      "\x80", "\x9f", "\xff",     "\xe6\x97\xa5",       "\xed\xa0\x80", "\xe2\x80\xa8",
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

}  // namespace
}  // namespace core
