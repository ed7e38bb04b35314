// The printer: formatting, masking, label values, tables, error lines,
// prompts and JSON output.
#include "internal/cliio/printer.h"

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
#include "internal/core/strconv.h"
#include "internal/platform/platform.h"

namespace cliio {

std::string Printer::Paint(const StyledText& text, const Style& line) const {
  std::string out;
  for (const auto& s : text.spans()) AppendStyled(out, s.style.None() ? line : s.style, s.text, color_);
  return out;
}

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
    // A run of service spans (or of content) is masked as one text, so a
    // secret that spans two styles is found too: each mask stands in the
    // span where its secret starts.
    const bool content = spans[i].content;
    size_t last = i + 1;
    while (last < spans.size() && !spans[last].literal && spans[last].content == content) ++last;
    std::string_view whole = spans[i].text;
    if (last > i + 1) {
      joined.clear();
      for (size_t k = i; k < last; ++k) joined += spans[k].text;
      whole = joined;
    }
    const auto masks = core::ShownSecretRanges(whole);
    if (masks.empty()) {
      if (out)
        for (size_t k = i; k < last; ++k) out->Add(spans[k].style, spans[k].text, false, content);
      i = last;
      continue;
    }
    if (!out) {
      out.emplace();
      for (size_t k = 0; k < i; ++k) out->Add(spans[k].style, spans[k].text, spans[k].literal, spans[k].content);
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
      out->Add(spans[k].style, t, false, content);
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
  for (const auto& s : text.spans()) safe.Add(s.style, core::EscapeControls(s.text), s.literal, s.content);
  return safe;
}

namespace {

// A span as the printer reads it, whether held in a StyledText or made for
// one line (a label, a plain value) without one.
struct SpanRef {
  const Style* style;
  std::string_view text;
  bool literal;
  bool content = false;
};

constexpr Style kNoStyle{};

SpanRef RefOf(const Span& s) { return {&s.style, s.text, s.literal, s.content}; }

// Whether StyledText::Add would join `b` to `a` before it.
bool Joins(const SpanRef& a, const SpanRef& b) {
  return a.style->bold == b.style->bold && a.style->fg == b.style->fg && a.style->bg == b.style->bg &&
         a.style->width == 0 && b.style->width == 0 && a.literal == b.literal && a.content == b.content;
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
    while (last < n && !at(last).literal && at(last).content == first.content) ++last;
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
    // With a control in it, the masking reads it twice; the full way does.
    if (core::HasControls(whole) || !core::ShownSecretRanges(whole).empty()) return false;
    i = last;
  }
  for (size_t i = 0; i < n; ++i) {
    const SpanRef s = at(i);
    AppendStyled(out, s.style->None() ? line : *s.style, s.text, color);
  }
  return true;
}

// The bytes of one write as they are made, in a buffer kept for the next
// write: taken from a process-wide stock and handed back, so a long list's
// writes reuse their room. Nothing is kept per thread: a thread-local object
// with a destructor can fault as its thread exits (a statically linked
// Windows program frees thread-local storage before running those
// destructors), and the dashboard's loads print from threads that exit.
class WriteBuffer {
 public:
  WriteBuffer() {
    Stock& s = TheStock();
    std::lock_guard<std::mutex> l(s.mu);
    if (s.free.empty()) return;
    text_ = std::move(s.free.back());
    s.free.pop_back();
    text_.clear();
  }
  ~WriteBuffer() {
    // A long text's room is not held for the lines after it.
    if (text_.capacity() > kKept) return;
    Stock& s = TheStock();
    std::lock_guard<std::mutex> l(s.mu);
    if (s.free.size() < kStocked) s.free.push_back(std::move(text_));
  }
  WriteBuffer(const WriteBuffer&) = delete;
  WriteBuffer& operator=(const WriteBuffer&) = delete;
  std::string& text() { return text_; }

