// How the command line looks: the style set, the printer a run writes
// through, and its JSON mode. Text goes to standard output; errors, progress
// and prompts to standard error. Nothing here is process-wide: each run
// builds its own printer over its own streams, with its own colour decision
// and mode, so runs can go side by side in one process.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/secrets.h"
#include "internal/core/text.h"

namespace cliio {

using core::FormatJSON;
using core::Json;

// ---- Streams ------------------------------------------------------------------

// Where a run writes and reads its standard input: the process's own, or
// buffers (the in-process test runner).
class Streams {
 public:
  virtual ~Streams() = default;
  // Whether the text was written; a failure tells why as WriteStd does
  // (the reader gone, interrupted, or the system's reason).
  virtual core::Status Out(std::string_view text) = 0;
  virtual core::Status Err(std::string_view text) = 0;
  // Writes what standard output holds back (the process's own writes a
  // pipe or a file in blocks); fails as Out does.
  virtual core::Status Flush() { return core::Ok(); }
  // One line of standard input without its line end; fails at the end of
  // input when nothing was read, or when the context ends.
  virtual core::Result<std::string> ReadLine(const core::Context& ctx) = 0;
  // As ReadLine, but a line of more than `max` bytes fails (an error that
  // Is(platform::ErrTooLarge())) once its first max+1 are read, so input
  // without line ends is not read forever. The default reads the line first,
  // which suits streams that hold their whole input.
  virtual core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max);
  // The rest of standard input, unchanged; more than `max` bytes fail (an
  // error that Is(platform::ErrTooLarge())). The default joins ReadLine's
  // lines, each with "\n", so it cannot tell "\r\n" or a missing last
  // newline; the process's and the test runner's streams read it exactly.
  virtual core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max);
  // A line typed at the process's terminal with echo off, after `prompt`
  // (bytes as they go to standard error) and with `mask` echoed per
  // character; the terminal's line is ended on every way out.
  virtual core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                               std::string_view mask);
  virtual bool InIsTerminal() const = 0;
  virtual bool OutIsTerminal() const = 0;
  virtual bool ErrIsTerminal() const { return false; }
  // True when standard error is a terminal whose line the program left open
  // (see LineTracking); streams that keep no track say false.
  virtual bool ErrLineOpen() const { return false; }
  // The failed write to standard output that the run has to name, if any
  // (see EndingStreams); streams that keep no track say none.
  virtual std::optional<core::Error> OutFailure() const { return std::nullopt; }
};

// Standard input, output and error of the process.
Streams& ProcessStreams();

// Other streams as a run of the program ends them. After the first failed
// write to standard output nothing more is written to it, every later write
// there fails, and `closed` runs once so that the run ends. A reader that has
// gone leaves nothing to tell: standard error is closed too. Any other
// failure is kept for the run (OutFailure): a signal that stopped a write
// nobody took ends it as an interrupted run, and the rest are named in
// place of the run's own error, since that is what the user needs. After Interrupted() (Ctrl-C, which the terminal
// echoed where its cursor stood) the next text written to a terminal starts on a line of its own. Standard output and
// standard error that are both terminals are taken as one terminal.
class EndingStreams final : public Streams {
 public:
  EndingStreams(Streams& inner, std::function<void()> closed) : inner_(&inner), closed_(std::move(closed)) {}

