// The dashboard on a screen driven by virtual-terminal sequences through the
// platform's console driver (the Windows console, where there is no curses).
#include <algorithm>
#include <chrono>
#include <string_view>
#include <vector>

#include <utf8proc.h>

#include "internal/platform/platform.h"
#include "internal/tui/screen.h"
#include "internal/tui/terminal.h"

namespace tui {
namespace {

class ConsoleTuiScreen final : public Screen {
 public:
  ConsoleTuiScreen(std::unique_ptr<platform::ConsoleScreen> console, bool colour)
      : console_(std::move(console)), size_(console_->Size()), colour_(colour) {}
  ~ConsoleTuiScreen() override { Close(); }

  int Cols() const override { return size_.cols; }
  int Rows() const override { return size_.rows; }

  void Draw(const std::string& view) override {
    if (!console_) return;
    if (console_->DrawsCells()) {
      console_->DrawCells(PaintCells(view, size_.cols, size_.rows, colour_), size_.cols);
    } else {
      console_->Write(PaintFrame(view, size_.cols, size_.rows, colour_));
    }
  }

  ScreenEvent Next() override {
    if (!console_) return {};
    platform::ConsoleEvent e = console_->Next(std::chrono::milliseconds(30));
    switch (e.kind) {
      case platform::ConsoleEvent::Kind::kResize:
        size_ = e.size;
        return {.kind = ScreenEvent::Kind::kResize, .cols = size_.cols, .rows = size_.rows};
      case platform::ConsoleEvent::Kind::kKey: {
        std::string name = e.key.empty() ? CharKeyName(e.ch) : e.key;
        if (name.empty()) return {};
        return {.kind = ScreenEvent::Kind::kKey, .key = std::move(name)};
      }
      // A console whose input is closed or fails is gone, as a hang-up.
      case platform::ConsoleEvent::Kind::kFailed: return {.kind = ScreenEvent::Kind::kHungUp};
      default: return {};
    }
  }

  void Close() override {
    if (!console_) return;
    console_->Close();
    console_.reset();
  }

 private:
  std::unique_ptr<platform::ConsoleScreen> console_;
  platform::TermSize size_;
  bool colour_;
};

// The SGR sequence that starts at s[i] ("\x1b[...m"), kept as it is or,
// without colour, as its monochrome equivalent; other control sequences are
// skipped. Returns the index after it.
size_t TakeEscape(std::string_view s, size_t i, bool colour, SgrState* sgr, std::string* out) {
  size_t j = i + 2;
  while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
  if (j < s.size() && s[j] == 'm') {
    if (colour) {
      out->append(s.substr(i, j - i + 1));
    } else {
      sgr->Apply(s.substr(i + 2, j - i - 2));
      out->append(sgr->Monochrome());
    }
  }
  return j + 1;
}

// The cursor at row `y`, column `x` (from 0).
std::string MoveTo(int y, int x) { return "\x1b[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H"; }

void PaintLine(std::string_view s, int y, int cols, bool colour, std::string* out) {
  SgrState sgr;
  std::vector<ClusterPart> parts;
  int x = 0;
  int marks = -1;  // of the last character drawn; -1 before the first
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      if (x >= cols) break;  // only marks of the last character may follow
      i = TakeEscape(s, i, colour, &sgr, out);
      continue;
    }
    // A grapheme cluster is written whole or not at all, the characters of
    // no width in it (marks, joiners) after the character before them.
    i = ClusterParts(s, i, parts);
    int w = 0;
    for (const auto& part : parts) w += part.width;
    if (x + w > cols) break;
    if (w > 0 && !TerminalsAgreeOn(parts)) {
      // Its cells are cleared in its style and it is written at their
      // start; the next character goes after them wherever the terminal
      // left the cursor.
      out->append(static_cast<size_t>(w), ' ');
      *out += MoveTo(y, x);
      *out += PlacedClusterText(parts);
      x += w;
      *out += MoveTo(y, x);
      marks = -1;
      continue;
    }
    for (const auto& part : parts) {
      // Controls and other characters of no width alone are not written;
      // marks after a style change still go with the character before.
      if (w == 0 && !IsCombiningMark(part.cp)) continue;
      if (part.width == 0) {
        if (marks >= 0 && marks < kMaxMarksPerCell) {
          out->append(part.bytes);
          ++marks;
        }
        continue;
      }
      out->append(part.bytes);
      x += part.width;
      marks = 0;
    }
  }
}

}  // namespace

std::string PaintFrame(const std::string& view, int cols, int rows, bool colour) {
  std::string out = "\x1b[0m";
  int y = 0;
  size_t start = 0;
  while (y < rows && start <= view.size()) {
    size_t nl = view.find('\n', start);
    std::string_view line(view.data() + start, (nl == std::string::npos ? view.size() : nl) - start);
    // Cleared before it is written, so a character in the last column stays.
    out += "\x1b[" + std::to_string(y + 1) + ";1H\x1b[2K";
    PaintLine(line, y, cols, colour, &out);
    out += "\x1b[0m";
    ++y;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  if (y < rows) out += "\x1b[" + std::to_string(y + 1) + ";1H\x1b[J";
  return out;
}

std::vector<platform::ConsoleCell> PaintCells(const std::string& view, int cols, int rows, bool colour) {
  cols = std::max(cols, 0);
  rows = std::max(rows, 0);
  std::vector<platform::ConsoleCell> cells(static_cast<size_t>(cols) * static_cast<size_t>(rows));
  std::vector<ClusterPart> parts;
  size_t start = 0;
  for (int y = 0; y < rows && start <= view.size(); ++y) {
    size_t nl = view.find('\n', start);
    std::string_view s(view.data() + start, (nl == std::string::npos ? view.size() : nl) - start);
    platform::ConsoleCell* row = cells.data() + static_cast<size_t>(y) * static_cast<size_t>(cols);
    SgrState sgr;
    WalkPaintedLine(s, cols, sgr, parts, [&](const std::vector<ClusterPart>& cluster, int, int x) {
      const CellLook look = LookOf(sgr, colour ? 16 : 0);
      const platform::ConsoleCell styled{.fg = look.fg, .bg = look.bg, .bold = look.bold, .reverse = look.reverse};
      for (const auto& part : cluster) {
        if (part.width == 0) continue;
        row[x] = styled;
        row[x].ch = part.cp;
        for (int k = 1; k < part.width; ++k) {
          row[x + k] = styled;
          row[x + k].ch = 0;
        }
        x += part.width;
      }
    });
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return cells;
}

core::Result<std::unique_ptr<Screen>> OpenConsoleTuiScreen(const TerminalOptions& opts) {
  auto console = platform::OpenConsoleScreen();
  if (!console) return core::Fail(console.error());
  return std::unique_ptr<Screen>(new ConsoleTuiScreen(std::move(*console), opts.colour));
}

}  // namespace tui
