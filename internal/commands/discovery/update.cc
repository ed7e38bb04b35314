// discovery update: update a discovery run.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Sends changes to a discovery run and prints the run that comes back. AddUpdateCmd binds the
// flags to these strings, and runUpdate passes them on in one request, then shows the reply as
// JSON or through PrintRunDetails.
struct RunUpdateOptions {
  std::string status, runner, compile, test, benchmark;
};

core::Status runUpdate(Invocation& inv, const corvane::Services& svc, const RunUpdateOptions& o) {
  // The values are matched by position, so their order must follow the parameter struct; the two
  // empty strings fill slots this command has no flag for. A flag that was not given goes in as an
  // empty string too.
  auto run = svc.Discovery().UpdateDiscoveryRun(inv.ctx, inv.args.at(0),
                                                {o.status, "", o.runner, o.compile, o.test, o.benchmark, ""});
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to update discovery run"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
  inv.out.PrintSuccess("Discovery run updated!");
  inv.out.Println();
  PrintRunDetails(inv, *run);
  return core::Ok();
}

}  // namespace

void AddUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<RunUpdateOptions>(
      {.use = "update <run-id>",
       .short_help = "Update a discovery run",
       .long_help = "Change a discovery run's status, runner or build commands.",
       .example = "  corvane discovery update <run-id> --runner my-runner --benchmark-cmd \"make bench\"",
       .args = ExactArgs(1)},
      runUpdate);
  cmd.String("--status", &o.status, "New status");
  cmd.String("--runner", &o.runner, "Runner name");
  cmd.String("--compile-cmd", &o.compile, "Compile command");
  cmd.String("--test-cmd", &o.test, "Unit test command");
  cmd.String("--benchmark-cmd", &o.benchmark, "Benchmark command");
}

}  // namespace commands::discovery