  core::Status Out(std::string_view text) override;
  core::Status Err(std::string_view text) override;
  // A failure counts as Out's. Every read flushes first: what was written
  // comes before a question.
  core::Status Flush() override;
  core::Result<std::string> ReadLine(const core::Context& ctx) override {
    (void)Flush();
    return inner_->ReadLine(ctx);
  }
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override {
    (void)Flush();
    return inner_->ReadLineWithin(ctx, max);
  }
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    (void)Flush();
    return inner_->ReadAll(ctx, max);
  }
  core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                       std::string_view mask) override {
    (void)Flush();
    return inner_->ReadMasked(ctx, prompt, mask);
  }
  bool InIsTerminal() const override { return inner_->InIsTerminal(); }
  bool OutIsTerminal() const override { return inner_->OutIsTerminal(); }
  bool ErrIsTerminal() const override { return inner_->ErrIsTerminal(); }
  bool ErrLineOpen() const override { return inner_->ErrLineOpen(); }
  std::optional<core::Error> OutFailure() const override;

  // Safe from any thread (a signal's watcher calls it).
  void Interrupted() { interrupted_ = true; }
  // Asked at each write to a terminal until it first says true, which counts
  // as Interrupted(). A signal's context is done before anything waiting on
  // it goes on, whereas a callback of it may run after such a waiter has
  // written already. Null stops asking.
  void WatchInterrupt(std::function<bool()> done) {
    std::lock_guard<std::mutex> lock(mu_);
    watch_ = std::move(done);
  }
  // True once a write to standard output has failed.
  bool OutClosed() const { return out_closed_; }

 private:
  // A failed write to standard output, with mu_ held: true when the run is
  // to be ended.
  bool OutFailed(const core::Status& st);
  // `text`, starting on a new line when it is the first for a terminal since
  // the interrupt.
  std::string_view AfterInterrupt(bool terminal, std::string_view text, std::string& buf);

  Streams* inner_;
  std::function<void()> closed_;
  std::function<bool()> watch_;
  mutable std::mutex mu_;
  std::atomic<bool> out_closed_ = false;
  std::atomic<bool> err_closed_ = false;
  std::optional<core::Error> failure_;  // guarded by mu_
  std::atomic<bool> interrupted_ = false;
};

// Other streams, remembering whether the terminal's line is open: text was
// written to it without a line end, and no line typed there has ended it
// since (the terminal echoes the Enter). Standard output and standard error
// that are both terminals are taken as one terminal.
class LineTracking final : public Streams {
 public:
  explicit LineTracking(Streams& inner) : inner_(&inner) {}

  core::Status Out(std::string_view text) override;
  core::Status Err(std::string_view text) override;
  core::Status Flush() override { return inner_->Flush(); }
  core::Result<std::string> ReadLine(const core::Context& ctx) override;
  core::Result<std::string> ReadLineWithin(const core::Context& ctx, std::size_t max) override;
  core::Result<std::string> ReadAll(const core::Context& ctx, std::size_t max) override {
    return inner_->ReadAll(ctx, max);
  }
  core::Result<std::string> ReadMasked(const core::Context& ctx, std::string_view prompt,
                                       std::string_view mask) override;
  bool InIsTerminal() const override { return inner_->InIsTerminal(); }
  bool OutIsTerminal() const override { return inner_->OutIsTerminal(); }
  bool ErrIsTerminal() const override { return inner_->ErrIsTerminal(); }
  bool ErrLineOpen() const override { return inner_->ErrIsTerminal() && open_; }
  std::optional<core::Error> OutFailure() const override { return inner_->OutFailure(); }

 private:
  void Wrote(bool terminal, std::string_view text);

  Streams* inner_;
  std::atomic<bool> open_ = false;
};

// ---- Styles -------------------------------------------------------------------

// Bold and 256-colour foreground/background, with an optional fixed width
// (text padded with spaces on the right to that many display columns, longer
// text wrapped inside them). Only the printer turns a style into bytes, as it
// writes StyledText, so styled bytes never travel as a plain string.
struct Style {
  bool bold = false;
  int fg = -1;  // palette index, -1 for none
  int bg = -1;
  int width = 0;
  // No style of its own.
  constexpr bool None() const { return !bold && fg < 0 && bg < 0 && width == 0; }
};

// `text` broken into lines of at most `width` display columns, at blanks
// where possible (a longer word is cut), without padding.
std::vector<std::string> WrapToWidth(std::string_view text, int width);

// The palette indexes the program draws with, here and in the dashboard.
namespace palette {
inline constexpr int kLightGrey = 7;
inline constexpr int kDarkGrey = 8;
inline constexpr int kRed = 9;
inline constexpr int kGreen = 10;
inline constexpr int kYellow = 11;
inline constexpr int kBlue = 12;
inline constexpr int kWhite = 15;
}  // namespace palette

