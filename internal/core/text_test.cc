#include "internal/core/text.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace core
