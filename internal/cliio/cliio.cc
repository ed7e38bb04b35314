#include "internal/cliio/cliio.h"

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
#include "internal/core/secrets.h"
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

class ProcessStreamsImpl final : public Streams {
 public:
  core::Status Out(std::string_view text) override { return platform::WriteStd(1, text); }
  core::Status Err(std::string_view text) override { return platform::WriteStd(2, text); }
  core::Status Flush() override { return platform::FlushStd(); }
  core::Result<std::string> ReadLine(const core::Context& ctx) override { return platform::ReadLine(ctx, 0); }
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override {
    return platform::ReadLine(ctx, 0, max);
  }
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    return platform::ReadAll(ctx, 0, max);
  }
  bool InIsTerminal() const override { return platform::IsTerminal(0); }
  bool OutIsTerminal() const override { return platform::StdIsTerminal(1); }
  bool ErrIsTerminal() const override { return platform::StdIsTerminal(2); }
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
// outside it.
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

}  // namespace

core::Result<std::string> Streams::ReadLineWithin(const core::Context& ctx, std::size_t max) {
  auto line = ReadLine(ctx);
  if (line && line->size() > max) return core::Fail(platform::ErrLineTooLong(max));
  return line;
}

core::Result<std::string> Streams::ReadAll(const core::Context& ctx, std::size_t max) {
  std::string out;
  for (;;) {
    auto line = ReadLine(ctx);
    if (!line) {
      // The end of input ends the text; a cancelled read is a failure.
      if (auto e = ctx.Err()) return core::Fail(*e);
      return out;
    }
    out += *line;
    out += '\n';
    if (out.size() > max) return core::Fail(platform::ErrTooLarge());
  }
}

Streams& ProcessStreams() {
  static ProcessStreamsImpl s;
  return s;
}

std::vector<std::string> WrapToWidth(std::string_view text, int width) { return Wrap(text, width); }

void LineTracking::Wrote(bool terminal, std::string_view text) {
  if (terminal && !text.empty()) open_ = text.back() != '\n';
}

core::Status LineTracking::Out(std::string_view text) {
  Wrote(inner_->OutIsTerminal(), text);
  return inner_->Out(text);
}

core::Status LineTracking::Err(std::string_view text) {
  Wrote(inner_->ErrIsTerminal(), text);
  return inner_->Err(text);
}

std::string_view EndingStreams::AfterInterrupt(bool terminal, std::string_view text, std::string& buf) {
  if (!terminal || text.empty()) return text;
  if (watch_ && watch_()) {
    watch_ = nullptr;  // one interrupt, one line end
    interrupted_ = true;
  }
  if (!interrupted_.exchange(false)) return text;
  if (text.front() == '\n') return text;
  buf.reserve(text.size() + 1);
  buf.assign(1, '\n');
  buf.append(text.data(), text.size());
  return buf;
}

bool EndingStreams::OutFailed(const core::Status& st) {
  if (st) return false;
  if (st.error().Is(platform::ErrReaderGone())) {
    err_closed_ = true;
  } else {
    failure_ = st.error();
  }
  out_closed_ = true;
  return true;
}

core::Status EndingStreams::Out(std::string_view text) {
  core::Status st;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (out_closed_) return core::Fail(failure_.value_or(platform::ErrReaderGone()));
    std::string buf;
    st = inner_->Out(AfterInterrupt(inner_->OutIsTerminal(), text, buf));
    if (!OutFailed(st)) return st;
  }
  // Outside the lock: what ending the run sets off may still write.
  if (closed_) closed_();
  return st;
}

core::Status EndingStreams::Flush() {
  core::Status st;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (out_closed_) return core::Ok();  // its failure was told
    st = inner_->Flush();
    if (!OutFailed(st)) return st;
  }
  if (closed_) closed_();
  return st;
}

core::Status EndingStreams::Err(std::string_view text) {
  std::lock_guard<std::mutex> lock(mu_);
  // The reader is gone and the run is ending: nothing is left to tell.
  if (err_closed_) return core::Fail(platform::ErrReaderGone());
  std::string buf;
  return inner_->Err(AfterInterrupt(inner_->ErrIsTerminal(), text, buf));
}

std::optional<core::Error> EndingStreams::OutFailure() const {
  std::lock_guard<std::mutex> lock(mu_);
  return failure_;
}

