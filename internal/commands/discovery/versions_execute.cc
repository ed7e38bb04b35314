// discovery versions execute: dispatch execution for a version.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Asks the service to execute one version of a run and hands the reply to ReportDispatch, which
// prints it and decides whether the command succeeds.
core::Status runVersionsExecute(Invocation& inv, const corvane::Services& svc) {
  auto d = svc.Discovery().ExecuteDiscoveryVersion(inv.ctx, inv.args.at(0), inv.args.at(1));
  if (!d) return core::Fail(core::Wrap(d.error(), "failed to execute version"));
  return ReportDispatch(inv, "Version execution dispatched.", "version execution", *d);
}

}  // namespace

// ExactArgs(2) guarantees both positions the handler reads: the run id first, then the version id.
void AddVersionsExecuteCmd(Command& group) {
  group.Add({.use = "execute <run-id> <version-id>",
             .short_help = "Dispatch execution for a version",
             .example = "  corvane discovery versions execute <run-id> <version-id>",
             .args = ExactArgs(2),
             .run = runVersionsExecute});
}

}  // namespace commands::discovery
