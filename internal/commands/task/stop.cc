#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

core::Status runStop(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto& mirel = *(*svc)->Mirel;
  const std::string& id = inv.args.at(0);
  cliio::Progress("Stopping task...");
  if (auto st = mirel.StopTask(inv.ctx, id); !st) return st;
  cliio::Progress("Fetching task...");
  auto t = mirel.GetTask(inv.ctx, id);
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*t));
  cliio::PrintSuccess("Task stopped");
  cliio::Println();
  cliio::PrintLabelValue("ID", t->ID);
  cliio::PrintLabelValue("Name", workflow::TerminalSafe(inv, t->Name));
  cliio::PrintLabelValue("Status", formatTaskStatus(t->TaskStatus));
  cliio::PrintLabelValue("Agent Status", formatAgentStatus(t->AgentStatus));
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