core::Result<std::string> LineTracking::ReadLine(const core::Context& ctx) {
  auto line = inner_->ReadLine(ctx);
  // The Enter that ended it was echoed, and ended the terminal's line too.
  if (line && inner_->InIsTerminal()) open_ = false;
  return line;
}

core::Result<std::string> LineTracking::ReadLineWithin(const core::Context& ctx, std::size_t max) {
  auto line = inner_->ReadLineWithin(ctx, max);
  if (line && inner_->InIsTerminal()) open_ = false;
  return line;
}

core::Result<std::string> Streams::ReadMasked(const core::Context& ctx, std::string_view prompt,
                                              std::string_view mask) {
  return platform::ReadMaskedLine(ctx,
                                  {.in_fd = 0, .out_fd = 2, .mask = std::string(mask), .prompt = std::string(prompt)});
}

core::Result<std::string> LineTracking::ReadMasked(const core::Context& ctx, std::string_view prompt,
                                                   std::string_view mask) {
  auto line = inner_->ReadMasked(ctx, prompt, mask);
  // Only a standard input that is no terminal is refused before the prompt.
  if (line || !line.error().Is(platform::ErrNotTerminal())) open_ = false;
  return line;
}

StyledText& StyledText::operator+=(const StyledText& more) {
  for (const auto& s : more.spans_) Add(s.style, s.text, s.literal);
  return *this;
}

void StyledText::Add(const Style& style, std::string_view text, bool literal) {
  if (text.empty()) return;
  if (!spans_.empty()) {
    Span& last = spans_.back();
    if (last.style.bold == style.bold && last.style.fg == style.fg && last.style.bg == style.bg &&
        last.style.width == 0 && style.width == 0 && last.literal == literal) {
      last.text += text;
      return;
    }
  }
  spans_.emplace_back(style, std::string(text), literal);
}

std::string StyledText::Plain() const {
  std::string out;
  for (const auto& s : spans_) out += s.text;
  return out;
}

int StyledText::Width() const { return DisplayWidth(Plain()); }

std::string Printer::Paint(const StyledText& text, const Style& line) const {
  std::string out;
  for (const auto& s : text.spans()) AppendStyled(out, s.style.None() ? line : s.style, s.text, color_);
  return out;
}

namespace {

// What the printer masks in `text`: what the rule finds there, and what it
// finds with the controls left out, so that a control inside a secret (a CR
// in a URL's password) cannot hide it. Ascending, none overlapping.
std::vector<core::MaskedRange> ShownRanges(std::string_view text) {
  auto masks = core::ShownSecretRanges(text);
  if (!core::HasControls(text)) return masks;
  std::string bare;
  std::vector<size_t> at;  // where each byte of `bare` stands in `text`
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9f;
    if (c1) {
      i += 2;
      continue;
    }
    if ((c >= 0x20 && c != 0x7f) || c == '\n' || c == '\t') {
      bare += text[i];
      at.push_back(i);
    }
    ++i;
  }
  const auto more = core::ShownSecretRanges(bare);
  if (more.empty()) return masks;
  for (const auto& r : more)
    if (r.end > r.begin) masks.push_back({at[r.begin], at[r.end - 1] + 1, r.with});
  std::sort(masks.begin(), masks.end(), [](const auto& a, const auto& b) { return a.begin < b.begin; });
  std::vector<core::MaskedRange> merged;
  for (const auto& m : masks) {
    if (!merged.empty() && m.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, m.end);
    } else {
      merged.push_back(m);
    }
  }
  return merged;
}

}  // namespace

namespace {
StyledText PlainText(std::string_view text) {
  StyledText t;
  t += text;
  return t;
}
}  // namespace

