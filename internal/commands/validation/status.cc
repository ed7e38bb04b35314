// validation status: check status of a validation run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/validation/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::validation {
namespace {

// Looks up one validation run by its process ID and reports its state once, without polling. The
// ID is the command's single argument, which ExactArgs(1) in AddStatusCmd guarantees, so at(0) has
// something to read. The reply is emitted as JSON or printed as labelled fields, followed by a
// closing line chosen by the status.
core::Status runStatus(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Checking validation status...");
  auto st = svc.Processes().GetDirectProcessStatus(inv.ctx, inv.args.at(0));
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get validation status"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*st));
  inv.out.Println();
  inv.out.PrintTitle("Validation Status");
  inv.out.PrintLabelValue("Run ID", inv.args.at(0));
  inv.out.PrintLabelValue("Status", st->Status);
  // These fields are optional in the reply; empty ones are left out instead of shown as bare
  // labels.
  if (!st->TaskType.empty()) inv.out.PrintLabelValue("Task Type", st->TaskType);
  if (!st->CreatedAt.empty()) inv.out.PrintLabelValue("Created", st->CreatedAt);
  if (!st->UpdatedAt.empty()) inv.out.PrintLabelValue("Updated", st->UpdatedAt);
  inv.out.Println();
  const std::string& s = st->Status;
  // Each of these states counts as unfinished, so "requeued" gets the same closing line as
  // "running".
  if (s == "created" || s == "pending" || s == "ready" || s == "running" || s == "requeued") {
    inv.out.PrintMuted("Validation is still in progress...");
  } else if (s == "success") {
    inv.out.PrintSuccess("Validation completed successfully!");
    inv.out.PrintMuted("View results with: corvane validation results --project <id> --target <target-id>");
  } else if (s == "failed") {
    inv.out.PrintError("Validation failed");
    inv.out.PrintMuted("View results with: corvane validation results --project <id> --target <target-id> --logs");
  } else if (s == "cancelled") {
    inv.out.PrintWarning("Validation was cancelled");
  } else {
    // A state not listed above is shown as received, and an empty one as "unknown".
    inv.out.PrintMuted("Status: " + (s.empty() ? std::string("unknown") : s));
  }
  // The result tells whether the lookup worked, not how the run went: a failed run still returns
  // Ok here, unlike validation run with --wait, which returns an error for it.
  return core::Ok();
}

}  // namespace

// There are no flags of its own, so this uses the plain form of Add, without an options struct,
// and runStatus takes none.
void AddStatusCmd(Command& group) {
  group.Add({.use = "status <process-id>",
             .short_help = "Check status of a validation run",
             .long_help = "Read the status of a validation run (from 'target validate' or 'validation run')\n"
                          "by its process ID. A 'target generate' run is a different kind of run (an AI\n"
                          "application, not a validation) with its own status endpoint: look it up with\n"
                          "'corvane target generate status'; this command does not.",
             .example = "  corvane validation status <process-id>",
             .args = ExactArgs(1),
             .run = runStatus});
}

}  // namespace commands::validation
