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
      {"a\tb\x1b[2Jc\xCC\x81", 9, 1, "\x1b[0m\x1b[1;1H\x1b[2Kabc\x1b[0m"},
      // Bytes that are no UTF-8 show as the replacement character.
      {"a\xFF", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2Ka\xEF\xBF\xBD\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(PaintFrame(c.view, c.cols, c.rows), c.want) << c.view;
}

}  // namespace
}  // namespace tui
