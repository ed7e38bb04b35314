// A bordered table: single-line square-cornered border in the muted style,
// a rule under the header row, rules between columns, none between rows.
// Cells are padded by one blank on each side; with a fixed total width the
// columns share it and long cells wrap.
#pragma once

#include <string>
#include <vector>

namespace cliio {

struct Table {
  std::vector<std::string> headers;
  std::vector<std::vector<std::string>> rows;
  int width = 0;  // total width in columns; 0: as wide as the content
  // The rendered table, one line per text line, no trailing newline.
  std::string Render(bool color) const;
};

}  // namespace cliio
