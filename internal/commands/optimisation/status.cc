// optimisation status: check optimisation status.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Prints where an optimisation run stands and, in text mode, what to do next. runStatus makes one
// service call and does not poll, so the output describes a single moment. After the labelled
// fields the status word selects a closing message. The words are compared exactly, case included;
// one that matches no branch gets no message, though the Status line still shows it.
core::Status runStatus(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Checking optimisation status...");
  auto st = svc.Optimisations().GetOptimisationStatus(inv.ctx, id);
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get optimisation status"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*st));
  inv.out.Println();
  inv.out.PrintTitle("Optimisation Status");
  inv.out.Println();
  inv.out.PrintLabelValue("  Optimisation ID", id);
  inv.out.PrintLabelValue("  Status", st->Status);
  if (!st->Message.empty()) inv.out.PrintLabelValue("  Message", st->Message);
  // Tests whether a value is present, not whether it is above zero, so a run at 0 still prints
  // "0.0%". The number is already a percentage: 42.5 prints as "42.5%".
  if (st->Progress) inv.out.PrintLabelValue("  Progress", Fixed(*st->Progress, 1) + "%");
  if (!st->StartedAt.empty()) inv.out.PrintLabelValue("  Started At", st->StartedAt);
  if (!st->CompletedAt.empty()) inv.out.PrintLabelValue("  Completed At", st->CompletedAt);
  inv.out.Println();
  const std::string& s = st->Status;
  // These five words count as unfinished, requeued among them. A new unfinished state has to be
  // added here, or its user gets no advice.
  if (s == "created" || s == "pending" || s == "ready" || s == "running" || s == "requeued") {
    inv.out.PrintMuted("Optimisation is in progress. Check back later.");
    inv.out.PrintMuted("Run: corvane optimisation status " + id);
  } else if (s == "success") {
    inv.out.PrintSuccess("Optimisation completed successfully!");
    inv.out.PrintMuted("Get best solution with: corvane optimisation best " + id);
  } else if (s == "failed") {
    inv.out.PrintError("Optimisation failed");
    if (!st->Message.empty()) inv.out.PrintMuted("Error: " + st->Message);
  } else if (s == "cancelled") {
    inv.out.PrintWarning("Optimisation was cancelled");
  }
  // Also reached for failed and cancelled runs, because the query itself worked; a caller has to
  // read the status word to learn how the run ended.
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
