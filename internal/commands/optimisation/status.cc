#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::optimisation {
namespace {

core::Status runStatus(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args[0];
  cliio::Progress("Checking optimisation status...");
  auto st = (*svc)->Tamsel->GetOptimisationStatus(inv.ctx, id);
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get optimisation status"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*st));
  cliio::Println();
  cliio::PrintTitle("Optimisation Status");
  cliio::Println();
  cliio::PrintLabelValue("  Optimisation ID", workflow::TerminalSafe(inv, id));
  cliio::PrintLabelValue("  Status", st->Status);
  if (!st->Message.empty()) cliio::PrintLabelValue("  Message", workflow::TerminalSafe(inv, st->Message));
  if (st->Progress) cliio::PrintLabelValue("  Progress", Fixed(*st->Progress, 1) + "%");
  if (!st->StartedAt.empty()) cliio::PrintLabelValue("  Started At", st->StartedAt);
  if (!st->CompletedAt.empty()) cliio::PrintLabelValue("  Completed At", st->CompletedAt);
  cliio::Println();
  const std::string& s = st->Status;
  if (s == "created" || s == "pending" || s == "ready" || s == "running" || s == "requeued") {
    cliio::PrintMuted("Optimisation is in progress. Check back later.");
    cliio::PrintMuted("Run: corvane optimisation status " + workflow::TerminalSafe(inv, id));
  } else if (s == "success") {
    cliio::PrintSuccess("Optimisation completed successfully!");
    cliio::PrintMuted("Get best solution with: corvane optimisation best " + workflow::TerminalSafe(inv, id));
  } else if (s == "failed") {
    cliio::PrintError("Optimisation failed");
    if (!st->Message.empty()) cliio::PrintMuted("Error: " + workflow::TerminalSafe(inv, st->Message));
  } else if (s == "cancelled") {
    cliio::PrintWarning("Optimisation was cancelled");
  }
  return core::Ok();
}

}  // namespace

void AddStatusCmd(Command& group) {
  group.Add({.use = "status <optimisation-id>",
             .short_help = "Check optimisation status",
             .long_help = "Check the current status of an optimisation run.",
             .example = "  # Status of one run\n  corvane optimisation status <optimisation-id>",
             .args = ExactArgs(1),
             .run = runStatus});
}

}  // namespace commands::optimisation
