// The one confirmation question of destructive commands.
#include "internal/commands/shared/confirm.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/core/text.h"
#include "internal/platform/platform.h"

namespace commands::shared {
namespace {

// Words are separated by the blanks core::TrimSpace drops.
std::string_view firstWord(std::string_view line) {
  line = core::TrimSpace(line);
  const auto end = line.find_first_of(" \t\r\n\v\f");
  return end == std::string_view::npos ? line : line.substr(0, end);
}

}  // namespace

bool Accepted(Accept accept, std::string_view line) {
  switch (accept) {
    case Accept::ExactYes: return firstWord(line) == "yes";
    case Accept::YesAnyCase: return core::Lower(firstWord(line)) == "yes";
    case Accept::YOrYesAnyCase: {
      const std::string all = core::Lower(core::TrimSpace(line));
      return all == "y" || all == "yes";
    }
  }
  return false;
}

core::Status RequireForceInJSON(const Invocation& inv, bool force, std::string_view what) {
  if (force || !inv.JSON()) return core::Ok();
  return core::Fail("--force is required in JSON mode to " + std::string(what));
}

core::Result<bool> Confirm(Invocation& inv, bool force, const ConfirmRule& rule) {
  if (force) return true;
  if (auto st = RequireForceInJSON(inv, force, rule.what); !st) return core::Fail(st.error());
  // Standard output that is no terminal (a file, a pipe) is not where the
  // user looks: the question goes to standard error, beside the progress.
  const bool shown = inv.io.OutIsTerminal();
  // A run already ended (its standard output gone) asks nobody; the read
  // below then declines as it did.
  const bool ended = inv.ctx.Err().has_value();
  if (!rule.warning.empty() && !ended) {
    if (shown)
      inv.out.PrintWarning(rule.warning);
    else
      inv.out.PrintWarningOnStderr(rule.warning);
  }
  if (!rule.question.empty() && !ended) {
    if (shown)
      inv.out.WriteStdout(rule.question);
    else
      inv.out.WriteStderr(rule.question);
  }
  // On a terminal the answer is read key by key, as every other question's
  // is: alike on each system, and typed ahead of the question it is still
  // the answer (the Windows console's own line editing, under Wine, takes
  // the line end such input carries for no Enter and waits on for ever).
  // Its echo goes to standard error, so that one must show too; an ended
  // run's read fails at once as it did, with nothing written.
  const bool keys = !ended && inv.io.InIsTerminal() && inv.io.ErrIsTerminal();
  auto line = keys ? inv.io.ReadShown(inv.ctx, "") : inv.io.ReadLine(inv.ctx);
  // A question in a file or a pipe has no Enter echoed after it: its line
  // is ended here, so that what follows there (progress, an error) starts
  // a line of its own.
  if (!rule.question.empty() && !ended && !shown && !inv.io.ErrIsTerminal()) inv.out.WriteStderr("\n");
  if (!line) {
    if (auto e = inv.ctx.Err()) return core::Fail(*e);
    // Ctrl-C as a key ends the command as the signal does.
    if (line.error().Is(platform::ErrInterrupted())) return core::Fail(core::ErrCanceled());
  }
  const bool yes = line && Accepted(rule.accept, *line);
  if (!yes && !rule.declined.empty()) inv.out.PrintMuted(rule.declined);
  return yes;
}

ConfirmRule DeletionRule(std::string what, std::string warning) {
  return {.what = std::move(what),
          .warning = std::move(warning),
          .question = "Type 'yes' to confirm deletion: ",
          .declined = "Deletion cancelled.",
          .accept = Accept::ExactYes};
}

bool Asks(const Invocation& inv, bool force) { return !force && !inv.JSON(); }

namespace {

// `line` with the text of each span that breaks it made one line; the
// program's own spans never do.
cliio::StyledText OneLineSpans(const cliio::StyledText& line) {
  cliio::StyledText one;
  for (const auto& s : line.spans()) {
    if (s.literal)
      one += cliio::StyledText::Own(s.style, cliio::Literal::Own(s.text));
    else if (!core::HasLineBreak(s.text))
      one += s.content ? cliio::StyledText(s.style, cliio::Content(s.text)) : cliio::StyledText(s.style, s.text);
    else if (s.content)
      one += cliio::StyledText(s.style, cliio::Content(cliio::Printer::OneLine(s.text)));
    else
      one += cliio::StyledText(s.style, cliio::Printer::OneLine(s.text));
  }
  return one;
}

}  // namespace

void PrintSummaryLine(const Invocation& inv, bool asks, const cliio::StyledText& line) {
  bool breaks = false;
  for (const auto& s : line.spans()) breaks = breaks || (!s.literal && core::HasLineBreak(s.text));
  const cliio::StyledText shown = (breaks ? OneLineSpans(line) : line) + "\n";
  // Standard output that is no terminal holds the outcome alone; the user
  // answering looks at standard error, where the question goes.
  if (inv.JSON() || (asks && !inv.io.OutIsTerminal()))
    inv.out.WriteStderr(shown);
  else
    inv.out.WriteStdout(shown);
}

}  // namespace commands::shared
