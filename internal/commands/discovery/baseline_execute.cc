// discovery baseline execute: execute the unmodified baseline code.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Reports that the execution was dispatched and does not wait for it to finish. The run ID comes
// from the single argument, and the reply goes to ReportDispatch, which handles the output.
core::Status runBaselineExecute(Invocation& inv, const corvane::Services& svc) {
  auto d = svc.Discovery().ExecuteDiscoveryBaseline(inv.ctx, inv.args.at(0));
  if (!d) return core::Fail(core::Wrap(d.error(), "failed to execute baseline"));
  return ReportDispatch(inv, "Baseline execution dispatched.", "baseline execution", *d);
}

}  // namespace

// The command has no flags, so the run function is given in the spec itself and no options type is
// needed.
void AddBaselineExecuteCmd(Command& group) {
  group.Add({.use = "execute <run-id>",
             .short_help = "Execute the unmodified baseline code",
             .example = "  corvane discovery baseline execute <run-id>",
             .args = ExactArgs(1),
             .run = runBaselineExecute});
}

}  // namespace commands::discovery