inline constexpr Style TitleStyle{.bold = true, .fg = palette::kBlue};
inline constexpr Style SuccessStyle{.bold = true, .fg = palette::kGreen};
inline constexpr Style ErrorStyle{.bold = true, .fg = palette::kRed};
inline constexpr Style WarningStyle{.bold = true, .fg = palette::kYellow};
inline constexpr Style MutedStyle{.fg = palette::kDarkGrey};
inline constexpr Style LabelStyle{.fg = palette::kLightGrey, .width = 20};
inline constexpr Style ValueStyle{.fg = palette::kWhite};

// ---- Styled text ----------------------------------------------------------------

// The program's own text (a heading, a label, help): the one kind of text
// the printer writes unmasked. A string literal converts to it; any other
// text becomes one only by naming it so (Literal::Own), so service text
// never passes for one by accident.
class Literal {
 public:
  consteval Literal(const char* text) : text_(text) {}  // NOLINT: a string literal is the program's own
  // Text the program made at run time (help, a name from its own table).
  static Literal Own(std::string_view text) { return Literal(text, 0); }
  std::string_view text() const { return text_; }

 private:
  Literal(std::string_view text, int) : text_(text) {}
  std::string_view text_;
};

// One piece of a styled text. A span without a style of its own takes the
// style of the line it is printed in. A literal span holds the program's
// own text and is not masked.
struct Span {
  Style style;
  std::string text;
  bool literal = false;
};

// Text the program styled: a run of spans, each a style and plain text. Only
// the program makes it (Render, the badges, every styled value); a plain
// string handed to a printer is service text. When printed, each span's
// style becomes the terminal's sequence and only its text is escaped, once.
// There is no conversion from a string: text without a style is added with
// "+" and printed as service text.
class StyledText {
 public:
  StyledText() = default;
  StyledText(const Style& style, std::string_view text) { Add(style, text); }

  StyledText& operator+=(const StyledText& more);
  StyledText& operator+=(std::string_view plain) {
    Add(Style{}, plain);
    return *this;
  }
  friend StyledText operator+(StyledText a, const StyledText& b) { return a += b; }
  friend StyledText operator+(StyledText a, std::string_view b) { return a += b; }
  friend StyledText operator+(std::string_view a, const StyledText& b) {
    StyledText t;
    t.spans_.reserve(1 + b.spans_.size());
    t += a;
    return t += b;
  }

  // The program's own text in `style`: a literal span, not masked.
  static StyledText Own(const Style& style, Literal text) {
    StyledText t;
    t.Add(style, text.text(), true);
    return t;
  }

  const std::vector<Span>& spans() const { return spans_; }
  bool empty() const { return spans_.empty(); }
  // The text without its styles.
  std::string Plain() const;
  int Width() const;

 private:
  friend class Printer;
  void Add(const Style& style, std::string_view text, bool literal = false);
  std::vector<Span> spans_;
};

// What decides whether escape sequences are written.
struct ColorEnv {
  bool stdout_is_terminal = false;
  std::optional<std::string> no_color, clicolor, clicolor_force, term;
  // Where the terminal is a console (Windows): whether it shows styles,
  // which decides in place of TERM (a console sets none) unless TERM is
  // "dumb".
  std::optional<bool> console_styles;
};
// NO_COLOR (non-empty) turns colour off; else CLICOLOR_FORCE (non-empty, not
// "0") turns it on; else CLICOLOR=0, a standard output that is no terminal,
// and TERM empty or "dumb" turn it off. A console decides for itself in
// place of an unset TERM; TERM=dumb still turns colour off.
bool DecideColor(const ColorEnv& env);

using core::DisplayWidth;

// ---- Prompts ------------------------------------------------------------------

struct PromptField {
  std::string title;
  std::string description;
  std::string placeholder;
  bool masked = false;
  std::string flag;  // the flag that gives the answer without asking
};
// ---- The printer -------------------------------------------------------------

struct Table;

