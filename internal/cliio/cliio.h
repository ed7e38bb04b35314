// How the command line looks: the style set, the printer a run writes
// through, and its JSON mode. Text goes to standard output; errors, progress
// and prompts to standard error. Nothing here is process-wide: each run
// builds its own printer over its own streams, with its own colour decision
// and mode, so runs can go side by side in one process.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/core/json.h"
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
  // False when the text could not be written.
  virtual bool Out(std::string_view text) = 0;
  virtual bool Err(std::string_view text) = 0;
  // One line of standard input without its line end; fails at the end of
  // input when nothing was read, or when the context ends.
  virtual core::Result<std::string> ReadLine(const core::Context& ctx) = 0;
  // The rest of standard input, unchanged. The default joins ReadLine's
  // lines, each with "\n", so it cannot tell "\r\n" or a missing last
  // newline; the process's and the test runner's streams read it exactly.
  virtual core::Result<std::string> ReadAll(const core::Context& ctx);
  virtual bool InIsTerminal() const = 0;
  virtual bool OutIsTerminal() const = 0;
  virtual bool ErrIsTerminal() const { return false; }
};

// Standard input, output and error of the process.
Streams& ProcessStreams();

// ---- Styles -------------------------------------------------------------------

// Bold and 256-colour foreground/background, with an optional fixed width
// (text padded with spaces on the right to that many display columns, longer
// text wrapped inside them).
struct Style {
  bool bold = false;
  int fg = -1;  // palette index, -1 for none
  int bg = -1;
  int width = 0;
  // `color` off: the text, padded or wrapped, without escape sequences.
  std::string Render(std::string_view text, bool color) const;
};

inline constexpr Style TitleStyle{.bold = true, .fg = 12};
inline constexpr Style SuccessStyle{.bold = true, .fg = 10};
inline constexpr Style ErrorStyle{.bold = true, .fg = 9};
inline constexpr Style WarningStyle{.bold = true, .fg = 11};
inline constexpr Style MutedStyle{.fg = 8};
inline constexpr Style LabelStyle{.fg = 7, .width = 20};
inline constexpr Style ValueStyle{.fg = 15};

// What decides whether escape sequences are written.
struct ColorEnv {
  bool stdout_is_terminal = false;
  std::optional<std::string> no_color, clicolor, clicolor_force, term;
};
// NO_COLOR (non-empty) turns colour off; else CLICOLOR_FORCE (non-empty, not
// "0") turns it on; else CLICOLOR=0, a standard output that is no terminal,
// and TERM empty or "dumb" turn it off.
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

// Everything one run writes. On a terminal, the text given to the printers
// (service text among it) has its control characters escaped before it is
// styled, so a reply cannot drive the terminal; pipes get it unchanged.
// Println and the Write calls take text that is already styled or safe.
class Printer {
 public:
  Printer(Streams& io, bool color) : io_(&io), color_(color) {}

  Streams& io() const { return *io_; }
  bool Color() const { return color_; }
  bool JSONOutput() const { return json_; }
  void SetJSONOutput(bool on) { json_ = on; }

  // `text` made terminal-safe for standard output, then styled.
  std::string Render(const Style& style, std::string_view text) const;
  // `text` made terminal-safe for standard output (or standard error).
  std::string Safe(std::string_view text) const;
  std::string SafeErr(std::string_view text) const;
  // The status word in the style of its class; no brackets, no padding.
  std::string StatusBadge(std::string_view status) const;
  // "  <label>: <value>\n" with the label and colon filling 20 columns.
  std::string LabelValueLine(std::string_view label, std::string_view value, bool muted = false) const;

  void PrintTitle(std::string_view text) const;
  void PrintSuccess(std::string_view text) const;
  // On standard error in JSON mode, where standard output holds the document.
  void PrintWarning(std::string_view text) const;
  void PrintMuted(std::string_view text) const;
  void PrintError(std::string_view text) const;
  void PrintLabelValue(std::string_view label, std::string_view value) const;
  void PrintLabelValueMuted(std::string_view label, std::string_view value) const;
  // A plain line on standard output, for text that is already styled.
  void Println(std::string_view text = {}) const;
  void WriteStdout(std::string_view text) const;
  void WriteStderr(std::string_view text) const;
  // Progress goes to standard error so that standard output keeps only the
  // JSON document in JSON mode.
  void Progress(std::string_view text) const;
  // FormatJSON and a newline on standard output; the write error, if any.
  core::Status EmitJSON(const Json& v) const;

  // Asks on the terminal (title, description, then the input line on
  // standard error; masked input echoes "*"). Fails when standard input is
  // not a terminal (naming the flag), on Ctrl-C ("user aborted"), at end of
  // input or when the context ends.
  core::Result<std::string> Prompt(const core::Context& ctx, const PromptField& field) const;

 private:
  std::string Styled(const Style& style, std::string_view text, bool terminal) const;

  Streams* io_;
  bool color_;
  bool json_ = false;
};

}  // namespace cliio
