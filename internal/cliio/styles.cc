// Styles as terminal sequences, wrapping to a width, and the colour decision.
#include "internal/cliio/styles.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "internal/cliio/status.h"
#include "internal/cliio/table.h"
#include "internal/core/jsontext.h"
#include "internal/core/masking/masking.h"
#include "internal/platform/platform.h"

namespace cliio {

namespace {

std::string_view NextRune(std::string_view s, size_t* i, utf8proc_int32_t* cp) {
  auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + *i),
                            static_cast<utf8proc_ssize_t>(s.size() - *i), cp);
  if (n <= 0) {
    *cp = -1;
    n = 1;
  }
  std::string_view r = s.substr(*i, static_cast<size_t>(n));
  *i += static_cast<size_t>(n);
  return r;
}

int RuneWidth(utf8proc_int32_t cp) {
  if (cp < 0) return 1;
  int w = utf8proc_charwidth(cp);
  return w < 0 ? 0 : w;
}

// Breaks text into lines of at most `width` columns, at blanks where possible.
std::vector<std::string> Wrap(std::string_view text, int width) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    std::string_view para = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    std::string line;
    int cols = 0;
    // Leading blanks of a paragraph are indentation (indented labels), kept
    // on its first line when they fit.
    size_t lead = para.find_first_not_of(' ');
    if (lead != std::string_view::npos && lead > 0 && static_cast<int>(lead) < width) {
      line.assign(lead, ' ');
      cols = static_cast<int>(lead);
      para.remove_prefix(lead);
    }
    bool has_word = false;
    std::string word;
    int word_cols = 0;
    auto flush_word = [&]() {
      if (word.empty()) return;
      if (has_word && cols + 1 + word_cols > width) {
        lines.push_back(line);
        line.clear();
        cols = 0;
        has_word = false;
      }
      if (has_word) {
        line += ' ';
        ++cols;
      }
      has_word = true;
      // A word longer than the width is cut.
      while (word_cols > width) {
        size_t i = 0;
        int c = 0;
        std::string head;
        while (i < word.size()) {
          size_t before = i;
          utf8proc_int32_t cp;
          auto r = NextRune(word, &i, &cp);
          int w = RuneWidth(cp);
          if (c + w > width - cols) {
            i = before;
            break;
          }
          head += r;
          c += w;
        }
        if (head.empty() && cols == 0) {  // a single rune wider than the width
          utf8proc_int32_t cp;
          size_t j = 0;
          head = std::string(NextRune(word, &j, &cp));
          i = j;
          c = RuneWidth(cp);
        }
        lines.push_back(line + head);
        line.clear();
        cols = 0;
        word = word.substr(i);
        word_cols -= c;
      }
      line += word;
      cols += word_cols;
      word.clear();
      word_cols = 0;
    };
    size_t i = 0;
    while (i < para.size()) {
      utf8proc_int32_t cp;
      auto r = NextRune(para, &i, &cp);
      if (cp == ' ') {
        flush_word();
        continue;
      }
      word += r;
      word_cols += RuneWidth(cp);
    }
    flush_word();
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// A style's sequence, made without allocating; empty for a style with no
// weight or colour.
class Sgr {
 public:
  explicit Sgr(const Style& s) {
    if (!s.bold && s.fg < 0 && s.bg < 0) return;
    Put("\x1b[");
    if (s.bold) Put("1");
    if (s.fg >= 0) {
      Separate();
      Put("38;5;");
      Number(s.fg);
    }
    if (s.bg >= 0) {
      Separate();
      Put("48;5;");
      Number(s.bg);
    }
    Put("m");
  }
  std::string_view view() const { return {buf_, n_}; }

 private:
  void Put(std::string_view t) {
    std::memcpy(buf_ + n_, t.data(), t.size());
    n_ += t.size();
  }
  void Separate() {
    if (n_ > 2) Put(";");
  }
  void Number(int v) { n_ = static_cast<size_t>(std::to_chars(buf_ + n_, buf_ + sizeof buf_, v).ptr - buf_); }
  char buf_[48];  // "\x1b[1;38;5;<int>;48;5;<int>m" at most
  size_t n_ = 0;
};

}  // namespace

bool DecideColor(const ColorEnv& env) {
  auto set = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (set(env.no_color)) return false;
  if (set(env.clicolor_force) && *env.clicolor_force != "0") return true;
  if (env.clicolor && *env.clicolor == "0") return false;
  if (!env.stdout_is_terminal) return false;
  if (env.term && *env.term == "dumb") return false;
  if (env.console_styles) return *env.console_styles;
  return set(env.term);
}

std::vector<std::string> WrapToWidth(std::string_view text, int width) { return Wrap(text, width); }

int WidestCharacter(std::string_view text) {
  int widest = 1;
  for (size_t i = 0; i < text.size();) {
    utf8proc_int32_t cp;
    NextRune(text, &i, &cp);
    widest = std::max(widest, RuneWidth(cp));
  }
  return widest;
}

namespace {

// Whether Wrap leaves `text` as it is, one line: printable ASCII that fits
// in `width`, with no blanks it would fold (two together, one at the end)
// and not blanks alone, which it drops. A label is such a text.
bool WrapsToItself(std::string_view text, int width) {
  if (text.size() > static_cast<size_t>(width)) return false;
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c > 0x7e) return false;
    if (c == ' ' && (i + 1 == text.size() || text[i + 1] == ' ')) return false;
  }
  return true;
}

// Appends `text` in `style` as the terminal gets it when `color` is on:
// each line of it in the style's sequence, padded to the style's width
}  // namespace

void AppendStyled(std::string& out, const Style& style, std::string_view text, bool color) {
  const int width = style.width;
  // Unwrapped and uncoloured, a span is its text.
  if (width <= 0 && !color) {
    out += text;
    return;
  }
  const Sgr sgr(color ? style : Style{});
  auto put = [&](std::string_view l, int cols) {
    if (!sgr.view().empty() && !l.empty()) {
      out += sgr.view();
      out += l;
      out += "\x1b[0m";
    } else {
      out += l;
    }
    if (width > cols) out.append(static_cast<size_t>(width - cols), ' ');
  };
  if (width <= 0) {
    for (size_t start = 0;;) {
      const size_t nl = text.find('\n', start);
      put(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start), width);
      if (nl == std::string_view::npos) return;
      out += '\n';
      start = nl + 1;
    }
  }
  if (WrapsToItself(text, width)) {
    put(text, static_cast<int>(text.size()));
    return;
  }
  const auto lines = Wrap(text, width);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    put(lines[i], DisplayWidth(lines[i]));
  }
}

}  // namespace cliio
