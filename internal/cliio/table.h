// A bordered table: single-line square-cornered border in the muted style,
// a rule under the header row, rules between columns, none between rows.
// Cells are padded by one blank on each side; with a fixed total width the
// columns share it and long cells wrap: the widest column gives way first,
// none below its widest grapheme cluster (its widest character where the
// clusters cannot all fit), and no wrap cuts a cluster that fits its
// column; a column kept whole gives way only where the others cannot all
// fit beside it, and then as every column does.
#pragma once

#include <string>
#include <vector>

#include "internal/cliio/cliio.h"

namespace cliio {

// Printed with Printer::PrintTable, which escapes the cells' text.
struct Table {
  std::vector<StyledText> headers;
  std::vector<std::vector<StyledText>> rows;
  int width = 0;  // total width in columns; 0: as wide as the content
  // Whether a table narrower than `width` widens to it; if not, `width`
  // is only the most it takes.
  bool fill = true;
  // The columns (by position) whose cells stay whole wherever the others
  // fit beside them: values a user copies, such as ids.
  std::vector<bool> whole;
  // A header or cell of plain text.
  static StyledText Cell(std::string_view text) { return StyledText() + text; }
  // The table, one line per text line, no trailing newline.
  StyledText Layout() const;
};

// A table laid out as its rows come (a list read one record at a time):
// every row is measured first, then each is laid out on its own; the lines
// are those Table::Layout gives for the same rows.
class TableLayout {
 public:
  TableLayout(std::vector<StyledText> headers, int width, std::vector<bool> whole = {}, bool fill = true)
      : headers_(std::move(headers)), width_(width), whole_(std::move(whole)), fill_(fill) {}
  void Measure(const std::vector<StyledText>& row);
  // Once every row was measured: the top rule, the header row and the rule
  // under it.
  StyledText Head();
  // One row's lines (more than one where a cell wraps).
  StyledText Row(const std::vector<StyledText>& cells) const;
  StyledText Bottom() const;
  bool empty() const { return headers_.empty(); }

 private:
  void Fix();
  std::vector<StyledText> headers_;
  int width_;
  std::vector<bool> whole_;
  bool fill_;
  std::vector<int> widths_;
  std::vector<int> narrowest_;  // each column's widest character
  std::vector<int> cluster_;    // and its widest grapheme cluster
  bool fixed_ = false;
};

}  // namespace cliio
