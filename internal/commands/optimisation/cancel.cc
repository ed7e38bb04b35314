// optimisation cancel: cancel a running optimisation.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Asks the service to cancel one optimisation, named by the sole argument, and confirms it.
// runCancel stops at an error with a prefix added; on success it reports from the ID alone, since
// the call hands back nothing else that is used here. AddCancelCmd registers it with ExactArgs(1),
// which is what makes args[0] valid.
core::Status runCancel(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Cancelling optimisation " + id + "...");
  if (auto st = svc.Optimisations().CancelOptimisation(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to cancel optimisation"));
  }
  // The "cancelled" status is written here, not read back from the service.
  if (inv.JSON()) return inv.out.EmitJSON({{"optimisation_id", id}, {"status", "cancelled"}});
  inv.out.Println();
  inv.out.PrintSuccess("Optimisation " + id + " cancelled successfully");
  inv.out.Println();
  inv.out.PrintMuted("Check status with: corvane optimisation status " + id);
  return core::Ok();
}

}  // namespace

void AddCancelCmd(Command& group) {
  group.Add({.use = "cancel <optimisation-id>",
             .short_help = "Cancel a running optimisation",
             .long_help = "Cancel a running optimisation run.",
             .example = "  # Stop one run\n  corvane optimisation cancel <optimisation-id>",
             .args = ExactArgs(1),
             .run = runCancel});
}

}  // namespace commands::optimisation
