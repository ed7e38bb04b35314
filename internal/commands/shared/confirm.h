// The one confirmation question of destructive commands. Each command states
// its rule where it asks: the words that go on, what an interrupted read
// means and the texts around the question.
#pragma once

#include <string>
#include <string_view>

#include "internal/cliio/styled_text.h"
#include "internal/core/error.h"

namespace commands {
struct Invocation;
}  // namespace commands

namespace commands::shared {

// The answers that go on; anything else, an empty line included, declines.
enum class Accept {
  ExactYes,       // the first word of the line is "yes", letter case as typed
  YesAnyCase,     // the first word of the line is "yes" in any letter case
  YOrYesAnyCase,  // the whole line, blanks around dropped, is "y" or "yes" in any letter case
};

struct ConfirmRule {
  std::string what;      // completes "--force is required in JSON mode to <what>"
  std::string warning;   // a warning line before the question (none when empty)
  std::string question;  // written without a line end (none when empty)
  std::string declined;  // a muted line when the answer declines (none when empty)
  Accept accept = Accept::ExactYes;
};

// The rule most deletes state: "Type 'yes' to confirm deletion: " after
// `warning`, the first word exactly "yes" goes on, and a declined answer
// says "Deletion cancelled.".
ConfirmRule DeletionRule(std::string what, std::string warning);

// True when `force`, without asking. JSON mode never asks, since standard
// output holds the one document and a question on standard error would wait
// on nobody: it fails with "--force is required in JSON mode to <what>". In
// text mode the warning and the question go to standard output (to standard
// error when standard output is no terminal) and one line of standard input
// answers: at a terminal (standard error one too, where its echo goes) read
// key by key as every question is, Ctrl-C being a key then. The end of input
// declines; Ctrl-C (the key or the signal) fails with the interruption's
// error, so that an interrupted run never reads as a finished one.
core::Result<bool> Confirm(Invocation& inv, bool force, const ConfirmRule& rule);

// Writes one line of what a question asks about (the record it deletes):
// beside the question when `asks`, so that whoever answers sees it, else on
// standard output; in JSON mode on standard error, beside the progress. One
// line whatever its text holds, as cliio::Printer::OneLine makes it.
void PrintSummaryLine(const Invocation& inv, bool asks, const cliio::StyledText& line);

// Whether Confirm with `force` would ask, given that nothing ends the run first.
bool Asks(const Invocation& inv, bool force);

// The JSON-mode refusal alone, for commands that fail before reading what
// their question names.
core::Status RequireForceInJSON(const Invocation& inv, bool force, std::string_view what);

// Whether an answer line goes on under `accept`.
bool Accepted(Accept accept, std::string_view line);

}  // namespace commands::shared
