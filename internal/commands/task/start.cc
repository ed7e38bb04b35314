// task start: start a task execution.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/waiting.h"
#include "internal/commands/task/subcommands.h"
#include "internal/core/strconv.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Starts a task and, with --wait, blocks until its agent has finished. One task record runs
// through all stages of runStart: StartTask returns it, checkTaskStarted judges it, waitForTask
// updates it with its last read, and the output prints what it then holds. The start's verdict and
// the final outcome are kept apart, so that a start that failed at once and an agent that failed
// during the wait are reported differently.
struct StartOptions {
  std::string model;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

core::Status runStart(Invocation& inv, const corvane::Services& svc, const StartOptions& o) {
  // Checked before StartTask, so an unacceptable time-out is refused without having started
  // anything.
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  auto& mirel = svc.Mirel();
  inv.out.Progress("Starting task...");
  auto task = mirel.StartTask(inv.ctx, inv.args.at(0), modelTypeFor(o.model, svc.Config()));
  if (!task) {
    // A start that went through is not reported as one that failed.
    if (task.error().As<corvane::TaskStartedUnread>()) return core::Fail(task.error());
    return core::Fail(core::Wrap(task.error(), "failed to start task"));
  }
  auto started = checkTaskStarted(*task);
  if (o.wait && started) {
    // The ID from the reply is preferred; the argument fills in for an empty one, so the polling
    // and the command suggested after a broken-off wait both have an ID.
    const std::string id = task->ID.empty() ? inv.args.at(0) : task->ID;
    inv.out.Progress("Task ID: " + id);
    inv.out.Progress("Waiting for task to reach a terminal state (timeout " + core::FormatDuration(o.timeout) + ")...");
    if (auto st = waitForTask(inv.ctx, mirel, id, o.timeout, inv.pace.poll, *task); !st) {
      return shared::EndWait(inv.out, st, "task", "corvane task get " + id);
    }
  }
  // Begins as the start's verdict. The agent's state can turn it into a failure only after a wait.
  auto outcome = started;
  if (outcome && o.wait && agentFailed(task->AgentStatus))
    outcome = core::Fail(core::Said({"task agent ", core::ServiceText(task->AgentStatus)}));
  // The record is printed even when the outcome is a failure, and the failure is returned
  // afterwards. An error in printing takes its place.
  if (inv.JSON()) {
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*task)); !st) return st;
    return outcome;
  }
  if (!outcome) {
    // If the start itself was good, the failure came from the wait and is printed here; otherwise
    // the returned status alone carries the reason.
    if (started) {
      inv.out.PrintError("Task agent " + task->AgentStatus);
      inv.out.Println();
    }
    inv.out.PrintLabelValue("ID", task->ID);
    inv.out.PrintLabelValue("Status", task->TaskStatus);
    inv.out.PrintLabelValue("Agent Status", task->AgentStatus);
    return outcome;
  }
  inv.out.PrintSuccess("Task started successfully!");
  inv.out.Println();
  inv.out.PrintLabelValue("ID", task->ID);
  inv.out.PrintLabelValue("Name", task->Name);
  inv.out.PrintLabelValue("Status", task->TaskStatus);
  inv.out.PrintLabelValue("Agent Status", task->AgentStatus);
  inv.out.Println();
  inv.out.PrintMuted("Monitor progress: corvane task get " + task->ID);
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
  // Duration reads the target's value while registering the flag, so the 20 minutes set in
  // StartOptions become the default shown in the help.
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::task
