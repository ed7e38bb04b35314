// The console screen's painting: what reaches a virtual-terminal screen
// for a view.
#include <gtest/gtest.h>

#include "internal/tui/screen.h"

namespace tui {
namespace {

TEST(PaintFrameTest, EachLineAtItsRowStylesKeptAndTheRestCleared) {
  std::string frame = PaintFrame("\x1b[1mTitle\x1b[0m\nbody", 20, 4);
  EXPECT_EQ(frame,
            "\x1b[0m"
            "\x1b[1;1H\x1b[2K\x1b[1mTitle\x1b[0m\x1b[0m"
            "\x1b[2;1H\x1b[2Kbody\x1b[0m"
            "\x1b[3;1H\x1b[J");
}

TEST(PaintFrameTest, ClippedToTheScreen) {
  struct Case {
    const char* view;
    int cols, rows;
    const char* want;
  } cases[] = {
      // Wide characters count two columns; one that would pass the width is left out.
      {"\xE4\xB8\xAD\xE6\x96\x87x", 4, 1, "\x1b[0m\x1b[1;1H\x1b[2K\xE4\xB8\xAD\xE6\x96\x87\x1b[0m"},
      {"\xE4\xB8\xAD\xE6\x96\x87", 3, 1, "\x1b[0m\x1b[1;1H\x1b[2K\xE4\xB8\xAD\x1b[0m"},
      // Nothing past the width is written; each line ends in a reset.
      {"abc\x1b[38;5;2mdef", 2, 1, "\x1b[0m\x1b[1;1H\x1b[2Kab\x1b[0m"},
      // Rows past the screen are not written.
      {"a\nb\nc", 5, 2, "\x1b[0m\x1b[1;1H\x1b[2Ka\x1b[0m\x1b[2;1H\x1b[2Kb\x1b[0m"},
      // Controls other than styles, and a lone combining mark, are dropped.
      {"\xCC\x81"
       "a\tb\x1b[2Jc",
       9, 1, "\x1b[0m\x1b[1;1H\x1b[2Kabc\x1b[0m"},
      // A combining mark goes with the character before it, even past a
      // style or in the last column, and takes no column of its own.
      {"cafe\xCC\x81!", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2Kcafe\xCC\x81!\x1b[0m"},
      {"e\x1b[1m\xCC\x81x", 2, 1, "\x1b[0m\x1b[1;1H\x1b[2Ke\x1b[1m\xCC\x81x\x1b[0m"},
      {"abe\xCC\x81\xCC\x82z", 3, 1, "\x1b[0m\x1b[1;1H\x1b[2Kabe\xCC\x81\xCC\x82\x1b[0m"},
      // Four marks at most stay with one character.
      {"e\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85", 3, 1,
       "\x1b[0m\x1b[1;1H\x1b[2Ke\xCC\x81\xCC\x82\xCC\x83\xCC\x84\x1b[0m"},
      // A grapheme cluster is written whole, joiners and all, or not at all.
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466!", 9, 1,
       "\x1b[0m\x1b[1;1H\x1b[2K\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466!\x1b[0m"},
      {"a\U0001F469\u200D\U0001F467", 4, 1, "\x1b[0m\x1b[1;1H\x1b[2Ka\x1b[0m"},
      {"\u2764\uFE0F\U0001F44D\U0001F3FD", 9, 1, "\x1b[0m\x1b[1;1H\x1b[2K\u2764\uFE0F\U0001F44D\U0001F3FD\x1b[0m"},
      // Bytes that are no UTF-8 show as the replacement character.
      {"a\xFF", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2Ka\xEF\xBF\xBD\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(PaintFrame(c.view, c.cols, c.rows), c.want) << c.view;
}

TEST(PaintFrameTest, WithoutColourStylesKeepBoldAndShowBackgroundsReversed) {
  struct Case {
    const char* view;
    const char* want;
  } cases[] = {
      {"\x1b[38;5;10mframe\x1b[0m", "\x1b[0mframe\x1b[0m"},
      {"\x1b[1;38;5;15;48;5;236mselected\x1b[0m", "\x1b[0;1;7mselected\x1b[0m"},
      {"\x1b[38;5;8;48;5;235m bar \x1b[1;38;5;10m key\x1b[0m", "\x1b[0;7m bar \x1b[0;1;7m key\x1b[0m"},
      {"\x1b[48;5;236mx\x1b[49my", "\x1b[0;7mx\x1b[0my"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PaintFrame(c.view, 20, 1, false), std::string("\x1b[0m\x1b[1;1H\x1b[2K") + c.want + "\x1b[0m") << c.view;
  }
}

}  // namespace
}  // namespace tui