std::optional<StyledText> Printer::Masked(const StyledText& text) {
  const auto& spans = text.spans();
  std::optional<StyledText> out;
  std::string joined;
  for (size_t i = 0; i < spans.size();) {
    if (spans[i].literal) {
      if (out) out->Add(spans[i].style, spans[i].text, true);
      ++i;
      continue;
    }
    // A run of service spans is masked as one text, so a secret that spans
    // two styles is found too: each mask stands in the span where its
    // secret starts.
    size_t last = i + 1;
    while (last < spans.size() && !spans[last].literal) ++last;
    std::string_view whole = spans[i].text;
    if (last > i + 1) {
      joined.clear();
      for (size_t k = i; k < last; ++k) joined += spans[k].text;
      whole = joined;
    }
    const auto masks = ShownRanges(whole);
    if (masks.empty()) {
      if (out)
        for (size_t k = i; k < last; ++k) out->Add(spans[k].style, spans[k].text);
      i = last;
      continue;
    }
    if (!out) {
      out.emplace();
      for (size_t k = 0; k < i; ++k) out->Add(spans[k].style, spans[k].text, spans[k].literal);
    }
    size_t offset = 0, next = 0;
    for (size_t k = i; k < last; ++k) {
      const std::string& st = spans[k].text;
      std::string t;
      const size_t end = offset + st.size();
      for (size_t at = offset; at < end;) {
        while (next < masks.size() && masks[next].end <= at) ++next;
        if (next == masks.size() || masks[next].begin >= end) {
          t.append(st, at - offset, end - at);
          break;
        }
        const auto& m = masks[next];
        if (m.begin > at) {
          t.append(st, at - offset, m.begin - at);
          at = m.begin;
        }
        if (m.begin == at) t += m.with;
        at = std::min(m.end, end);
      }
      offset = end;
      out->Add(spans[k].style, t);
    }
    i = last;
  }
  return out;
}

StyledText Printer::TerminalSafe(StyledText text) {
  bool controls = false;
  for (const auto& s : text.spans()) controls = controls || core::HasControls(s.text);
  if (!controls) return text;
  StyledText safe;
  for (const auto& s : text.spans()) safe.Add(s.style, core::EscapeControls(s.text), s.literal);
  return safe;
}

namespace {

// A span as the printer reads it, whether held in a StyledText or made for
// one line (a label, a plain value) without one.
struct SpanRef {
  const Style* style;
  std::string_view text;
  bool literal;
};

constexpr Style kNoStyle{};

SpanRef RefOf(const Span& s) { return {&s.style, s.text, s.literal}; }

// Whether StyledText::Add would join `b` to `a` before it.
bool Joins(const SpanRef& a, const SpanRef& b) {
  return a.style->bold == b.style->bold && a.style->fg == b.style->fg && a.style->bg == b.style->bg &&
         a.style->width == 0 && b.style->width == 0 && a.literal == b.literal;
}

// Appends what Format writes for the `n` spans `at` hands when masking and
// escaping leave them as they are, as most lines are: no secret in any run
// of service spans (read as one text, as Masked reads it), no control in
// one, nor in any span on a terminal. False, with `out` untouched, when
// something is to be masked or escaped, which the full way then writes.
template <class At>
bool AppendClean(std::string& out, size_t n, const At& at, const Style& line, bool terminal, bool color) {
  std::string joined;
  for (size_t i = 0; i < n;) {
    const SpanRef first = at(i);
    if (first.literal) {
      if (terminal && core::HasControls(first.text)) return false;
      ++i;
      continue;
    }
    size_t last = i + 1;
    while (last < n && !at(last).literal) ++last;
    std::string_view whole = first.text;
    if (last > i + 1) {
      joined.clear();
      for (size_t k = i; k < last; ++k) {
        const std::string_view t = at(k).text;
        // Escaped span by span, so a span's own controls count too.
        if (terminal && core::HasControls(t)) return false;
        joined += t;
      }
      whole = joined;
    }
    // With a control in it, ShownRanges reads it twice; the full way does.
    if (core::HasControls(whole) || !core::ShownSecretRanges(whole).empty()) return false;
    i = last;
  }
  for (size_t i = 0; i < n; ++i) {
    const SpanRef s = at(i);
    AppendStyled(out, s.style->None() ? line : *s.style, s.text, color);
  }
  return true;
}

// The bytes of one write as they are made: the thread's buffer, kept for
// its next write, unless one is being made already (a write that prints).
class WriteBuffer {
 public:
  WriteBuffer() : shared_(!Busy()) {
    if (!shared_) return;
    Busy() = true;
    Shared().clear();
  }
  ~WriteBuffer() {
    if (!shared_) return;
    Busy() = false;
    // A long text's room is not held for the lines after it.
    if (Shared().capacity() > kKept) std::string().swap(Shared());
  }
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
  std::string& text() { return shared_ ? Shared() : own_; }

