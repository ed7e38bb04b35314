// task stop: stop a running task.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

core::Status runStop(Invocation& inv, const corvane::Services& svc) {
  auto& mirel = svc.Mirel();
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Stopping task...");
  if (auto st = mirel.StopTask(inv.ctx, id); !st) return st;
  inv.out.Progress("Fetching task...");
  auto t = mirel.GetTask(inv.ctx, id);
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*t));
  // Only a state the agent ends in is a stopped task; any other (running,
  // pending) is one the stop has not reached yet.
  if (!t->AgentStatus.empty() && !agentFinished(t->AgentStatus)) {
    inv.out.PrintWarning("Stop requested; the task's state is still " + t->AgentStatus + ".");
  } else {
    inv.out.PrintSuccess("Task stopped");
  }
  inv.out.Println();
  inv.out.PrintLabelValue("ID", t->ID);
  inv.out.PrintLabelValue("Name", t->Name);
  inv.out.PrintLabelValue("Status", formatTaskStatus(t->TaskStatus));
  inv.out.PrintLabelValue("Agent Status", formatAgentStatus(t->AgentStatus));
  return core::Ok();
}

}  // namespace

void AddStopCmd(Command& group) {
  group.Add({.use = "stop <task-id>",
             .short_help = "Stop a running task",
             .long_help = "Cancel the agent working on the task, then show the task's state after the stop.",
             .example = "  corvane task stop <task-id>",
             .args = ExactArgs(1),
             .run = runStop});
}

}  // namespace commands::task
