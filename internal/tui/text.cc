#include "internal/tui/text.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>

#include "internal/core/masking/masking.h"
#include "internal/corvane/errors.h"

namespace tui {
namespace {

// Length of an escape sequence starting at s[i] ('\x1b'), 0 when none.
size_t EscapeLength(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '\x1b' || s[i + 1] != '[') return 0;
  size_t j = i + 2;
  while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7E)) ++j;
  return j < s.size() ? j + 1 - i : s.size() - i;
}

// Decodes one character at s[i]; invalid bytes come back as U+FFFD, one byte long.
size_t NextChar(std::string_view s, size_t i, utf8proc_int32_t* cp) {
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                            static_cast<utf8proc_ssize_t>(s.size() - i), cp);
  if (n <= 0) {
    *cp = 0xFFFD;
    return 1;
  }
  return static_cast<size_t>(n);
}

int CharWidth(utf8proc_int32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
  int w = utf8proc_charwidth(cp);
  return w < 0 ? 0 : w;
}

void AppendChar(std::string& out, utf8proc_int32_t cp) {
  utf8proc_uint8_t buf[4];
  auto n = utf8proc_encode_char(cp, buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

std::atomic<std::uint64_t> cleanings{0};

std::string CleanImpl(std::string_view raw, bool keepNewlines, bool mask = true) {
  cleanings.fetch_add(1, std::memory_order_relaxed);
  // Masked whole, before anything is dropped or cut: a cut between a
  // password and its "@", or through a known secret, would hide it from
  // the masking and show it.
  const std::string masked = mask ? core::MaskShown(raw) : std::string(raw);
  std::string_view s = masked;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    utf8proc_int32_t cp;
    size_t n = NextChar(s, i, &cp);
    i += n;
    if (cp == '\n') {
      out += keepNewlines ? '\n' : ' ';
    } else if (cp == '\t') {
      out += ' ';
    } else if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0x2028 || cp == 0x2029) {
      // dropped: escape sequences and other controls would steer the terminal
    } else {
      AppendChar(out, cp);
    }
  }
  // A control inside a secret (a URL password holding a CR) can keep the
  // first reading from seeing it whole: what the screen shows is read again.
  if (mask && out != masked) return core::MaskShown(out);
  return out;
}

// A line with the address of a failed request ("Get \"http://...\": timed
// out") moved after the cause, where a cut takes it rather than the cause.
std::string CauseFirst(std::string clean) {
  std::string_view text = clean;
  const size_t open = text.find(" \"http");
  if (open == std::string_view::npos) return clean;
  const size_t close = text.find("\": ", open + 2);
  if (close == std::string_view::npos) return clean;
  // The operation is the word before the address.
  const size_t space = open == 0 ? std::string_view::npos : text.rfind(' ', open - 1);
  const size_t op = space == std::string_view::npos ? 0 : space + 1;
  return std::string(text.substr(0, op)) + std::string(text.substr(close + 3)) + " (" +
         std::string(text.substr(op, open - op)) + " " + std::string(text.substr(open + 2, close - open - 2)) + ")";
}

}  // namespace

size_t ClusterEnd(std::string_view s, size_t i) {
  // ASCII before ASCII (most text) stands alone, but for CR LF.
  const auto ascii = [&](size_t k) { return k >= s.size() || static_cast<unsigned char>(s[k]) < 0x80; };
  if (ascii(i) && ascii(i + 1) && !(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) return i + 1;
  utf8proc_int32_t prev;
  size_t j = i + NextChar(s, i, &prev);
  // Nothing joins an ASCII character to the one before it, but after a
  // prefix (as the Arabic number sign).
  if (ascii(j) && utf8proc_get_property(prev)->boundclass != UTF8PROC_BOUNDCLASS_PREPEND) return j;
  utf8proc_int32_t state = 0;
  while (j < s.size() && s[j] != '\x1b') {
    utf8proc_int32_t cp;
    const size_t n = NextChar(s, j, &cp);
    // An invalid byte (read as U+FFFD) joins nothing.
    if (n == 1 && static_cast<unsigned char>(s[j]) >= 0x80) break;
    if (utf8proc_grapheme_break_stateful(prev, cp, &state)) break;
    prev = cp;
    j += n;
  }
  return j;
}

std::string CutToWidth(std::string_view s, int width) {
  std::string out;
  int w = 0;
  size_t i = 0;
  bool styled = false;
  while (i < s.size()) {
    if (size_t e = EscapeLength(s, i)) {
      out.append(s.substr(i, e));
      styled = true;
      i += e;
      continue;
    }
    // A cluster whole or not at all: a cut between joined emoji would show
    // the ones before it alone.
    const size_t end = ClusterEnd(s, i);
    int cw = 0;
    for (size_t k = i; k < end;) {
      utf8proc_int32_t cp;
      k += NextChar(s, k, &cp);
      cw += CharWidth(cp);
    }
    if (w + cw > width) {
      if (styled) out += "\x1b[0m";
      return out;
    }
    out.append(s.substr(i, end - i));
    w += cw;
    i = end;
  }
  return out;
}

std::string CutMarked(std::string_view s, int width) {
  if (Width(s) <= width) return std::string(s);
  if (width < 1) return {};
  return CutToWidth(s, width - 1) + "…";
}

std::string Truncate(std::string_view s, int maxLen) {
  if (maxLen < 4) maxLen = 4;
  if (Width(s) <= maxLen) return std::string(s);
  return CutToWidth(s, maxLen - 3) + "...";
}

std::string Clean(std::string_view s) { return CleanImpl(s, true); }
std::string CleanLine(std::string_view s) { return CleanImpl(s, false); }
std::uint64_t Cleanings() { return cleanings.load(std::memory_order_relaxed); }

std::vector<std::string> SplitLines(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = s.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(s.substr(start));
      return lines;
    }
    lines.emplace_back(s.substr(start, nl - start));
    start = nl + 1;
  }
}