 private:
  static constexpr size_t kKept = 64 * 1024;
  static bool& Busy() {
    thread_local bool busy = false;
    return busy;
  }
  static std::string& Shared() {
    thread_local std::string buf;
    return buf;
  }
  bool shared_;
  std::string own_;
};

}  // namespace

// The printer's one masking step: every service text the program writes
// to standard output or standard error passes here (tables and streamed
// replies through the same Masked), so no command can forget it. Only
// Literal spans, the program's own text, are not masked. A text with
// nothing to mask or escape is written as it is painted, without copies.
void Printer::AppendFormat(std::string& out, const StyledText& text, const Style& line, To to) const {
  const auto& spans = text.spans();
  const bool terminal = Terminal(to);
  if (AppendClean(out, spans.size(), [&](size_t i) { return RefOf(spans[i]); }, line, terminal, color_)) return;
  auto masked = Masked(text);
  if (!terminal) {
    out += Paint(masked ? *masked : text, line);
  } else {
    out += Paint(TerminalSafe(masked ? std::move(*masked) : text), line);
  }
}

void Printer::AppendFormat(std::string& out, std::string_view plain, const Style& line, To to) const {
  const SpanRef one{&kNoStyle, plain, false};
  if (!AppendClean(out, plain.empty() ? 0 : 1, [&](size_t) { return one; }, line, Terminal(to), color_))
    AppendFormat(out, PlainText(plain), line, to);
}

std::string Printer::Format(const StyledText& text, const Style& line, To to) const {
  std::string out;
  AppendFormat(out, text, line, to);
  return out;
}

void Printer::Write(To to, std::string_view bytes) const {
  if (to == To::Out) {
    io_->Out(bytes);
  } else {
    io_->Err(bytes);
  }
}

template <class Text>
void Printer::Emit(const Text& text, const Style& line, To to, bool newline) const {
  WriteBuffer buf;
  AppendFormat(buf.text(), text, line, to);
  if (newline) buf.text() += '\n';
  Write(to, buf.text());
}

void Printer::Line(const StyledText& text, const Style& line, To to) const { Emit(text, line, to, true); }
void Printer::Line(std::string_view text, const Style& line, To to) const { Emit(text, line, to, true); }

std::string Printer::Safe(std::string_view text) const {
  return io_->OutIsTerminal() ? core::EscapeControls(text) : std::string(text);
}

std::string Printer::SafeErr(std::string_view text) const {
  return io_->ErrIsTerminal() ? core::EscapeControls(text) : std::string(text);
}

std::string Printer::Column(std::string_view text, int width) const { return core::PadRight(Safe(text), width); }

int Printer::ColumnWidth(std::string_view text) const { return DisplayWidth(Safe(text)); }

StyledText Printer::StatusBadge(std::string_view s) { return StatusWord(StatusView::kBadge, s); }

StyledText Printer::LabelValue(Literal label, const StyledText& value, bool muted) {
  return LabelValue(StyledText::Own(Style{}, label), value, muted);
}

StyledText Printer::LabelValue(const StyledText& label, const StyledText& value, bool muted) {
  // Masked here, so that it is not read as the name of the value after it.
  auto masked = Masked(label);
  StyledText line = StyledText::Own(Style{}, "  ");
  line.Add(LabelStyle, (masked ? *masked : label).Plain() + ":", true);
  line += StyledText::Own(Style{}, " ");
  const Style& fill = muted ? MutedStyle : ValueStyle;
  for (const auto& s : value.spans()) line.Add(s.style.None() ? fill : s.style, s.text, s.literal);
  return line;
}

StyledText Printer::LabelValue(Literal label, std::string_view value, bool muted) {
  return LabelValue(label, PlainText(value), muted);
}