 private:
  static constexpr size_t kKept = 64 * 1024;
  // More than the writes ever made at once (a write that prints makes one more).
  static constexpr size_t kStocked = 16;
  struct Stock {
    std::mutex mu;
    std::vector<std::string> free;
  };
  // Never destroyed: a thread may still write while the program exits.
  static Stock& TheStock() {
    static Stock* s = new Stock();
    return *s;
  }
  std::string text_;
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

std::string Printer::OneLine(std::string_view text) { return core::EscapeLineBreaks(core::MaskShown(text)); }

std::string Printer::QuotedOneLine(std::string_view text) {
  const std::string quoted = core::Quote(core::MaskShown(text));
  // Every backslash in it begins an escape (its own is written "\\"): the
  // line breaks' are swapped, the rest kept.
  std::string out;
  out.reserve(quoted.size());
  for (size_t i = 0; i < quoted.size(); ++i) {
    out += quoted[i];
    if (quoted[i] != '\\' || i + 1 == quoted.size()) continue;
    const char e = quoted[++i];
    const char* hex = e == 'n' ? "x0a" : e == 'v' ? "x0b" : e == 'f' ? "x0c" : e == 'r' ? "x0d" : nullptr;
    if (hex)
      out += hex;
    else
      out += e;
  }
  return out;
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
  for (const auto& s : value.spans()) line.Add(s.style.None() ? fill : s.style, s.text, s.literal, s.content);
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
void Printer::WriteStdout(Content text) const { Emit(StyledText(Style{}, text), Style{}, To::Out, false); }
void Printer::WriteStderr(std::string_view text) const { Emit(text, Style{}, To::Err, false); }
void Printer::WriteStderr(const StyledText& text) const { Emit(text, Style{}, To::Err, false); }
void Printer::WriteLiteral(Literal text) const { Emit(StyledText::Own(Style{}, text), Style{}, To::Out, false); }
void Printer::Progress(std::string_view text) const { Line(text, MutedStyle, To::Err); }
void Printer::Progress(const core::ErrorParts& text) const { Line(ErrorText(text), MutedStyle, To::Err); }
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
StyledText Printer::ErrorText(const core::ErrorParts& text, std::size_t max_chars) {
  // Masked here once, so the whole rule of Format does not hide the
  // program's own words in it a second time.
  std::string shown = core::MaskErrorParts(text, max_chars);
  while (!shown.empty() && (shown.back() == '\n' || shown.back() == ' ')) shown.pop_back();
  return StyledText::Own(Style{}, Literal::Own(shown));
}
void Printer::PrintErrorLine(const core::ErrorParts& text) const {
  if (io_->ErrLineOpen()) io_->Err("\n");
  Line(ErrorText(text), ErrorStyle, To::Err);
}
void Printer::Println(std::string_view text) const { Line(text, Style{}, To::Out); }
void Printer::Println(const StyledText& text) const { Line(text, Style{}, To::Out); }
void Printer::Println(Content text) const { Line(StyledText(Style{}, text), Style{}, To::Out); }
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
  StyledText safe = TerminalSafe(masked ? std::move(*masked) : cell);
  // A tab in a cell moves the cursor to a stop the table cannot know, past
  // the cell's border: shown as an escape, as the other controls are.
  bool tabs = false;
  for (const auto& s : safe.spans()) tabs = tabs || s.text.find('\t') != std::string::npos;
  if (!tabs) return safe;
  StyledText shown;
  for (const auto& s : safe.spans()) {
    std::string t;
    for (char c : s.text) t += c == '\t' ? std::string_view("\\t") : std::string_view(&c, 1);
    shown.Add(s.style, t, s.literal, s.content);
  }
  return shown;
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
                                     const std::function<core::Status(const TableRowSink&)>& rows,
                                     std::vector<bool> whole, bool fill) const {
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
  TableLayout layout(safeRow(headers), width, std::move(whole), fill);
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
  // secret of this run (or one it sent); a piece without one goes out as
  // it is, not copied.
  const auto masks = core::KnownSecretRangesInJSON(piece, run_secrets_);
  if (masks.empty()) return io_->Out(piece);
  return io_->Out(core::ApplyMasks(piece, masks));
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
  if (field.masked) {
    WriteStderr(head);
    return ReadMasked(ctx, prompt, "*");
  }
  WriteStderr(head);
  // Read key by key as the masked question is, so that arrows and End
  // neither move the cursor nor leave their sequences on the screen.
  // The example goes with the first key, so that the answer is never drawn
  // behind it.
  const std::string example =
      field.placeholder.empty() ? std::string()
                                : Format(StyledText(MutedStyle, "(e.g. " + field.placeholder + ")"), Style{}, To::Err);
  auto line = io.ReadShown(ctx, Format(prompt, Style{}, To::Err), example);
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

}  // namespace cliio
