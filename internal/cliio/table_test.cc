// Tests of the bordered table's layout at a fixed width.
#include "internal/cliio/table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

}  // namespace
}  // namespace cliio