namespace {

// Appends "  <label>: <value>" and a newline as LabelValue and Format make
// it, when nothing in it is masked or escaped and the `n` value spans `at`
// hands are as LabelValue's line would hold them: none empty, no two that
// it would join once the unstyled ones take the value's style. False, with
// `out` untouched, otherwise.
template <class At>
bool AppendCleanLabelValue(std::string& out, std::string_view label, size_t n, const At& at, bool muted, bool terminal,
                           bool color) {
  const Style& fill = muted ? MutedStyle : ValueStyle;
  auto value = [&](size_t k) {
    SpanRef s = at(k);
    if (s.style->None()) s.style = &fill;
    return s;
  };
  for (size_t k = 0; k < n; ++k) {
    if (at(k).text.empty() || (k > 0 && Joins(value(k - 1), value(k)))) return false;
  }
  std::string head(label);
  head += ':';
  auto span = [&](size_t i) -> SpanRef {
    switch (i) {
      case 0: return {&kNoStyle, "  ", true};
      case 1: return {&LabelStyle, head, true};
      case 2: return {&kNoStyle, " ", true};
      default: return value(i - 3);
    }
  };
  if (!AppendClean(out, n + 3, span, Style{}, terminal, color)) return false;
  out += '\n';
  return true;
}

}  // namespace

void Printer::PrintLabelValueOf(Literal label, std::string_view value, bool muted) const {
  WriteBuffer buf;
  const SpanRef one{&kNoStyle, value, false};
  if (!AppendCleanLabelValue(
          buf.text(), label.text(), value.empty() ? 0 : 1, [&](size_t) { return one; }, muted, Terminal(To::Out),
          color_)) {
    AppendFormat(buf.text(), LabelValue(label, value, muted), Style{}, To::Out);
    buf.text() += '\n';
  }
  io_->Out(buf.text());
}

void Printer::PrintLabelValueOf(Literal label, const StyledText& value, bool muted) const {
  WriteBuffer buf;
  const auto& spans = value.spans();
  if (!AppendCleanLabelValue(
          buf.text(), label.text(), spans.size(), [&](size_t k) { return RefOf(spans[k]); }, muted, Terminal(To::Out),
          color_)) {
    AppendFormat(buf.text(), LabelValue(label, value, muted), Style{}, To::Out);
    buf.text() += '\n';
  }
  io_->Out(buf.text());
}

void Printer::WriteStdout(std::string_view text) const { Emit(text, Style{}, To::Out, false); }
void Printer::WriteStdout(const StyledText& text) const { Emit(text, Style{}, To::Out, false); }
void Printer::WriteStderr(std::string_view text) const { Emit(text, Style{}, To::Err, false); }
void Printer::WriteStderr(const StyledText& text) const { Emit(text, Style{}, To::Err, false); }
void Printer::WriteLiteral(Literal text) const { Emit(StyledText::Own(Style{}, text), Style{}, To::Out, false); }
void Printer::Progress(std::string_view text) const { Line(text, MutedStyle, To::Err); }
void Printer::PrintTitle(std::string_view text) const { Line(text, TitleStyle, To::Out); }
void Printer::PrintSuccess(std::string_view text) const { Line(text, SuccessStyle, To::Out); }
void Printer::PrintSuccess(const StyledText& text) const { Line(text, SuccessStyle, To::Out); }
void Printer::PrintWarning(std::string_view text) const { Line(text, WarningStyle, json_ ? To::Err : To::Out); }
void Printer::PrintWarningOnStderr(std::string_view text) const { Line(text, WarningStyle, To::Err); }
void Printer::PrintMuted(std::string_view text) const { Line(text, MutedStyle, To::Out); }
void Printer::PrintMuted(const StyledText& text) const { Line(text, MutedStyle, To::Out); }
void Printer::PrintError(std::string_view text) const {
  if (io_->ErrLineOpen()) io_->Err("\n");
  Line(text, ErrorStyle, To::Err);
}
StyledText Printer::ErrorText(const core::QuotedText& text, std::size_t max_chars) {
  // Masked here once, so the whole rule of Format does not hide the
  // program's own words in it a second time.
  std::string shown = core::MaskQuotedAndCut(text, max_chars);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return StyledText::Own(Style{}, Literal::Own(shown));
}
void Printer::PrintErrorLine(const core::QuotedText& text) const {
  if (io_->ErrLineOpen()) io_->Err("\n");
  Line(ErrorText(text), ErrorStyle, To::Err);
}
void Printer::Println(std::string_view text) const { Line(text, Style{}, To::Out); }
void Printer::Println(const StyledText& text) const { Line(text, Style{}, To::Out); }
void Printer::PrintLabelValue(Literal label, std::string_view value) const { PrintLabelValueOf(label, value, false); }
void Printer::PrintLabelValue(Literal label, const StyledText& value) const { PrintLabelValueOf(label, value, false); }
void Printer::PrintLabelValueMuted(Literal label, std::string_view value) const {
  PrintLabelValueOf(label, value, true);
}
void Printer::PrintLabelValueMuted(Literal label, const StyledText& value) const {
  PrintLabelValueOf(label, value, true);
}
void Printer::PrintLabelValue(const StyledText& label, std::string_view value) const {
  Line(LabelValue(label, PlainText(value)), Style{}, To::Out);
}
void Printer::PrintLabelValue(const StyledText& label, const StyledText& value) const {
  Line(LabelValue(label, value), Style{}, To::Out);
}
void Printer::PrintLabelValueMuted(const StyledText& label, std::string_view value) const {
  Line(LabelValue(label, PlainText(value), true), Style{}, To::Out);
}

