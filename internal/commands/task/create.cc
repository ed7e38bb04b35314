// task create: create a new standalone coding task.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/waiting.h"
#include "internal/commands/task/subcommands.h"
#include "internal/core/strconv.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Creates a task from a prompt and, on request, starts it and waits for its agent to end. Flag
// checks come before any service call, then the project is resolved, the task created, its start
// checked and the wait run. The task record is shared by these steps: the wait replaces it with
// the latest one polled, and all later output reads from it. Two results steer the ending: whether
// the start worked, and the overall outcome, which also covers how the agent ended.
struct CreateOptions {
  std::string project, prompt, model;
  bool auto_start = false;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  // Refused before anything is created, so a wrong flag pair leaves no stray task behind.
  if (o.wait && !o.auto_start) {
    return core::Fail("--wait requires --auto-start (a task that is not started never reaches a terminal state)");
  }
  // Runs with or without --wait, so a bad --timeout is rejected even when nothing would wait.
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& mirel = svc.Mirel();

  corvane::CreateTaskRequest req;
  req.ProjectID = *projectID;
  req.Prompt = o.prompt;
  // The type and size are fixed; no flag of this command changes them.
  req.TaskType = "agent";
  req.Size = 1;
  req.AutoStart = o.auto_start;
  req.ModelType = modelTypeFor(o.model, svc.Config());

  inv.out.Progress("Creating task...");
  auto task = mirel.CreateTask(inv.ctx, req);
  if (!task) return core::Fail(core::Wrap(task.error(), "failed to create task"));
  // A task created without a start has nothing to have failed yet.
  auto started = o.auto_start ? checkTaskStarted(*task) : core::Ok();
  // Skipped when the start already failed, since that failure is the result to report.
  if (o.wait && started) {
    inv.out.Progress("Task ID: " + task->ID);
    inv.out.Progress("Waiting for task to reach a terminal state (timeout " + core::FormatDuration(o.timeout) + ")...");
    // A copy is needed because waitForTask takes the ID by reference and overwrites *task on each
    // poll; passing task->ID would have it read from the very record being replaced.
    const std::string id = task->ID;
    if (auto st = waitForTask(inv.ctx, mirel, id, o.timeout, inv.pace.poll, *task); !st) {
      // A wait that ends in an error leaves here, before any of the task output below; the get
      // command is passed along for looking the task up later.
      return shared::EndWait(inv.out, st, "task", "corvane task get " + id);
    }
  }
  // Starts as the result of the start check and can only turn from success to failure. With
  // --wait, a final status of "stopped" gives "task agent stopped", while "ready_for_review" stays
  // a success.
  auto outcome = started;
  if (outcome && o.wait && agentFailed(task->AgentStatus))
    outcome = core::Fail(core::Said({"task agent ", core::ServiceText(task->AgentStatus)}));
  if (inv.JSON()) {
    // The record is printed for a failed task too, and the outcome is returned after it, so a
    // script gets both the data and the failure. An error while printing takes precedence.
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*task)); !st) return st;
    return outcome;
  }
  // Two failures meet here. If the start worked, the agent ended badly and its status is in the
  // error line; if not, both statuses are printed as labels instead. The ID is shown either way,
  // because the task exists.
  if (!outcome) {
    if (started) inv.out.PrintError("Task agent " + task->AgentStatus);
    inv.out.PrintLabelValue("ID", task->ID);
    if (!started) {
      inv.out.PrintLabelValue("Status", task->TaskStatus);
      inv.out.PrintLabelValue("Agent Status", task->AgentStatus);
    }
    return outcome;
  }
  inv.out.PrintSuccess("Task created successfully!");
  inv.out.Println();
  inv.out.PrintLabelValue("ID", task->ID);
  inv.out.PrintLabelValue("Name", task->Name);
  inv.out.PrintLabelValue("Status", task->TaskStatus);
  inv.out.PrintLabelValue("Agent Status", task->AgentStatus);
  inv.out.PrintMuted(o.auto_start ? "\nTask will start automatically..."
                                  : "\nTask created but not started. Use 'corvane task start <task-id>' to start it.");
  inv.out.Println();
  inv.out.PrintMuted("View details: corvane task get " + task->ID);
  return core::Ok();
}

}  // namespace

// The model flag has no default here, so an empty value lets modelTypeFor fall back to the
// configuration.
void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {.use = "create",
       .short_help = "Create a new standalone coding task",
       .long_help = "Create a standalone coding task for a project from a prompt, optionally started at once.",
       .example = "  corvane task create --project <project-id> --prompt \"Add input validation\"\n"
                  "  corvane task create --project <project-id> --prompt \"Fix the flaky test\" --auto-start --wait",
       .args = NoArgs()},
      runCreate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--prompt", &o.prompt, "Task prompt/description (required)").Required();
  cmd.String("--model", &o.model, "Model type (optional, e.g., anthropic-claude-v45-sonnet)");
  cmd.Bool("--auto-start", &o.auto_start, "Automatically start the task after creation");
  cmd.Bool("--wait", &o.wait, "With --auto-start: block until the agent reaches a terminal state");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::task
