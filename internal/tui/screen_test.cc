// The console screen's painting: what reaches a virtual-terminal screen
// for a view, and the cells of a console drawn cell by cell.
#include <gtest/gtest.h>

#include <vector>

#include "internal/core/strconv.h"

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

// The rows of cells as text, the right half of a wide character as "_".
std::vector<std::string> CellRows(const std::vector<platform::ConsoleCell>& cells, int cols) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i % static_cast<size_t>(cols) == 0) rows.emplace_back();
    if (cells[i].ch == 0) {
      rows.back() += "_";
    } else {
      core::AppendUTF8(rows.back(), cells[i].ch);
    }
  }
  return rows;
}

TEST(PaintCellsTest, TheFramesTextCellByCell) {
  struct Case {
    const char* view;
    int cols, rows;
    std::vector<std::string> want;
  } cases[] = {
      {"ab\ncd", 3, 3, {"ab ", "cd ", "   "}},
      {"a\nb\nc", 1, 2, {"a", "b"}},
      // A wide character takes two cells; one that would pass the width is left out.
      {"\xE4\xB8\xAD\xE6\x96\x87x", 4, 1, {"\xE4\xB8\xAD_\xE6\x96\x87_"}},
      {"\xE4\xB8\xAD\xE6\x96\x87", 3, 1, {"\xE4\xB8\xAD_ "}},
      // Sequences other than styles, controls and marks take no cell.
      {"ab\x1b[2Jc\td", 5, 1, {"abcd "}},
      {"\xCC\x81"
       "cafe\xCC\x81!",
       6,
       1,
       {"cafe! "}},
      // A cluster is drawn whole or not at all.
      {"a\U0001F469\u200D\U0001F467", 4, 1, {"a   "}},
      {"a\U0001F469\u200D\U0001F467", 5, 1, {"a\U0001F469_\U0001F467_"}},
      {"a\xFF", 2, 1, {"a\xEF\xBF\xBD"}},
  };
  for (const auto& c : cases) {
    auto cells = PaintCells(c.view, c.cols, c.rows);
    ASSERT_EQ(cells.size(), static_cast<size_t>(c.cols * c.rows)) << c.view;
    EXPECT_EQ(CellRows(cells, c.cols), c.want) << c.view;
  }
}

TEST(PaintCellsTest, StylesAsSixteenColoursOrWithoutColour) {
  using Cell = platform::ConsoleCell;
  struct Case {
    const char* view;
    bool colour;
    std::vector<Cell> want;  // the first cells
  } cases[] = {
      {"\x1b[1mA\x1b[0mB", true, {{.ch = 'A', .bold = true}, {.ch = 'B'}}},
      {"\x1b[38;5;1mr\x1b[39mx", true, {{.ch = 'r', .fg = 1}, {.ch = 'x'}}},
      {"\x1b[38;5;15;48;5;4mw\x1b[49mx", true, {{.ch = 'w', .fg = 15, .bg = 4}, {.ch = 'x'}}},
      // A background beyond the sixteen shows as reverse video, as without colour.
      {"\x1b[48;5;236ms", true, {{.ch = 's', .reverse = true}}},
      {"\x1b[1;38;5;1;48;5;4mk\x1b[0m ", false, {{.ch = 'k', .bold = true, .reverse = true}, {.ch = ' '}}},
      {"\x1b[38;5;1mr", false, {{.ch = 'r'}}},
      // Both halves of a wide character in its style.
      {"\x1b[48;5;4m\xE4\xB8\xAD", true, {{.ch = 0x4E2D, .bg = 4}, {.ch = 0, .bg = 4}}},
  };
  for (const auto& c : cases) {
    auto cells = PaintCells(c.view, 4, 1, c.colour);
    ASSERT_GE(cells.size(), c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const Cell& got = cells[i];
      EXPECT_EQ(got, c.want[i]) << c.view << " cell " << i << ": ch " << static_cast<unsigned>(got.ch) << " fg "
                                << got.fg << " bg " << got.bg << " bold " << got.bold << " reverse " << got.reverse;
    }
  }
}

}  // namespace
}  // namespace tui
