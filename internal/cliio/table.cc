#include "internal/cliio/table.h"

#include <algorithm>
#include <numeric>

#include "internal/cliio/cliio.h"

namespace cliio {
namespace {

// Lines of `cell` at most `w` columns wide, each padded to exactly `w`.
std::vector<std::string> cellLines(const std::string& cell, int w) {
  std::vector<std::string> out;
  if (cell.find('\n') == std::string::npos && DisplayWidth(cell) <= w) {
    // Fits: keep it as it is (it may carry its own style).
    out.push_back(cell + std::string(static_cast<size_t>(w - DisplayWidth(cell)), ' '));
    return out;
  }
  Style wrap;
  wrap.width = w;
  const std::string text = wrap.Render(cell, false);
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string rule(const std::vector<int>& widths, const char* left, const char* mid, const char* right, bool color) {
  std::string s = left;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (i) s += mid;
    for (int k = 0; k < widths[i] + 2; ++k) s += "─";
  }
  s += right;
  return MutedStyle.Render(s, color);
}

}  // namespace

std::string Table::Render(bool color) const {
  const size_t n = headers.size();
  if (n == 0) return "";
  std::vector<int> widths(n, 1);
  for (size_t c = 0; c < n; ++c) {
    widths[c] = std::max(widths[c], DisplayWidth(headers[c]));
    for (const auto& r : rows) {
      if (c < r.size()) widths[c] = std::max(widths[c], DisplayWidth(r[c]));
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

  const std::string bar = MutedStyle.Render("│", color);
  std::vector<std::string> out;
  auto addRow = [&](const std::vector<std::string>& cells) {
    std::vector<std::vector<std::string>> parts(n);
    size_t height = 1;
    for (size_t c = 0; c < n; ++c) {
      parts[c] = cellLines(c < cells.size() ? cells[c] : std::string(), widths[c]);
      height = std::max(height, parts[c].size());
    }
    for (size_t l = 0; l < height; ++l) {
      std::string line = bar;
      for (size_t c = 0; c < n; ++c) {
        const std::string blank(static_cast<size_t>(widths[c]), ' ');
        line += " " + (l < parts[c].size() ? parts[c][l] : blank) + " " + bar;
      }
      out.push_back(line);
    }
  };
  out.push_back(rule(widths, "┌", "┬", "┐", color));
  addRow(headers);
  out.push_back(rule(widths, "├", "┼", "┤", color));
  for (const auto& r : rows) addRow(r);
  out.push_back(rule(widths, "└", "┴", "┘", color));

  std::string s;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) s += '\n';
    s += out[i];
  }
  return s;
}

}  // namespace cliio
