// How the command line looks: the style set, the printers, the JSON emitter
// and the JSON-mode switch. Text goes to standard output; errors, progress
// and prompts to standard error. Printers never look at the JSON switch; the
// caller decides what to print in which mode.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/json.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {

// ---- Streams ------------------------------------------------------------------

// Where the printers write and where a command reads its standard input: the
// process's own unless a run replaces them (the in-process test runner does).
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
};

// Standard input, output and error of the process.
Streams& ProcessStreams();
// The streams the printers use now.
Streams& CurrentStreams();

// Makes `s` the current streams until destroyed (then the previous ones).
class UseStreams {
 public:
  explicit UseStreams(Streams& s);
  ~UseStreams();
  UseStreams(const UseStreams&) = delete;
  UseStreams& operator=(const UseStreams&) = delete;

 private:
  Streams* prev_;
};

// ---- Styles -------------------------------------------------------------------

// Bold and 256-colour foreground/background, with an optional fixed width
// (text padded with spaces on the right to that many display columns, longer
// text wrapped inside them).
struct Style {
  bool bold = false;
  int fg = -1;  // palette index, -1 for none
  int bg = -1;
  int width = 0;
  std::string Render(std::string_view text) const;
};

extern const Style TitleStyle;    // bold 12
extern const Style SuccessStyle;  // bold 10
extern const Style ErrorStyle;    // bold 9
extern const Style WarningStyle;  // bold 11
extern const Style MutedStyle;    // 8
extern const Style LabelStyle;    // 7, 20 columns
extern const Style ValueStyle;    // 15

// What decides whether escape sequences are written.
struct ColorEnv {
  bool stdout_is_terminal = false;
  std::optional<std::string> no_color, clicolor, clicolor_force, term;
};
// NO_COLOR (non-empty) turns colour off; else CLICOLOR_FORCE (non-empty, not
// "0") turns it on; else CLICOLOR=0, a standard output that is no terminal,
// and TERM empty or "dumb" turn it off.
bool DecideColor(const ColorEnv& env);
ColorEnv CurrentColorEnv();
// The process-wide decision (made once from CurrentColorEnv, the same for
// both streams); tests may override it.
bool ColorEnabled();
void SetColorEnabled(bool on);

// Columns the text takes on a terminal (escape sequences count zero, wide
// characters two).
int DisplayWidth(std::string_view text);

// The status word in the style of its class; no brackets, no padding.
std::string StatusBadge(std::string_view status);

// ---- JSON mode ----------------------------------------------------------------

void SetJSONOutput(bool on);
bool JSONOutput();

// ---- Printers -----------------------------------------------------------------

void PrintTitle(std::string_view text);
void PrintSuccess(std::string_view text);
void PrintWarning(std::string_view text);
void PrintMuted(std::string_view text);
void PrintError(std::string_view text);
// "  <label>: <value>\n" with the label and colon filling 20 columns.
void PrintLabelValue(std::string_view label, std::string_view value);
void PrintLabelValueMuted(std::string_view label, std::string_view value);
std::string LabelValueLine(std::string_view label, std::string_view value, bool muted = false);
// A plain line on standard output (no style), for text that is already styled.
void Println(std::string_view text = {});

void WriteStdout(std::string_view text);
void WriteStderr(std::string_view text);

// Progress goes to standard error so that standard output keeps only the
// JSON document in JSON mode.
void Progress(std::string_view text);

// ---- JSON ---------------------------------------------------------------------

using core::FormatJSON;
using core::Json;
// FormatJSON and a newline on standard output; the write error, if any.
core::Status EmitJSON(const Json& v);

// ---- Prompts ------------------------------------------------------------------

struct PromptField {
  std::string title;
  std::string description;
  std::string placeholder;
  bool masked = false;
  std::string flag;  // the flag that gives the answer without asking
};
// Asks on the terminal (title, description, then the input line on standard
// error; masked input echoes "*"). Fails when standard input is not a
// terminal (naming the flag), on Ctrl-C ("user aborted"), at end of input or
// when the context ends.
core::Result<std::string> Prompt(const core::Context& ctx, const PromptField& field);

}  // namespace cliio
