#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/core/strconv.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

struct StartOptions {
  std::string model;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

core::Status runStart(Invocation& inv, const StartOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto& mirel = *(*svc)->Mirel;
  cliio::Progress("Starting task...");
  auto task = mirel.StartTask(inv.ctx, inv.args.at(0), modelTypeFor(o.model, *(*svc)->Config));
  if (!task) return core::Fail(core::Wrap(task.error(), "failed to start task"));
  if (o.wait) {
    cliio::Progress("Waiting for task to reach a terminal state (timeout " + core::FormatDuration(o.timeout) + ")...");
    if (auto st = waitForTask(inv.ctx, mirel, task->ID.empty() ? inv.args.at(0) : task->ID, o.timeout, *task); !st) {
      return st;
    }
  }
  const bool failed = o.wait && agentFailed(task->AgentStatus);
  const std::string failure = "task agent " + task->AgentStatus;
  if (cliio::JSONOutput()) {
    if (auto st = cliio::EmitJSON(corvane::ToJSON(*task)); !st) return st;
    return failed ? core::Fail(failure) : core::Ok();
  }
  if (failed) {
    cliio::PrintError("Task agent " + task->AgentStatus);
    cliio::Println();
    cliio::PrintLabelValue("ID", task->ID);
    cliio::PrintLabelValue("Status", task->TaskStatus);
    cliio::PrintLabelValue("Agent Status", task->AgentStatus);
    return core::Fail(failure);
  }
  cliio::PrintSuccess("Task started successfully!");
  cliio::Println();
  cliio::PrintLabelValue("ID", task->ID);
  cliio::PrintLabelValue("Name", workflow::TerminalSafe(inv, task->Name));
  cliio::PrintLabelValue("Status", task->TaskStatus);
  cliio::PrintLabelValue("Agent Status", task->AgentStatus);
  cliio::Println();
  cliio::PrintMuted("Monitor progress: corvane task get " + task->ID);
  return core::Ok();
}

}  // namespace

void AddStartCmd(Command& group) {
  auto [cmd, o] = group.Add<StartOptions>(
      {.use = "start <task-id>",
       .short_help = "Start a task execution",
       .long_help = "Trigger the task's coding agent to begin working on it.",
       .example = "  corvane task start <task-id>\n  corvane task start <task-id> --wait --timeout 30m",
       .args = ExactArgs(1)},
      runStart);
  cmd.String("--model", &o.model, "Model type (optional, e.g., anthropic-claude-v45-sonnet)");
  cmd.Bool("--wait", &o.wait,
           "Block until the agent reaches a terminal state (agent_done, ready_for_review, stopped, failed)");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::task