StyledText Printer::SafeCell(const StyledText& cell) const {
  auto masked = Masked(cell);
  if (!io_->OutIsTerminal()) return masked ? std::move(*masked) : cell;
  return TerminalSafe(masked ? std::move(*masked) : cell);
}

void Printer::PrintTable(const Table& table) const {
  // Each cell is service text of its own, masked and escaped before the
  // columns are measured, so the borders line up with what is shown.
  Table safe = table;
  for (auto& h : safe.headers) h = SafeCell(h);
  for (auto& r : safe.rows)
    for (auto& c : r) c = SafeCell(c);
  io_->Out(Paint(safe.Layout(), Style{}) + "\n");
}

core::Status Printer::PrintTableRows(std::vector<StyledText> headers, int width,
                                     const std::function<core::Status(const TableRowSink&)>& rows) const {
  auto safeRow = [&](const std::vector<StyledText>& cells) {
    std::vector<StyledText> out;
    out.reserve(cells.size());
    for (const auto& c : cells) out.push_back(SafeCell(c));
    return out;
  };
  if (headers.empty()) {
    io_->Out("\n");
    return core::Ok();
  }
  TableLayout layout(safeRow(headers), width);
  if (auto st = rows([&](const std::vector<StyledText>& cells) { layout.Measure(safeRow(cells)); }); !st) return st;
  // Written in pieces of some size, not line by line.
  std::string pending = Paint(layout.Head(), Style{}) + "\n";
  auto flush = [&] {
    io_->Out(pending);
    pending.clear();
  };
  auto st = rows([&](const std::vector<StyledText>& cells) {
    pending += Paint(layout.Row(safeRow(cells)), Style{}) + "\n";
    if (pending.size() >= 64 * 1024) flush();
  });
  if (!st) return st;
  pending += Paint(layout.Bottom(), Style{}) + "\n";
  flush();
  return core::Ok();
}

