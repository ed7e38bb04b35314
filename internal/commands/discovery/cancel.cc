// discovery cancel: cancel a discovery run (history is kept).
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/core/strconv.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Cancels in two steps: first the agent run attached to the discovery run, then the run's own
// status. The run is fetched beforehand because its record holds the agent run ID. A failure at
// either step returns at once, so the status is not written after a failed agent cancel. The
// report is based on the record the update returns, not on what was asked for.
core::Status runCancel(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args.at(0);
  auto run = svc.Discovery().GetDiscoveryRun(inv.ctx, id);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to fetch discovery run"));
  const bool hasAgent = !run->AgentRunID.empty();
  if (hasAgent) {
    // A missing agent service is an error here and not a skip: going on would mark the run
    // cancelled although its agent was never told to stop.
    core::Status st = svc.AgentsPtr() ? svc.Agents().CancelAgentRun(inv.ctx, run->AgentRunID)
                                      : core::Fail("the agent service is not configured");
    if (!st) return core::Fail(core::Wrap(st.error(), "failed to cancel agent run " + run->AgentRunID));
  } else {
    inv.out.PrintWarning(
        "Run has no agent run to cancel; setting status only. If an agent is running, it may "
        "continue.");
  }
  // Runs without an agent run get here too, after the warning, so their status still changes.
  auto updated = svc.Discovery().UpdateDiscoveryRun(inv.ctx, id, {.Status = "cancelled"});
  if (!updated) {
    // Only claim a cancelled agent when one was.
    return core::Fail(core::Wrap(
        updated.error(), hasAgent ? "agent run cancelled, but failed to set run status" : "failed to set run status"));
  }
  // JSON output leaves out the check below, so a script has to read the status field itself.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*updated));
  // The returned record says what the run is now: only "cancelled" is a
  // cancelled run.
  if (!updated->Status.empty() && !core::EqualFold(updated->Status, "cancelled") &&
      !core::EqualFold(updated->Status, "canceled")) {
    inv.out.PrintWarning("Cancel of discovery run " + id + " requested; its state is still " + updated->Status + ".");
  } else {
    // An empty returned status also ends up here and counts as cancelled.
    inv.out.PrintSuccess("Discovery run " + id + " cancelled (history preserved).");
  }
  inv.out.Println();
  PrintRunDetails(inv, *updated);
  return core::Ok();
}

}  // namespace

void AddCancelCmd(Command& group) {
  group.Add({.use = "cancel <run-id>",
             .short_help = "Cancel a discovery run (history is kept)",
             .long_help = "Stop a discovery run's agent. The run, with its versions, experiments and metrics,\n"
                          "stays queryable; to remove it, use 'corvane discovery delete'.",
             .example = "  corvane discovery cancel <run-id>",
             .args = ExactArgs(1),
             .run = runCancel});
}

}  // namespace commands::discovery
