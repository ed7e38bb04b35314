// Tests of the bordered table's layout at a fixed width.
#include "internal/cliio/table.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>
#include <string>
#include <vector>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/printer.h"

namespace cliio {
namespace {

std::vector<std::string> Lines(const StyledText& text) {
  std::vector<std::string> out;
  const std::string plain = text.Plain();
  for (size_t at = 0;;) {
    const size_t nl = plain.find('\n', at);
    out.push_back(plain.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) return out;
    at = nl + 1;
  }
}

// At every width a column kept whole wraps only once every other column
// is down to one: an id shows on one line wherever the screen has room
// for it, and the table takes the width it is given.
TEST(Table, AColumnKeptWholeWrapsLast) {
  const std::string id = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const std::string name = "a rather long descriptive key name for the team's shared workspace";
  // The id's 36 columns, one for each other column, 3 per column and 1.
  const int room = 36 + 3 + 4 * 3 + 1;
  struct Case {
    std::vector<bool> whole;
    int idColumn;  // where the id is
  } cases[] = {
      {{true, false, false, false}, 0},
      {{false, false, true, false}, 2},
  };
  for (const auto& c : cases) {
    std::vector<StyledText> headers = {Table::Cell("NAME"), Table::Cell("PROVIDER"), Table::Cell("ID"),
                                       Table::Cell("CREATED AT")};
    std::vector<StyledText> row = {Table::Cell(name), Table::Cell("bitbucket_app_password"), Table::Cell(id),
                                   Table::Cell("2025-03-04T05:06:07Z")};
    if (c.idColumn == 0) {
      std::swap(headers[0], headers[2]);
      std::swap(row[0], row[2]);
    }
    for (int width = 17; width <= 140; ++width) {
      SCOPED_TRACE("id in column " + std::to_string(c.idColumn) + ", width " + std::to_string(width));
      Table t{.headers = headers, .rows = {row}, .width = width, .whole = c.whole};
      bool idWhole = false;
      for (const auto& line : Lines(t.Layout())) {
        EXPECT_EQ(DisplayWidth(line), width) << line;
        idWhole = idWhole || line.find(id) != std::string::npos;
      }
      EXPECT_EQ(idWhole, width >= room);
    }
  }
}

// Without a column kept whole the widest gives way first, as before.
TEST(Table, TheWidestColumnGivesWayFirst) {
  Table t{.headers = {Table::Cell("ID"), Table::Cell("NAME")},
          .rows = {{Table::Cell("0123456789"), Table::Cell("abcdefghijklmnopqrst")}},
          .width = 27};
  EXPECT_EQ(t.Layout().Plain(),
            "┌────────────┬────────────┐\n"
            "│ ID         │ NAME       │\n"
            "├────────────┼────────────┤\n"
            "│ 0123456789 │ abcdefghij │\n"
            "│            │ klmnopqrst │\n"
            "└────────────┴────────────┘");
  // Kept whole, the name stays on its line while the id gives way.
  t.whole = {false, true};
  t.width = 30;
  EXPECT_EQ(t.Layout().Plain(),
            "┌─────┬──────────────────────┐\n"
            "│ ID  │ NAME                 │\n"
            "├─────┼──────────────────────┤\n"
            "│ 012 │ abcdefghijklmnopqrst │\n"
            "│ 345 │                      │\n"
            "│ 678 │                      │\n"
            "│ 9   │                      │\n"
            "└─────┴──────────────────────┘");
}

// Where a column kept whole cannot fit beside the others, every column
// gives way alike, as in a table that keeps none whole: no column is left
// one letter a line beside a cut id.
TEST(Table, AColumnThatCannotStayWholeGivesWayAsTheOthersDo) {
  const std::vector<StyledText> headers = {Table::Cell("ID"), Table::Cell("NAME"), Table::Cell("PROVIDER"),
                                           Table::Cell("CREATED AT")};
  const std::vector<StyledText> row = {Table::Cell("0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"),
                                       Table::Cell("work laptop key"), Table::Cell("github_pat"),
                                       Table::Cell("2025-03-04T05:06:07Z")};
  // Below the id's 36 columns, one for each other column and the frame.
  for (int width = 17; width < 36 + 3 + 13; ++width) {
    SCOPED_TRACE(width);
    const Table even{.headers = headers, .rows = {row}, .width = width};
    Table kept = even;
    kept.whole = {true, false, false, false};
    EXPECT_EQ(kept.Layout().Plain(), even.Layout().Plain());
  }
  Table t{.headers = headers, .rows = {row}, .width = 40, .whole = {true, false, false, false}};
  EXPECT_EQ(t.Layout().Plain(),
            "┌────────┬─────────┬─────────┬─────────┐\n"
            "│ ID     │ NAME    │ PROVIDE │ CREATED │\n"
            "│        │         │ R       │ AT      │\n"
            "├────────┼─────────┼─────────┼─────────┤\n"
            "│ 0b0f3c │ work    │ github_ │ 2025-03 │\n"
            "│ 52-6a3 │ laptop  │ pat     │ -04T05: │\n"
            "│ e-4c6b │ key     │         │ 06:07Z  │\n"
            "│ -9d55- │         │         │         │\n"
            "│ 2f1f7f │         │         │         │\n"
            "│ 1e8a01 │         │         │         │\n"
            "└────────┴─────────┴─────────┴─────────┘");
}

// A column is never narrower than its widest character: a character of two
// columns in a column of one would push the row past the table's width.
TEST(Table, NoLineIsWiderThanTheTable) {
  const std::string id = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
  const std::vector<StyledText> headers = {Table::Cell("ID"), Table::Cell("NAME"), Table::Cell("PROVIDER"),
                                           Table::Cell("CREATED AT")};
  const std::vector<std::vector<StyledText>> rows = {
      {Table::Cell(id), Table::Cell("团队钥匙 for the team"), Table::Cell("github_pat"), Table::Cell("-")},
      {Table::Cell("k3"), Table::Cell("团"), Table::Cell("g"), Table::Cell("-")},
      {Table::Cell("k4"), Table::Cell("ok"), Table::Cell("🔑🔑 key"), Table::Cell("2025-03-04T05:06:07Z")},
  };
  // From two columns for each of the four columns and the frame.
  for (const auto& whole : {std::vector<bool>{}, std::vector<bool>{true, false, false, false}}) {
    for (int width = 4 * 2 + 13; width <= 140; ++width) {
      SCOPED_TRACE("kept whole: " + std::to_string(whole.size()) + ", width " + std::to_string(width));
      Table t{.headers = headers, .rows = rows, .width = width, .whole = whole};
      bool idWhole = false;
      for (const auto& line : Lines(t.Layout())) {
        EXPECT_EQ(DisplayWidth(line), width) << line;
        idWhole = idWhole || line.find(id) != std::string::npos;
      }
      // Beside the id: a name and a provider of two columns at least.
      if (!whole.empty()) {
        EXPECT_EQ(idWhole, width >= 36 + 2 + 2 + 1 + 13);
      }
    }
  }
}

// The lines of a one-column table's single cell, laid out `cols` columns
// wide, without their padding.
std::vector<std::string> CellLines(const std::string& cell, int cols) {
  const Table t{.headers = {Table::Cell("N")}, .rows = {{Table::Cell(cell)}}, .width = cols + 4};
  std::vector<std::string> out;
  const auto lines = Lines(t.Layout());
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    std::string l = lines[i].substr(std::string("│ ").size());
    l.resize(l.size() - std::string(" │").size());
    while (!l.empty() && l.back() == ' ') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// What a reader sees as one character stays on one line: the line ends
// before a family joined by zero-width joiners, a flag's two halves, a
// skin tone, a spacing mark or a syllable's jamo rather than inside them;
// keycaps and combining marks stay with their base as they did. A cluster
// wider than the column is cut between its code points, as a character
// wider than it is put on a line of its own.
TEST(Table, AWrapNeverCutsAGraphemeCluster) {
  const std::string family = "👨‍👩‍👧‍👦";  // 8 columns as counted
  struct Case {
    const char* name;
    std::string cell;
    int cols;
    std::vector<std::string> want;
  } cases[] = {
      {"a family", "family" + family + "x", 10, {"family", family + "x"}},
      {"flags", "flags🇯🇵🇺🇸🇩🇪", 8, {"flags🇯🇵", "🇺🇸🇩🇪"}},
      {"skin tones", "ok👍🏽👍🏽", 4, {"ok", "👍🏽", "👍🏽"}},
      {"keycaps", "1️⃣2️⃣3️⃣#️⃣", 3, {"1️⃣2️⃣3️⃣", "#️⃣"}},
      {"combining marks", "cafe\u0301s nai\u0308ve", 4, {"cafe\u0301", "s", "nai\u0308v", "e"}},
      {"a spacing mark", "abกำ", 3, {"ab", "กำ"}},
      {"a syllable of jamo", "a\u1100\u1161\u11a8", 4, {"a", "\u1100\u1161\u11a8"}},
      {"a family wider than the column", family, 5, {"👨‍👩‍", "👧‍👦"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CellLines(c.cell, c.cols), c.want);
  }
}

// The byte offsets of `s` where a grapheme cluster starts, and its end.
std::vector<size_t> ClusterStarts(const std::string& s) {
  std::vector<size_t> at;
  utf8proc_int32_t prev = -1, state = 0;
  for (size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = -1;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                    static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (i == 0 || utf8proc_grapheme_break_stateful(prev, cp, &state)) at.push_back(i);
    prev = cp;
    i += static_cast<size_t>(n);
  }
  at.push_back(s.size());
  return at;
}

// Generated rows of words made of clusters of every kind, at every width
// from the narrowest that holds each column's widest cluster: every line
// takes the table's width and every cell's lines are its words in order,
// each break between two clusters.
TEST(Table, GeneratedClustersAreNeverCut) {
  const std::vector<std::string> pieces = {"a",
                                           "k",
                                           "Z",
                                           "7",
                                           "-",
                                           "团",
                                           "語",
                                           "👨‍👩‍👧‍👦",
                                           "👩‍💻",
                                           "🏳️‍🌈",
                                           "🇯🇵",
                                           "🇺🇸",
                                           "👍🏽",
                                           "1️⃣",
                                           "#️⃣",
                                           "é",
                                           "ñ",
                                           "กำ",
                                           "\u1100\u1161\u11a8",
                                           "\u0915\u093f",
                                           "🔑",
                                           "x\u20e3"};
  std::mt19937 rng(20261225);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  int checked = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const size_t ncols = 2 + pick(3);
    std::vector<StyledText> headers;
    for (size_t c = 0; c < ncols; ++c) headers.push_back(Table::Cell(std::string(1, static_cast<char>('A' + c))));
    std::vector<std::vector<std::string>> rows(1 + pick(4));
    for (auto& r : rows)
      for (size_t c = 0; c < ncols; ++c) {
        std::string cell;
        for (size_t w = 0, words = 1 + pick(4); w < words; ++w) {
          if (w) cell += ' ';
          for (size_t k = 0, len = 1 + pick(9); k < len; ++k) cell += pieces[pick(pieces.size())];
        }
        r.push_back(cell);
      }
    std::vector<int> widest(ncols, 1);
    for (const auto& r : rows)
      for (size_t c = 0; c < ncols; ++c) {
        const auto at = ClusterStarts(r[c]);
        for (size_t k = 0; k + 1 < at.size(); ++k)
          widest[c] = std::max(widest[c], DisplayWidth(r[c].substr(at[k], at[k + 1] - at[k])));
      }
    int least = static_cast<int>(ncols) * 3 + 1;
    for (int w : widest) least += w;
    const int width = least + static_cast<int>(pick(static_cast<size_t>(std::max(1, 110 - least))));
    SCOPED_TRACE("trial " + std::to_string(trial) + ", width " + std::to_string(width));
    TableLayout layout(headers, width, {pick(2) == 0});
    std::vector<std::vector<StyledText>> cells;
    for (const auto& r : rows) {
      cells.emplace_back();
      for (const auto& c : r) cells.back().push_back(Table::Cell(c));
      layout.Measure(cells.back());
    }
    for (const auto& line : Lines(layout.Head())) EXPECT_EQ(DisplayWidth(line), width) << line;
    for (size_t ri = 0; ri < rows.size(); ++ri) {
      std::vector<std::string> shown(ncols);  // each cell's lines, joined by a blank
      for (const auto& line : Lines(layout.Row(cells[ri]))) {
        EXPECT_EQ(DisplayWidth(line), width) << line;
        size_t c = 0;
        for (size_t at = line.find("│ "); at != std::string::npos && c < ncols; ++c) {
          at += std::string("│ ").size();
          const size_t end = line.find(" │", at);
          ASSERT_NE(end, std::string::npos) << line;
          std::string part = line.substr(at, end - at);
          while (!part.empty() && part.back() == ' ') part.pop_back();
          if (!part.empty()) shown[c] += (shown[c].empty() ? "" : "\x01") + part;
          at = end + 1;
        }
      }
      for (size_t c = 0; c < ncols; ++c) {
        // Every break is a blank the wrap took or falls between clusters.
        const std::string& cell = rows[ri][c];
        const auto starts = ClusterStarts(cell);
        std::string rebuilt;
        for (char ch : shown[c]) {
          if (ch != '\x01') {
            rebuilt += ch;
            continue;
          }
          if (rebuilt.size() < cell.size() && cell[rebuilt.size()] == ' ') {
            rebuilt += ' ';
            continue;
          }
          EXPECT_TRUE(std::binary_search(starts.begin(), starts.end(), rebuilt.size()))
              << "cut inside a cluster at byte " << rebuilt.size() << " of " << cell;
        }
        EXPECT_EQ(rebuilt, cell);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 1000);
}

// On a terminal a tab in a cell is shown as \t, as the other controls are
// shown escaped: it would move the cursor past the cell's border to a stop
// the table cannot know. A pipe gets the cell's text as it is.
TEST(Table, ATabInACellIsShownEscapedOnATerminal) {
  for (bool terminal : {true, false}) {
    SCOPED_TRACE(terminal ? "terminal" : "pipe");
    testing::Buffers io(std::nullopt, terminal);
    Printer p(io, false);
    const std::vector<StyledText> headers = {Table::Cell("ID"), Table::Cell("NAME")};
    const std::vector<StyledText> row = {Table::Cell("k1"), Table::Cell("tab\there")};
    ASSERT_TRUE(p.PrintTableRows(headers, 30, [&](const Printer::TableRowSink& sink) {
      sink(row);
      return core::Ok();
    }));
    const std::string shown = terminal ? "tab\\there" : "tab\there";
    EXPECT_NE(io.out.find("│ " + shown + " "), std::string::npos) << io.out;
    if (terminal) {
      EXPECT_EQ(io.out.find('\t'), std::string::npos) << io.out;
      for (const auto& line : Lines(Table::Cell(io.out.substr(0, io.out.size() - 1))))
        EXPECT_EQ(DisplayWidth(line), 30) << line;
    }
  }
}

}  // namespace
}  // namespace cliio
