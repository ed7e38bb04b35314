// Bordered tables: measuring the columns, wrapping the cells, drawing the rules.
#include "internal/cliio/table.h"

#include <utf8proc.h>

#include <algorithm>
#include <numeric>
#include <string_view>

#include "internal/cliio/cliio.h"

namespace cliio {
namespace {

// What a line of a cell is made of: a grapheme cluster (what a reader sees
// as one character: a family joined by zero-width joiners, a flag's two
// halves, a letter and its marks) and the columns the program counts for
// it. A blank always stands alone, as the wrap breaks at it; so does a
// byte that is not UTF-8.
struct Piece {
  std::string_view text;
  int cols;
  bool blank;
};

// The code point at `i` and its length: a byte that is not UTF-8 is one
// of its own (-1), one column wide as DisplayWidth counts it.
std::size_t codePoint(std::string_view s, std::size_t i, utf8proc_int32_t* cp) {
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                  static_cast<utf8proc_ssize_t>(s.size() - i), cp);
  if (n > 0) return static_cast<std::size_t>(n);
  *cp = -1;
  return 1;
}

int columns(utf8proc_int32_t cp) {
  if (cp < 0) return 1;
  const int w = utf8proc_charwidth(cp);
  return w < 0 ? 0 : w;
}

template <class F>
void eachPiece(std::string_view s, F&& emit) {
  std::size_t start = 0;
  int cols = 0;
  utf8proc_int32_t prev = -1;
  utf8proc_int32_t state = 0;
  for (std::size_t i = 0; i < s.size();) {
    utf8proc_int32_t cp = -1;
    const std::size_t n = codePoint(s, i, &cp);
    bool cut = i == 0 || prev < 0 || cp < 0 || prev == ' ' || cp == ' ';
    // The state must see every pair in turn (a flag pairs its halves by
    // counting them).
    if (i > 0 && prev >= 0 && cp >= 0) cut = utf8proc_grapheme_break_stateful(prev, cp, &state) || cut;
    if (cut) {
      if (i > 0) emit(Piece{s.substr(start, i - start), cols, prev == ' '});
      start = i;
      cols = 0;
      state = 0;
    }
    cols += columns(cp);
    prev = cp;
    i += n;
  }
  if (start < s.size()) emit(Piece{s.substr(start), cols, prev == ' '});
}

// The columns of the widest cluster of `text` (at least 1).
int widestCluster(std::string_view text) {
  int widest = 1;
  eachPiece(text, [&](const Piece& p) { widest = std::max(widest, p.cols); });
  return widest;
}

// `text` broken into lines of at most `width` columns, at blanks where
// possible, as WrapToWidth breaks it, but a word too long for a line is cut
// between clusters, never inside one. A cluster wider than `width` (a table
// too narrow for its widest) is cut between its code points instead.
std::vector<std::string> wrapClusters(std::string_view text, int width) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string line;
    int cols = 0;
    // Leading blanks of a paragraph are its indentation, kept on its first
    // line when they fit.
    const std::size_t lead = para.find_first_not_of(' ');
    if (lead != std::string_view::npos && lead > 0 && static_cast<int>(lead) < width) {
      line.assign(lead, ' ');
      cols = static_cast<int>(lead);
      para.remove_prefix(lead);
    }
    bool hasWord = false;
    std::vector<Piece> word;
    int wordCols = 0;
    auto flushWord = [&] {
      if (word.empty()) return;
      if (hasWord && cols + 1 + wordCols > width) {
        lines.push_back(line);
        line.clear();
        cols = 0;
        hasWord = false;
      }
      if (hasWord) {
        line += ' ';
        ++cols;
      }
      hasWord = true;
      std::size_t at = 0;
      while (wordCols > width) {  // a word longer than the line is cut
        std::string head;
        int c = 0;
        while (at < word.size() && c + word[at].cols <= width - cols) {
          head += word[at].text;
          c += word[at].cols;
          ++at;
        }
        if (head.empty() && cols == 0) {  // one piece wider than the line
          head = std::string(word[at].text);
          c = word[at].cols;
          ++at;
        }
        lines.push_back(line + head);
        line.clear();
        cols = 0;
        wordCols -= c;
      }
      for (; at < word.size(); ++at) line += word[at].text;
      cols += wordCols;
      word.clear();
      wordCols = 0;
    };
    eachPiece(para, [&](const Piece& p) {
      if (p.blank) {
        flushWord();
        return;
      }
      if (p.cols <= width) {
        word.push_back(p);
        wordCols += p.cols;
        return;
      }
      // Wider than any line: its code points are the pieces.
      for (std::size_t i = 0; i < p.text.size();) {
        utf8proc_int32_t cp = -1;
        const std::size_t n = codePoint(p.text, i, &cp);
        word.push_back(Piece{p.text.substr(i, n), columns(cp), false});
        wordCols += columns(cp);
        i += n;
      }
    });
    flushWord();
    lines.push_back(line);
    if (nl == std::string_view::npos) return lines;
    start = nl + 1;
  }
}

// Lines of `cell` at most `w` columns wide, each padded to exactly `w`.
std::vector<StyledText> cellLines(const StyledText& cell, int w) {
  std::vector<StyledText> out;
  const std::string plain = cell.Plain();
  if (plain.find('\n') == std::string::npos && DisplayWidth(plain) <= w) {
    // Fits: keep it as it is, with its own style.
    out.push_back(cell + std::string(static_cast<size_t>(w - DisplayWidth(plain)), ' '));
    return out;
  }
  for (const auto& line : wrapClusters(plain, w)) out.push_back(Table::Cell(core::PadRight(line, w)));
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
    cluster_[c] = std::max(cluster_[c], widestCluster(plain));
  };
  if (widths_.empty()) {
    widths_.assign(n, 1);
    narrowest_.assign(n, 1);
    cluster_.assign(n, 1);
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
    // A column keeps room for its widest cluster, so that no wrap cuts
    // one, wherever all of them fit side by side; else for its widest
    // character.
    if (std::accumulate(cluster_.begin(), cluster_.end(), 0) <= avail) narrowest_ = cluster_;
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
    // Share what is left, unless the table is only as wide as its content.
    for (size_t c = 0; fill_ && total < avail; c = (c + 1) % n) {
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
  TableLayout t(headers, width, whole, fill);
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