std::string JoinVertical(const std::vector<std::string>& blocks) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += '\n';
    out += blocks[i];
  }
  return out;
}

std::string JoinHorizontal(const std::vector<std::string>& blocks) {
  std::vector<std::vector<std::string>> cols;
  std::vector<int> widths;
  size_t rows = 0;
  for (const auto& b : blocks) {
    cols.push_back(SplitLines(b));
    int w = 0;
    for (const auto& l : cols.back()) w = std::max(w, Width(l));
    widths.push_back(w);
    rows = std::max(rows, cols.back().size());
  }
  std::string out;
  for (size_t r = 0; r < rows; ++r) {
    if (r > 0) out += '\n';
    for (size_t c = 0; c < cols.size(); ++c) {
      std::string_view line = r < cols[c].size() ? std::string_view(cols[c][r]) : std::string_view();
      // The last block needs no padding on the right.
      out += c + 1 < cols.size() ? PadRight(line, widths[c]) : std::string(line);
    }
  }
  return out;
}

std::string PlaceCenter(int width, int height, std::string_view block) {
  auto lines = SplitLines(block);
  int bw = 0;
  for (const auto& l : lines) bw = std::max(bw, Width(l));
  int bh = static_cast<int>(lines.size());
  int left = std::max(0, (width - bw) / 2);
  int top = std::max(0, (height - bh) / 2);
  std::vector<std::string> out;
  std::string blank(static_cast<size_t>(std::max(width, 0)), ' ');
  for (int r = 0; r < top; ++r) out.push_back(blank);
  for (const auto& l : lines) {
    out.push_back(PadRight(std::string(static_cast<size_t>(left), ' ') + l, width));
  }
  while (static_cast<int>(out.size()) < height) out.push_back(blank);
  return JoinVertical(out);
}

std::string Wrap(std::string_view s, int width) {
  if (width <= 0) return std::string(s);
  std::string out;
  int lineWidth = 0;
  bool lineEmpty = true;
  size_t i = 0;
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
  while (i < s.size()) {
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i >= s.size()) break;
    size_t j = i;
    while (j < s.size() && !isSpace(s[j])) ++j;
    std::string_view word = s.substr(i, j - i);
    int ww = Width(word);
    if (lineEmpty) {
      out += word;
      lineWidth = ww;
      lineEmpty = false;
    } else if (lineWidth + 1 + ww > width) {
      out += '\n';
      out += word;
      lineWidth = ww;
    } else {
      out += ' ';
      out += word;
      lineWidth += 1 + ww;
    }
    i = j;
  }
  return out;
}

std::string WrapCells(std::string_view s, int width) {
  std::string wrapped = Wrap(s, width);
  if (width <= 0) return wrapped;
  std::string out;
  for (const auto& line : SplitLines(wrapped)) {
    std::string_view rest = line;
    do {
      std::string piece = CutToWidth(rest, width);
      // A character wider than the whole line still takes one.
      if (piece.empty()) {
        utf8proc_int32_t cp;
        piece = std::string(rest.substr(0, NextChar(rest, 0, &cp)));
      }
      if (!out.empty()) out += '\n';
      out += piece;
      rest.remove_prefix(std::min(piece.size(), rest.size()));
    } while (!rest.empty());
  }
  return out;
}

std::string ErrorLine(std::string_view raw) {
  // Cleaned (and masked) whole first: moving its parts must not split what
  // the masking looks for.
  return CauseFirst(CleanLine(raw));
}

namespace {

// Each part made drawable as it is, then masked by its kind as the printer
// masks an error line: the program's words are not read as a service's.
std::string DrawnParts(const core::Error& err) {
  core::ErrorParts parts = corvane::HumanizeError(err);
  for (auto& p : parts) {
    std::string drawn = CleanImpl(p.text(), false, false);
    p = p.service() ? core::ErrorPart(core::ServiceText(std::move(drawn))) : core::ErrorPart(std::move(drawn));
  }
  return core::MaskErrorParts(parts, 2 * core::kMaxErrorChars);
}

}  // namespace

std::string ErrorLine(const core::Error& err) { return CauseFirst(DrawnParts(err)); }

std::string ScreenError(const core::Error& err) {
  std::string said = DrawnParts(err);
  const int status = corvane::APIStatusCode(err);
  if (status == 401 || status == 403) said = "API key rejected - run 'corvane login' to log in again (" + said + ")";
  return CauseFirst(std::move(said));
}

std::string Repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace tui
