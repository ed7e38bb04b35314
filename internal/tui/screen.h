// What the dashboard's loop needs from a terminal: drawing a view and the
// next key or size change. Curses drives it on POSIX, the platform's console
// driver on Windows; the loop in terminal.cc is the same for both.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/platform/platform.h"
#include "internal/tui/terminal.h"

namespace tui {

struct ScreenEvent {
  // kHungUp: the terminal's input ended, hung up or failed; reading again
  // would give the same at once, for ever.
  enum class Kind { kNone, kKey, kResize, kHungUp };
  Kind kind = Kind::kNone;
  std::string key;  // kKey: the key's name, as KeyMsg carries it
  int cols = 0, rows = 0;
};

class Screen {
 public:
  virtual ~Screen() = default;
  virtual int Cols() const = 0;
  virtual int Rows() const = 0;
  virtual void Draw(const std::string& view) = 0;
  // Waits a short while (about 30 ms) for input.
  virtual ScreenEvent Next() = 0;
  // Puts the terminal back as it was found; safe to call more than once.
  virtual void Close() = 0;
};

core::Result<std::unique_ptr<Screen>> OpenCursesScreen(const TerminalOptions& opts);
core::Result<std::unique_ptr<Screen>> OpenConsoleTuiScreen(const TerminalOptions& opts);

// The view as virtual-terminal output for a screen of cols x rows: each line
// placed at its row, its styles (SGR sequences) kept (without `colour`, as
// SgrState::Monochrome), other controls and lone combining marks dropped,
// clipped where the next character would pass the width, and the rest of
// the screen cleared. A cluster terminals disagree on (TerminalsAgreeOn)
// is written over blanks in its cells, as PlacedClusterText has it, and the
// cursor placed after them.
std::string PaintFrame(const std::string& view, int cols, int rows, bool colour = true);

// The same frame as the cells of a console drawn cell by cell, row by row:
// the text and its clipping as PaintFrame has them, all marks dropped (a
// cell holds one character), each cell in its style as a screen of sixteen
// colours shows it (without `colour`, bold and reverse alone); the right
// half of a wide character is a cell of its own.
std::vector<platform::ConsoleCell> PaintCells(const std::string& view, int cols, int rows, bool colour = true);

// Why a terminal that cannot move the cursor (`term` its type) is refused.
core::Error NoCursorAddressing(std::string_view term);

}  // namespace tui
