// A bordered table: single-line square-cornered border in the muted style,
// a rule under the header row, rules between columns, none between rows.
// Cells are padded by one blank on each side; with a fixed total width the
// columns share it and long cells wrap.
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
  // A header or cell of plain text.
  static StyledText Cell(std::string_view text) { return StyledText() + text; }
  // The table, one line per text line, no trailing newline.
  StyledText Layout() const;
};

}  // namespace cliio
