// discovery experiments delete: delete an experiment that has no versions yet.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Deletes one experiment by its ID and reports the result as JSON or as one line. It asks for no
// confirmation, unlike deleting a whole run, and doesn't look at the version count first, so any
// refusal has to come back as an error from the delete call.
core::Status runExperimentsDelete(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args.at(0);
  if (auto st = svc.Discovery().DeleteDiscoveryExperiment(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete experiment"));
  }
  // The call returns no record, so the JSON consists of the ID argument and a fixed status.
  if (inv.JSON()) return inv.out.EmitJSON({{"experiment_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Experiment deleted.");
  return core::Ok();
}

}  // namespace

void AddExperimentsDeleteCmd(Command& group) {
  group.Add({.use = "delete <experiment-id>",
             .short_help = "Delete an experiment that has no versions yet",
             .example = "  corvane discovery experiments delete <experiment-id>",
             .args = ExactArgs(1),
             .run = runExperimentsDelete});
}

}  // namespace commands::discovery
