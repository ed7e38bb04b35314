// The console screen's painting: what reaches a virtual-terminal screen
// for a view, and the cells of a console drawn cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/strconv.h"

#include "internal/tui/screen.h"
#include "internal/tui/terminal.h"
#include "internal/tui/text.h"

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
      // A grapheme cluster is written whole or not at all. One terminals
      // disagree on goes over blanks in its cells, without its joiners, and
      // the cursor is placed after them.
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466!", 9, 1,
       "\x1b[0m\x1b[1;1H\x1b[2K        \x1b[1;1H\U0001F469\U0001F469\U0001F467\U0001F466\x1b[1;9H!\x1b[0m"},
      {"a\U0001F469\u200D\U0001F467", 4, 1, "\x1b[0m\x1b[1;1H\x1b[2Ka\x1b[0m"},
      {"cook\U0001F9D1\u200D\U0001F373x", 9, 1,
       "\x1b[0m\x1b[1;1H\x1b[2Kcook    \x1b[1;5H\U0001F9D1\U0001F373\x1b[1;9Hx\x1b[0m"},
      {"a\u200Db\u200Dc", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2K \x1b[1;1Ha\x1b[1;2H \x1b[1;2Hb\x1b[1;3Hc\x1b[0m"},
      {" \u200Dzz", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2K \x1b[1;1H \x1b[1;2Hzz\x1b[0m"},
      {"\u200Dzz", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2Kzz\x1b[0m"},
      {"\x1b[7mx\u0301\u200D\x1b[0m.", 5, 1, "\x1b[0m\x1b[1;1H\x1b[2K\x1b[7m \x1b[1;1Hx\u0301\x1b[1;2H\x1b[0m.\x1b[0m"},
      // The ones they agree on are written as they are: marks, wide
      // characters, flags, skin tones, keycaps.
      {"\u2764\uFE0F\U0001F44D\U0001F3FD", 9, 1, "\x1b[0m\x1b[1;1H\x1b[2K\u2764\uFE0F\U0001F44D\U0001F3FD\x1b[0m"},
      {"\U0001F1EB\U0001F1F71\uFE0F\u20E3\u4E2D", 9, 1,
       "\x1b[0m\x1b[1;1H\x1b[2K\U0001F1EB\U0001F1F71\uFE0F\u20E3\u4E2D\x1b[0m"},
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

// A terminal reading frames: each cluster of what it is sent between two
// cursor moves takes the cells `cells` gives it, from the cursor on. The
// cells hold the clusters, a wide one's second cell "".
class TerminalModel {
 public:
  using Cells = std::function<int(std::string_view cluster)>;
  TerminalModel(int cols, Cells cells) : cols_(cols), cells_(std::move(cells)), row_(static_cast<size_t>(cols), " ") {}

  // Frames of one row; sequences other than these leave the cells be.
  void Read(std::string_view frame) {
    size_t i = 0;
    while (i < frame.size()) {
      if (frame[i] == '\x1b') {
        size_t j = i + 2;
        while (j < frame.size() && !(frame[j] >= 0x40 && frame[j] <= 0x7E)) ++j;
        const std::string_view params = frame.substr(i + 2, j - i - 2);
        if (frame[j] == 'H') {
          x_ = params.empty() ? 0 : std::stoi(std::string(params.substr(params.find(';') + 1))) - 1;
          joined_ = false;
        }
        if (frame[j] == 'K' || frame[j] == 'J') std::ranges::fill(row_, " ");
        i = j + 1;
        continue;
      }
      const size_t end = ClusterEnd(frame, i);
      Put(frame.substr(i, end - i));
      i = end;
    }
  }
  std::string Row() const {
    std::string out;
    for (const auto& c : row_) out += c;
    return out;
  }

 private:
  void Put(std::string_view cluster) {
    // A joiner left at the end of what came before joins this cluster to
    // the cell before the cursor, as tmux joins the next emoji it is sent.
    if (joined_) {
      joined_ = false;
      if (x_ > 0) {
        row_[static_cast<size_t>(x_ - 1)] += std::string(cluster);
        return;
      }
    }
    joined_ = cluster.ends_with("\u200D");
    const int w = cells_(cluster);
    if (w == 0) {
      if (x_ > 0) row_[static_cast<size_t>(x_ - 1)] += std::string(cluster);
      return;
    }
    for (int k = 0; k < w && x_ + k < cols_; ++k)
      row_[static_cast<size_t>(x_ + k)] = k == 0 ? std::string(cluster) : "";
    x_ = std::min(x_ + w, cols_ - 1);
  }

  int cols_;
  Cells cells_;
  std::vector<std::string> row_;
  int x_ = 0;
  bool joined_ = false;
};

// The cells a cluster takes as the painters count them.
int Counted(std::string_view cluster) { return Width(cluster); }

// Whether terminals disagree on a cluster's cells: one of joined characters
// (by a zero-width joiner, or anything else of no width that is no mark).
bool Disputed(std::string_view cluster) {
  std::vector<ClusterPart> parts;
  ClusterParts(cluster, 0, parts);
  if (parts.size() < 2 || Width(cluster) == 0) return false;
  return std::ranges::any_of(parts, [](const ClusterPart& p) { return p.width == 0 && !IsCombiningMark(p.cp); });
}

// The ways terminals count the clusters that they disagree on; all of them
// count the others as the painters do, and draw what takes no cell with the
// character before it.
const std::vector<std::pair<const char*, TerminalModel::Cells>>& TerminalCounts() {
  static const std::vector<std::pair<const char*, TerminalModel::Cells>> counts = {
      {"as counted", Counted},
      {"one glyph of two cells", [](std::string_view c) { return Disputed(c) ? 2 : Width(c); }},
      {"its first character's cells",
       [](std::string_view c) {
         std::vector<ClusterPart> parts;
         ClusterParts(c, 0, parts);
         return Disputed(c) ? parts[0].width : Width(c);
       }},
      {"a cell for every character",
       [](std::string_view c) {
         if (!Disputed(c)) return Width(c);
         std::vector<ClusterPart> parts;
         ClusterParts(c, 0, parts);
         int w = 0;
         for (const auto& part : parts) w += std::max(part.width, 1);
         return w;
       }},
  };
  return counts;
}

// Names of text terminals agree on and of clusters they do not, each drawn
// between two borders and then replaced by a plain one: however a terminal
// counts the clusters, the border after the name is where the painter put
// it, and the second frame leaves nothing of the first.
TEST(PaintFrameTest, ClustersTerminalsDisagreeOnMoveNoLaterCellAndLeaveNothingBehind) {
  const std::vector<std::string> pieces = {
      "a",
      "Z",
      " ",
      "\u200D",
      "\U0001F468",
      "\U0001F469",
      "\U0001F9D1",
      "\U0001F373",
      "\u0301",
      "\u4E2D",
      "\U0001F1EB\U0001F1F7",
      "\U0001F44D\U0001F3FD",
      "1\uFE0F\u20E3",
      "\u1100\u1161\u11A8",
      "\u0915\u093F",
      "\u2764\uFE0F",
      "\xFF",
      "\x1b[7m",
      "\x1b[0m",
      "\u200C",
  };
  std::vector<std::string> names = {
      "fam\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466ily",
      "a\u200Db\u200Dc",
      "\u200Dzz",
      " \u200Dzz",
      "cook\U0001F9D1\u200D\U0001F373x",
      "\U0001F468\u200D",
      "caf\u00E9 \u4E2D\U0001F1EB\U0001F1F7",
  };
  std::mt19937 rng(20261225);
  for (int n = 0; n < 3000; ++n) {
    std::string name;
    const int len = 1 + static_cast<int>(rng() % 8);
    for (int k = 0; k < len; ++k) name += pieces[rng() % pieces.size()];
    names.push_back(name);
  }
  constexpr int kCols = 40;
  int disputed = 0;
  for (const auto& name : names) {
    const int w = Width(name);
    if (w > 30) continue;
    const std::string line = "|" + name + "\x1b[0m|" + std::string(static_cast<size_t>(30 - w), '.') + "end";
    bool any = false;
    std::vector<ClusterPart> parts;
    for (size_t i = 0; i < name.size();) {
      if (name[i] == '\x1b') {
        i = name.find('m', i) + 1;
        continue;
      }
      const size_t end = ClusterParts(name, i, parts);
      any |= Disputed(std::string_view(name).substr(i, end - i));
      i = end;
    }
    disputed += any;
    for (const auto& [how, cells] : TerminalCounts()) {
      TerminalModel term(kCols, cells);
      term.Read(PaintFrame(line, kCols, 1));
      const std::string row = term.Row();
      EXPECT_TRUE(
          row.ends_with("|" + std::string(static_cast<size_t>(30 - w), '.') + "end" + std::string(kCols - 35, ' ')))
          << how << ": " << ::testing::PrintToString(name) << " drawn " << ::testing::PrintToString(row);
      term.Read(PaintFrame("|plain|", kCols, 1));
      EXPECT_EQ(term.Row(), "|plain|" + std::string(kCols - 7, ' ')) << how << ": " << ::testing::PrintToString(name);
    }
  }
  EXPECT_GT(disputed, 1000);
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
