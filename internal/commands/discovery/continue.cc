// discovery continue: extend a finished run's version budget.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Extends a run by a number of versions and then shows it. The count goes to the service with the
// run ID, and the status in the returned record is checked to see whether the run started. The
// result of that check becomes the result of the command, but the run is printed either way.
struct ContinueOptions {
  int versions = 1;
};

core::Status runContinue(Invocation& inv, const corvane::Services& svc, const ContinueOptions& o) {
  auto run = svc.Discovery().ContinueDiscoveryRun(inv.ctx, inv.args.at(0), o.versions);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to continue discovery run"));
  // Kept for later and not returned at once, so the record is still shown when the check fails.
  auto started = shared::CheckStarted("discovery run", {run->Status, {}, {}});
  if (inv.JSON()) {
    // An output error comes before the start check: if the JSON can't be written, that is the
    // error returned.
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*run)); !st) return st;
    return started;
  }
  if (started) {
    inv.out.PrintSuccess(shared::Sprintf("Discovery run extended by %d version(s).", o.versions));
    inv.out.Println();
  }
  PrintRunDetails(inv, *run);
  return started;
}

}  // namespace

void AddContinueCmd(Command& group) {
  auto [cmd, o] = group.Add<ContinueOptions>({.use = "continue <run-id>",
                                              .short_help = "Extend a finished run's version budget",
                                              .long_help = "Extend a finished discovery run's version budget.",
                                              .example = "  corvane discovery continue <run-id> --versions 5",
                                              .args = ExactArgs(1)},
                                             runContinue);
  // The default given here repeats the field's initial value of 1, so change both together.
  cmd.Int("-n,--versions", &o.versions, "Number of additional versions").Default("1");
}

}  // namespace commands::discovery
