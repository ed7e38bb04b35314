// The printer a run writes through: formatting, the one masking step,
// label values, tables, error lines, prompts and JSON output.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cliio/streams.h"
#include "internal/cliio/styled_text.h"
#include "internal/cliio/styles.h"
#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/core/masking/masking.h"
#include "internal/core/text.h"

namespace cliio {

using core::FormatJSON;
using core::Json;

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
// masked (core::MaskShown's rule), except the program's own Literal texts
// and Content, which only its own rule masks; on a terminal, each span's text then has its control characters escaped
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
  // A name or id (the service's, or one typed) for a line that stays one
  // line on a terminal and in a pipe alike: masked as every line is, then
  // its line breaks escaped (core::EscapeLineBreaks). Masked first, so that
  // a secret cut by a line break is still read whole.
  static std::string OneLine(std::string_view text);
  // The same double-quoted as core::Quote quotes it, for the lines that
  // quote a name so: its line breaks written as OneLine writes them
  // ("\x0a", not "\n"), so that every line writes a break alike.
  static std::string QuotedOneLine(std::string_view text);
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
  // An error line as HumanizeError made it, each part masked by its kind
  // (core::MaskErrorParts): a service's by the whole rule and cut; the
  // program's own words ("CORVANE_API_KEY: required but not set") only
  // where the run's secrets, URL passwords and bearer tokens stand.
  void PrintErrorLine(const core::ErrorParts& text) const;
  // The same text masked so, for a line of another style; cut to
  // `max_chars` (npos: not cut).
  static StyledText ErrorText(const core::ErrorParts& text, std::size_t max_chars = 2 * core::kMaxErrorChars);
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
  void Println(Content text) const;
  void PrintTable(const Table& table) const;
  // The table PrintTable prints for `headers`, `width`, `whole`, `fill` and the rows
  // that `rows` hands, one at a time, to the function it is given; `rows` is
  // called twice (to measure, then to print) and gives the same rows both
  // times, so no more than one row is held. Its first failure is returned.
  using TableRowSink = std::function<void(const std::vector<StyledText>&)>;
  core::Status PrintTableRows(std::vector<StyledText> headers, int width,
                              const std::function<core::Status(const TableRowSink&)>& rows,
                              std::vector<bool> whole = {}, bool fill = true) const;
  // Text as it is, with no line end added.
  void WriteStdout(std::string_view text) const;
  void WriteStdout(const StyledText& text) const;
  void WriteStdout(Content text) const;
  // The program's own text (help, a completion script), unmasked.
  void WriteLiteral(Literal text) const;
  void WriteStderr(std::string_view text) const;
  void WriteStderr(const StyledText& text) const;
  // Progress goes to standard error so that standard output keeps only the
  // JSON document in JSON mode.
  void Progress(std::string_view text) const;
  // A progress line that tells of an error ({"Could not fetch scores: ",
  // err}): each part masked by its kind, as an error line is.
  void Progress(const core::ErrorParts& text) const;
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

}  // namespace cliio
