// discovery get: show a discovery run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Fetches one discovery run by its ID and shows it as JSON or as a titled block. The text form
// uses the same PrintRunDetails as cancel, continue and create, so a change to that block shows up
// in all of them.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  // Index 0 relies on the ExactArgs(1) in the registration below.
  auto run = svc.Discovery().GetDiscoveryRun(inv.ctx, inv.args.at(0));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to fetch discovery run"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
  inv.out.PrintTitle("Discovery Run");
  inv.out.Println();
  PrintRunDetails(inv, *run);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({.use = "get <run-id>",
             .short_help = "Show a discovery run",
             .long_help = "Show a discovery run in full.",
             .example = "  corvane discovery get <run-id>",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::discovery
