#include "internal/cliio/cliio.h"

#include <utf8proc.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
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

std::string Sgr(const Style& s) {
  std::string codes;
  auto add = [&](const std::string& c) {
    if (!codes.empty()) codes += ';';
    codes += c;
  };
  if (s.bold) add("1");
  if (s.fg >= 0) add("38;5;" + std::to_string(s.fg));
  if (s.bg >= 0) add("48;5;" + std::to_string(s.bg));
  return codes.empty() ? std::string() : "\x1b[" + codes + "m";
}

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

// `text` in `style`, as the terminal gets it when `color` is on: each line
// of it in the style's sequence, padded to the style's width outside it.
std::string RenderStyle(const Style& style, std::string_view text, bool color) {
  const int width = style.width;
  // Unwrapped and uncoloured, a span is its text.
  if (width <= 0 && !color) return std::string(text);
  std::vector<std::string> lines;
  if (width > 0) {
    lines = Wrap(text, width);
  } else {
    size_t start = 0;
    while (true) {
      size_t nl = text.find('\n', start);
      lines.emplace_back(text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  std::string sgr = color ? Sgr(style) : std::string();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    const std::string& l = lines[i];
    if (!sgr.empty() && !l.empty()) {
      out += sgr + l + "\x1b[0m";
    } else {
      out += l;
    }
    if (width > 0) {
      int pad = width - DisplayWidth(l);
      if (pad > 0) out.append(static_cast<size_t>(pad), ' ');
    }
  }
  return out;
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
  buf = "\n";
  buf += text;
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
  spans_.push_back({style, std::string(text), literal});
}

std::string StyledText::Plain() const {
  std::string out;
  for (const auto& s : spans_) out += s.text;
  return out;
}

int StyledText::Width() const { return DisplayWidth(Plain()); }

std::string Printer::Paint(const StyledText& text, const Style& line) const {
  std::string out;
  for (const auto& s : text.spans()) out += RenderStyle(s.style.None() ? line : s.style, s.text, color_);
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

// The printer's one masking step: every service text the program writes
// to standard output or standard error passes here (tables and streamed
// replies through the same Masked), so no command can forget it. Only
// Literal spans, the program's own text, are not masked.
std::string Printer::Format(const StyledText& text, const Style& line, To to) const {
  auto masked = Masked(text);
  if (!Terminal(to)) return Paint(masked ? *masked : text, line);
  return Paint(TerminalSafe(masked ? std::move(*masked) : text), line);
}

void Printer::Line(const StyledText& text, const Style& line, To to) const {
  std::string s = Format(text, line, to) + "\n";
  if (to == To::Out) {
    io_->Out(s);
  } else {
    io_->Err(s);
  }
}

namespace {
StyledText PlainText(std::string_view text) {
  StyledText t;
  t += text;
  return t;
}
}  // namespace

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

std::string Printer::LabelValueLine(const StyledText& line) const { return Format(line, Style{}, To::Out) + "\n"; }

void Printer::WriteStdout(std::string_view text) const { io_->Out(Format(PlainText(text), Style{}, To::Out)); }
void Printer::WriteStdout(const StyledText& text) const { io_->Out(Format(text, Style{}, To::Out)); }
void Printer::WriteStderr(std::string_view text) const { io_->Err(Format(PlainText(text), Style{}, To::Err)); }
void Printer::WriteStderr(const StyledText& text) const { io_->Err(Format(text, Style{}, To::Err)); }
void Printer::WriteLiteral(Literal text) const { io_->Out(Format(StyledText::Own(Style{}, text), Style{}, To::Out)); }
void Printer::Progress(std::string_view text) const { Line(PlainText(text), MutedStyle, To::Err); }
void Printer::PrintTitle(std::string_view text) const { Line(PlainText(text), TitleStyle, To::Out); }
void Printer::PrintSuccess(std::string_view text) const { Line(PlainText(text), SuccessStyle, To::Out); }
void Printer::PrintSuccess(const StyledText& text) const { Line(text, SuccessStyle, To::Out); }
void Printer::PrintWarning(std::string_view text) const {
  Line(PlainText(text), WarningStyle, json_ ? To::Err : To::Out);
}
void Printer::PrintWarningOnStderr(std::string_view text) const { Line(PlainText(text), WarningStyle, To::Err); }
void Printer::PrintMuted(std::string_view text) const { Line(PlainText(text), MutedStyle, To::Out); }
void Printer::PrintMuted(const StyledText& text) const { Line(text, MutedStyle, To::Out); }
void Printer::PrintError(std::string_view text) const {
  if (io_->ErrLineOpen()) io_->Err("\n");
  Line(PlainText(text), ErrorStyle, To::Err);
}
void Printer::PrintErrorLine(std::string_view text) const {
  if (io_->ErrLineOpen()) io_->Err("\n");
  // Masked here once, so the whole rule of Format does not hide the
  // program's own words in it a second time.
  Line(StyledText::Own(Style{}, Literal::Own(core::MaskComposedAndCut(text, std::string_view::npos))), ErrorStyle,
       To::Err);
}
void Printer::Println(std::string_view text) const { Line(PlainText(text), Style{}, To::Out); }
void Printer::Println(const StyledText& text) const { Line(text, Style{}, To::Out); }
void Printer::PrintLabelValue(Literal label, std::string_view value) const {
  io_->Out(LabelValueLine(LabelValue(label, value)));
}
void Printer::PrintLabelValue(Literal label, const StyledText& value) const {
  io_->Out(LabelValueLine(LabelValue(label, value)));
}
void Printer::PrintLabelValueMuted(Literal label, std::string_view value) const {
  io_->Out(LabelValueLine(LabelValue(label, value, true)));
}
void Printer::PrintLabelValueMuted(Literal label, const StyledText& value) const {
  io_->Out(LabelValueLine(LabelValue(label, value, true)));
}
void Printer::PrintLabelValue(const StyledText& label, std::string_view value) const {
  io_->Out(LabelValueLine(LabelValue(label, PlainText(value))));
}
void Printer::PrintLabelValue(const StyledText& label, const StyledText& value) const {
  io_->Out(LabelValueLine(LabelValue(label, value)));
}
void Printer::PrintLabelValueMuted(const StyledText& label, std::string_view value) const {
  io_->Out(LabelValueLine(LabelValue(label, PlainText(value), true)));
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
