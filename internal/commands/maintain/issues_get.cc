// maintain issues get: show one issue in full.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

// Fetches a single issue by the ID given on the command line and prints it, as JSON or through
// PrintIssueDetails. A failed fetch ends the command before any result is written.
core::Status runIssuesGet(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching issue...");
  // Index 0 is present because the command is registered with ExactArgs(1); loosening that rule
  // would make at() throw when no ID is given.
  auto issue = svc.Maintain().GetIssue(inv.ctx, inv.args.at(0));
  if (!issue) return core::Fail(issue.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*issue));
  PrintIssueDetails(inv, *issue);
  return core::Ok();
}

}  // namespace

void AddIssuesGetCmd(Command& group) {
  group.Add({.use = "get <issue-id>",
             .short_help = "Show one issue in full",
             .long_help = "Show one issue of the board in full.",
             .example = "  corvane maintain issues get <issue-id>",
             .args = ExactArgs(1),
             .run = runIssuesGet});
}

}  // namespace commands::maintain
