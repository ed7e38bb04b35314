// Bordered tables: measuring the columns, wrapping the cells, drawing the rules.
#include "internal/cliio/table.h"

#include <algorithm>
#include <numeric>

#include "internal/cliio/cliio.h"

namespace cliio {
namespace {

// Lines of `cell` at most `w` columns wide, each padded to exactly `w`.
std::vector<StyledText> cellLines(const StyledText& cell, int w) {
  std::vector<StyledText> out;
  const std::string plain = cell.Plain();
  if (plain.find('\n') == std::string::npos && DisplayWidth(plain) <= w) {
    // Fits: keep it as it is, with its own style.
    out.push_back(cell + std::string(static_cast<size_t>(w - DisplayWidth(plain)), ' '));
    return out;
  }
  for (const auto& line : WrapToWidth(plain, w)) out.push_back(Table::Cell(core::PadRight(line, w)));
  return out;
}

StyledText rule(const std::vector<int>& widths, const char* left, const char* mid, const char* right) {
  std::string s = left;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i) s += mid;
    for (int k = 0; k < widths[i] + 2; ++k) s += "─";
  }
  s += right;
  return StyledText(MutedStyle, s);
}

}  // namespace

void TableLayout::Measure(const std::vector<StyledText>& row) {
  const size_t n = headers_.size();
  auto take = [&](size_t c, const StyledText& cell) {
    const std::string plain = cell.Plain();
    widths_[c] = std::max(widths_[c], DisplayWidth(plain));
    narrowest_[c] = std::max(narrowest_[c], WidestCharacter(plain));
  };
  if (widths_.empty()) {
    widths_.assign(n, 1);
    narrowest_.assign(n, 1);
    for (size_t c = 0; c < n; ++c) take(c, headers_[c]);
  }
  for (size_t c = 0; c < n && c < row.size(); ++c) take(c, row[c]);
}

void TableLayout::Fix() {
  if (fixed_) return;
  fixed_ = true;
  Measure({});
  const size_t n = headers_.size();
  if (width_ > 0) {
    // Each column costs its content, two blanks of padding and one border.
    const int frame = static_cast<int>(n) * 3 + 1;
    const int avail = std::max(static_cast<int>(n), width_ - frame);
    int total = std::accumulate(widths_.begin(), widths_.end(), 0);
    auto kept = [&](size_t c) { return c < whole_.size() && whole_[c]; };
    // The columns kept whole stay so only where every other column keeps
    // room for its widest character; else all give way alike, so that no
    // column ends up one letter a line beside a half-cut id.
    int need = 0;
    for (size_t c = 0; c < n; ++c) need += kept(c) ? widths_[c] : narrowest_[c];
    const bool keepWhole = need <= avail;
    // Shrink the widest column first, never below its widest character (a
    // narrower cell would draw wider than its column).
    while (total > avail) {
      int widest = -1;
      for (size_t c = 0; c < n; ++c) {
        if (keepWhole && kept(c)) continue;
        if (widths_[c] > narrowest_[c] && (widest < 0 || widths_[c] > widths_[static_cast<size_t>(widest)]))
          widest = static_cast<int>(c);
      }
      if (widest < 0) break;
      --widths_[static_cast<size_t>(widest)];
      --total;
    }
    for (size_t c = 0; total < avail; c = (c + 1) % n) {  // share what is left
      ++widths_[c];
      ++total;
    }
  }
}

StyledText TableLayout::Row(const std::vector<StyledText>& cells) const {
  const size_t n = headers_.size();
  const StyledText bar(MutedStyle, "│");
  std::vector<std::vector<StyledText>> parts(n);
  size_t height = 1;
  for (size_t c = 0; c < n; ++c) {
    parts[c] = cellLines(c < cells.size() ? cells[c] : StyledText(), widths_[c]);
    height = std::max(height, parts[c].size());
  }
  StyledText s;
  for (size_t l = 0; l < height; ++l) {
    if (l) s += "\n";
    StyledText line = bar;
    for (size_t c = 0; c < n; ++c) {
      const std::string blank(static_cast<size_t>(widths_[c]), ' ');
      line += " ";
      line += l < parts[c].size() ? parts[c][l] : Table::Cell(blank);
      line += " ";
      line += bar;
    }
    s += line;
  }
  return s;
}

StyledText TableLayout::Head() {
  Fix();
  StyledText s = rule(widths_, "┌", "┬", "┐");
  s += "\n";
  s += Row(headers_);
  s += "\n";
  s += rule(widths_, "├", "┼", "┤");
  return s;
}

StyledText TableLayout::Bottom() const { return rule(widths_, "└", "┴", "┘"); }

StyledText Table::Layout() const {
  if (headers.empty()) return {};
  TableLayout t(headers, width, whole);
  for (const auto& r : rows) t.Measure(r);
  StyledText s = t.Head();
  for (const auto& r : rows) {
    s += "\n";
    s += t.Row(r);
  }
  s += "\n";
  s += t.Bottom();
  return s;
}

}  // namespace cliio