void Printer::RunSecret(std::string_view secret) {
  if (secret.empty()) return;
  if (std::find(run_secrets_.begin(), run_secrets_.end(), secret) == run_secrets_.end())
    run_secrets_.emplace_back(secret);
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

void Printer::RunURLSecret(std::string_view url) {
  if (size_t scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  const size_t at = url.rfind('@');
  if (at == std::string_view::npos) return;
  const std::string_view info = url.substr(0, at);
  const size_t colon = info.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view secret = info.substr(colon + 1);
  RunSecret(secret);
  std::string decoded;
  for (size_t i = 0; i < secret.size(); ++i) {
    int hi = i + 2 < secret.size() && secret[i] == '%' ? HexDigit(secret[i + 1]) : -1;
    int lo = hi >= 0 ? HexDigit(secret[i + 2]) : -1;
    if (lo < 0) {
      decoded += secret[i];
      continue;
    }
    decoded += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  RunSecret(decoded);
}

core::Status Printer::EmitJSON(const Json& v) const {
  if (!WriteJSON(FormatJSON(v) + "\n")) return core::Fail("failed to write JSON output");
  return core::Ok();
}

core::Status Printer::WriteJSON(std::string_view piece) const {
  // The document is the service's data, masked only where it holds a
  // secret of this run (or one it sent).
  return io_->Out(core::MaskSecrets(piece, run_secrets_));
}

core::Result<std::string> Printer::Prompt(const core::Context& ctx, const PromptField& field) const {
  Streams& io = *io_;
  if (!io.InIsTerminal()) {
    std::string hint = field.flag.empty() ? "" : " (use " + field.flag + ")";
    return core::Fail("cannot ask for " + field.title + ": standard input is not a terminal" + hint);
  }
  StyledText head = StyledText(TitleStyle, field.title) + "\n";
  if (!field.description.empty()) head += StyledText(MutedStyle, field.description) + "\n";
  StyledText prompt(TitleStyle, "> ");
  if (!field.placeholder.empty() && !field.masked)
    prompt += StyledText(MutedStyle, "(e.g. " + field.placeholder + ") ");
  if (field.masked) {
    WriteStderr(head);
    return ReadMasked(ctx, prompt, "*");
  }
  WriteStderr(head + prompt);
  auto line = io.ReadLine(ctx);
  if (!line) {
    if (line.error().Is(platform::ErrInterrupted())) return core::Fail("user aborted");
    return core::Fail(line.error());
  }
  return *line;
}

core::Result<std::string> Printer::ReadMasked(const core::Context& ctx, const StyledText& prompt,
                                              std::string_view mask) const {
  // The platform writes the prompt itself, so it gets the bytes this
  // printer would write to standard error.
  auto line = io_->ReadMasked(ctx, Format(prompt, Style{}, To::Err), mask);
  if (!line && line.error().Is(platform::ErrInterrupted())) return core::Fail("user aborted");
  return line;
}

namespace {

// How many bytes at the end of `text` may be the start of one of `secrets`:
// the longest end that one of them begins with.
size_t SecretPrefixAtEnd(std::string_view text, const std::vector<std::string>& secrets) {
  size_t n = 0;
  for (const auto& s : secrets) {
    for (size_t k = std::min(s.size(), text.size()); k > n; --k) {
      if (text.substr(text.size() - k) == std::string_view(s).substr(0, k)) {
        n = k;
        break;
      }
    }
  }
  return n;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What is kept of written text to read the next pieces in: enough for a
// name and its separator ("password: ") to be seen before the value.
constexpr size_t kStreamContext = 256;

}  // namespace

void StreamedText::Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to) {
  if (from >= to) return;
  std::string out;
  size_t at = from;
  for (const auto& r : ranges) {
    if (r.end <= at) continue;
    if (r.begin >= to) break;
    if (r.begin > at) out.append(text.substr(at, r.begin - at));
    // A mask whose secret began in text already written stands again for
    // its rest: nothing of it is shown.
    out += r.with;
    at = std::min(r.end, to);
  }
  if (at < to) out.append(text.substr(at, to - at));
  out_->io_->Out(out_->io_->OutIsTerminal() ? core::EscapeControls(out) : out);
}

void StreamedText::Write(std::string_view piece) {
  if (piece.empty()) return;
  std::string text = seen_ + held_;
  text += piece;
  const size_t start = seen_.size();
  const auto ranges = ShownRanges(text);
  // Held back: the end that may begin a secret of the run (no more than the
  // longest one's length); a URL whose address has not ended, whose
  // password shows only at its "@"; and a secret that reaches the end,
  // which the next piece may go on.
  size_t cut = text.size() - SecretPrefixAtEnd(text, out_->run_secrets_);
  size_t word = text.size();
  while (word > start && !Blank(text[word - 1])) --word;
  if (text.find("://", word) != std::string::npos || text.find("%3A%2F%2F", word) != std::string::npos)
    cut = std::min(cut, word);
  for (const auto& r : ranges)
    if (r.end >= text.size()) cut = std::min(cut, static_cast<size_t>(r.begin));
  while (cut > start && cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  // A secret the cut falls in is written whole, as its mask.
  for (const auto& r : ranges)
    if (r.begin < cut && r.end > cut && r.end < text.size()) cut = r.end;
  cut = std::max(cut, start);
  Emit(text, ranges, start, cut);
  held_ = text.substr(cut);
  // The context starts after a blank, so its first word is a whole one.
  size_t from = cut > kStreamContext ? cut - kStreamContext : 0;
  if (from > 0) {
    while (from < cut && !Blank(text[from - 1])) ++from;
  }
  seen_ = text.substr(from, cut - from);
}

void StreamedText::Flush() {
  if (held_.empty()) return;
  std::string text = seen_ + held_;
  Emit(text, ShownRanges(text), seen_.size(), text.size());
  seen_.clear();
  held_.clear();
}

}  // namespace cliio