// Everything one run writes. Every text it is given is service text and is
// masked (core::MaskShown's rule), except the program's own Literal texts;
// on a terminal, each span's text then has its control characters escaped
// once, so a reply cannot drive the terminal; the program's styles are
// written as the terminal's sequences. Pipes get the text otherwise
// unchanged. A JSON document is the service's data, kept as sent but for
// the run's own secrets (RunSecret), which no output shows.
class Printer {
 public:
  Printer(Streams& io, bool color) : io_(&io), color_(color) {}

  Streams& io() const { return *io_; }
  bool Color() const { return color_; }
  bool JSONOutput() const { return json_; }
  void SetJSONOutput(bool on) { json_ = on; }
  // A secret this run holds or was given (its API key, the deployment URL's
  // password, a token typed for it): masked in JSON documents too from now
  // on, as text masks it already.
  void RunSecret(std::string_view secret);
  // The password of a URL of this run, as typed and percent-decoded;
  // "scheme://" may be missing.
  void RunURLSecret(std::string_view url);

  // `text` in `style`.
  static StyledText Render(const Style& style, std::string_view text) { return StyledText(style, text); }
  // The status word in the style of its class; no brackets, no padding.
  static StyledText StatusBadge(std::string_view status);
  // For text that leaves the printer unstyled (a value handed to another
  // writer): made terminal-safe for standard output (or standard error).
  std::string Safe(std::string_view text) const;
  std::string SafeErr(std::string_view text) const;
  // Service text as a column of `width` display columns on standard output:
  // made safe as Safe does, then padded with spaces on the right (never
  // cut), so the next column starts where the terminal shows it.
  std::string Column(std::string_view text, int width) const;
  // The display columns `text` takes on standard output, once made safe.
  int ColumnWidth(std::string_view text) const;
  // "  <label>: <value>" with the label and colon filling 20 columns; the
  // value's unstyled spans in the value (or muted) style.
  static StyledText LabelValue(Literal label, const StyledText& value, bool muted = false);
  static StyledText LabelValue(Literal label, std::string_view value, bool muted = false);
  // The same with a label that is service text (a metric's id), masked on
  // its own, apart from the value.
  static StyledText LabelValue(const StyledText& label, const StyledText& value, bool muted = false);

  void PrintTitle(std::string_view text) const;
  void PrintSuccess(std::string_view text) const;
  void PrintSuccess(const StyledText& text) const;
  // On standard error in JSON mode, where standard output holds the document.
  void PrintWarning(std::string_view text) const;
  // On standard error in either mode (beside a stream on standard output).
  void PrintWarningOnStderr(std::string_view text) const;
  void PrintMuted(std::string_view text) const;
  void PrintMuted(const StyledText& text) const;
  // Starts on a line of its own when the terminal's line was left open (a
  // reply cut short, a question not answered).
  void PrintError(std::string_view text) const;
  // An error line as HumanizeError made it: what it quotes of a service is
  // masked by the whole rule and cut; the rest is the program's own words
  // ("CORVANE_API_KEY: required but not set"), where only the run's secrets,
  // URL passwords and bearer tokens are masked.
  void PrintErrorLine(const core::QuotedText& text) const;
  // The same text masked so, for a line of another style; cut to
  // `max_chars` (npos: not cut).
  static StyledText ErrorText(const core::QuotedText& text, std::size_t max_chars = 2 * core::kMaxErrorChars);
  void PrintLabelValue(Literal label, std::string_view value) const;
  void PrintLabelValue(Literal label, const StyledText& value) const;
  void PrintLabelValueMuted(Literal label, std::string_view value) const;
  void PrintLabelValueMuted(Literal label, const StyledText& value) const;
  void PrintLabelValue(const StyledText& label, std::string_view value) const;
  void PrintLabelValue(const StyledText& label, const StyledText& value) const;
  void PrintLabelValueMuted(const StyledText& label, std::string_view value) const;
  // A line on standard output.
  void Println(std::string_view text = {}) const;
  void Println(const StyledText& text) const;
  void PrintTable(const Table& table) const;
  // The table PrintTable prints for `headers`, `width` and the rows that
  // `rows` hands, one at a time, to the function it is given; `rows` is
  // called twice (to measure, then to print) and gives the same rows both
  // times, so no more than one row is held. Its first failure is returned.
  using TableRowSink = std::function<void(const std::vector<StyledText>&)>;
  core::Status PrintTableRows(std::vector<StyledText> headers, int width,
                              const std::function<core::Status(const TableRowSink&)>& rows) const;
  // Text as it is, with no line end added.
  void WriteStdout(std::string_view text) const;
  void WriteStdout(const StyledText& text) const;
  // The program's own text (help, a completion script), unmasked.
  void WriteLiteral(Literal text) const;
  void WriteStderr(std::string_view text) const;
  void WriteStderr(const StyledText& text) const;
  // Progress goes to standard error so that standard output keeps only the
  // JSON document in JSON mode.
  void Progress(std::string_view text) const;
  // FormatJSON and a newline on standard output; the write error, if any.
  core::Status EmitJSON(const Json& v) const;
  // A piece of a JSON document written in pieces, each of whole values, on
  // standard output: masked as EmitJSON masks.
  core::Status WriteJSON(std::string_view piece) const;

