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

StyledText Table::Layout() const {
  const size_t n = headers.size();
  if (n == 0) return {};
  std::vector<int> widths(n, 1);
  for (size_t c = 0; c < n; ++c) {
    widths[c] = std::max(widths[c], headers[c].Width());
    for (const auto& r : rows) {
      if (c < r.size()) widths[c] = std::max(widths[c], r[c].Width());
    }
  }
  if (width > 0) {
    // Each column costs its content, two blanks of padding and one border.
    const int frame = static_cast<int>(n) * 3 + 1;
    const int avail = std::max(static_cast<int>(n), width - frame);
    int total = std::accumulate(widths.begin(), widths.end(), 0);
    while (total > avail) {  // shrink the widest column first
      auto it = std::max_element(widths.begin(), widths.end());
      if (*it <= 1) break;
      --*it;
      --total;
    }
    for (size_t c = 0; total < avail; c = (c + 1) % n) {  // share what is left
      ++widths[c];
      ++total;
    }
  }

  const StyledText bar(MutedStyle, "│");
  std::vector<StyledText> out;
  auto addRow = [&](const std::vector<StyledText>& cells) {
    std::vector<std::vector<StyledText>> parts(n);
    size_t height = 1;
    for (size_t c = 0; c < n; ++c) {
      parts[c] = cellLines(c < cells.size() ? cells[c] : StyledText(), widths[c]);
      height = std::max(height, parts[c].size());
    }
    for (size_t l = 0; l < height; ++l) {
      StyledText line = bar;
      for (size_t c = 0; c < n; ++c) {
        const std::string blank(static_cast<size_t>(widths[c]), ' ');
        line += " ";
        line += l < parts[c].size() ? parts[c][l] : Cell(blank);
        line += " ";
        line += bar;
      }
      out.push_back(line);
    }
  };
  out.push_back(rule(widths, "┌", "┬", "┐"));
  addRow(headers);
  out.push_back(rule(widths, "├", "┼", "┤"));
  for (const auto& r : rows) addRow(r);
  out.push_back(rule(widths, "└", "┴", "┘"));

  StyledText s;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) s += "\n";
    s += out[i];
  }
  return s;
}

}  // namespace cliio
