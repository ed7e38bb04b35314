// target generate status: check the status of a target generate run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::target {
namespace {

// Asks the service once and prints the answer without polling, so a run still in progress has to
// be queried again later. The returned status tells whether the lookup worked, not whether the
// generation did.
core::Status runGenerateStatus(Invocation& inv, const corvane::Services& svc) {
  // at() throws on an empty argument list; ExactArgs(1) in the registration below keeps an
  // invocation without a task ID from getting here.
  const std::string& taskID = inv.args.at(0);
  inv.out.Progress("Checking target generate status...");
  auto st = svc.Processes().GetProcessStatus(inv.ctx, taskID);
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get target generate status"));
  // JSON output ends here, so the titles and hints below don't mix with the document.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*st));

  inv.out.Println();
  inv.out.PrintTitle("Target Generate Status");
  inv.out.PrintLabelValue("Task ID", taskID);
  inv.out.PrintLabelValue("Status", st->Status);
  // These three labels are left out when their value is empty. Status is printed even when empty,
  // and the last branch below then reports it as unknown.
  if (!st->TaskType.empty()) inv.out.PrintLabelValue("Task Type", st->TaskType);
  if (!st->CreatedAt.empty()) inv.out.PrintLabelValue("Created", st->CreatedAt);
  if (!st->UpdatedAt.empty()) inv.out.PrintLabelValue("Updated", st->UpdatedAt);
  inv.out.Println();

  const std::string& s = st->Status;
  // The comparison is exact and case-sensitive: "requeued" counts as in progress, while "Running"
  // would fall through to the branch that prints the raw text.
  if (s == "ready" || s == "created" || s == "pending" || s == "running" || s == "requeued") {
    inv.out.PrintMuted("Generation is still in progress...");
  } else if (s == "success") {
    inv.out.PrintSuccess("Generation completed successfully!");
    inv.out.PrintMuted("Check for new versions with: corvane target list --project <id>");
  } else if (s == "failed") {
    // The command itself succeeded: it reports the run's state.
    inv.out.PrintError("Generation failed");
  } else if (s == "cancelled") {
    inv.out.PrintWarning("Generation was cancelled");
  } else if (!s.empty()) {
    // A state not named above is shown verbatim, so "paused" prints "Status: paused" instead of
    // being hidden.
    inv.out.PrintMuted("Status: " + s);
  } else {
    inv.out.PrintMuted("Status: unknown");
  }
  return core::Ok();
}

}  // namespace

void AddGenerateStatusCmd(Command& generate) {
  generate.Add({.use = "status <task-id>",
                .short_help = "Check status of a target generate run",
                .long_help = "Check the status of a target generate run (an AI-application run) by its Task ID.\n\n"
                             "The Task ID is shown as \"Task ID\" when generation starts; it is not the\n"
                             "Process ID. For a 'target validate' or 'validation run' run use\n"
                             "'corvane validation status' with that run's Process ID instead: it is a\n"
                             "different kind of run with its own status, which this command does not look up.",
                .example = "  corvane target generate status <task-id>",
                .args = ExactArgs(1),
                .run = runGenerateStatus});
}

}  // namespace commands::target