  // Asks on the terminal (title, description, then the input line on
  // standard error; masked input echoes "*"). Fails when standard input is
  // not a terminal (naming the flag), on Ctrl-C ("user aborted"), at end of
  // input or when the context ends.
  core::Result<std::string> Prompt(const core::Context& ctx, const PromptField& field) const;
  // One line typed on the terminal with echo off, `mask` shown per character
  // typed. `prompt` is written once echo is off, so nothing typed early
  // shows. Ctrl-C gives "user aborted".
  core::Result<std::string> ReadMasked(const core::Context& ctx, const StyledText& prompt, std::string_view mask) const;

 private:
  friend class StreamedText;
  enum class To { Out, Err };
  // `text` as written to `to`: masked, spans without a style in `line`,
  // escaped on a terminal; appended to `out`. A plain string is one
  // unstyled span of service text.
  void AppendFormat(std::string& out, const StyledText& text, const Style& line, To to) const;
  void AppendFormat(std::string& out, std::string_view plain, const Style& line, To to) const;
  std::string Format(const StyledText& text, const Style& line, To to) const;
  // `text` formatted for `to` in one write, with a newline when `newline`.
  template <class Text>
  void Emit(const Text& text, const Style& line, To to, bool newline) const;
  void Write(To to, std::string_view bytes) const;
  // `text` with its service spans masked, or none when nothing is.
  static std::optional<StyledText> Masked(const StyledText& text);
  // Each span's text escaped for a terminal; `text` itself when no span
  // holds a control.
  static StyledText TerminalSafe(StyledText text);
  // The same without masking or escaping, for text made safe already.
  std::string Paint(const StyledText& text, const Style& line) const;
  void Line(const StyledText& text, const Style& line, To to) const;
  void Line(std::string_view text, const Style& line, To to) const;
  bool Terminal(To to) const { return to == To::Out ? io_->OutIsTerminal() : io_->ErrIsTerminal(); }
  // A table's cell as it is measured and written: masked, escaped on a terminal.
  StyledText SafeCell(const StyledText& cell) const;
  // LabelValue(label, value, muted) and a newline on standard output.
  void PrintLabelValueOf(Literal label, std::string_view value, bool muted) const;
  void PrintLabelValueOf(Literal label, const StyledText& value, bool muted) const;

  Streams* io_;
  bool color_;
  bool json_ = false;
  std::vector<std::string> run_secrets_;
};

// Service text that arrives in pieces (an agent's reply as it streams),
// written to standard output as it comes but masked as one text: what may
// still turn out to be part of a secret is held back until the next piece
// shows (an end that begins one of the run's secrets, a URL whose address
// is still open, a secret value still open), and written at Flush.
class StreamedText {
 public:
  explicit StreamedText(const Printer& out) : out_(&out) {}
  void Write(std::string_view piece);
  // Writes what was held back; before anything else is written, and at the end.
  void Flush();

 private:
  void Emit(std::string_view text, const std::vector<core::MaskedRange>& ranges, size_t from, size_t to);
  const Printer* out_;
  std::string seen_;  // the end of what was written, read again before the next piece
  std::string held_;
};

}  // namespace cliio
