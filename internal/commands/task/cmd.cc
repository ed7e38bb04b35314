// The task group: its help and its subcommands.
#include "internal/cliio/cliio.h"
#include "internal/cliio/status.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/task/subcommands.h"
#include "internal/config/config.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/wait.h"

namespace commands::task {
namespace {

// Sets up the task group and holds the helpers its subcommands share. The status formatters serve
// the get and list output, while create uses the rest: it picks a model, checks that a started
// task did start, polls until the agent is finished and then asks whether that end was a failure.
// The help text below repeats the subcommand list by hand, in the order Cmd adds them, so a
// command added or removed there needs the same change here.
constexpr const char* kTaskLong = R"(Manage AI coding tasks and their execution.

A task is a work item with a prompt: a coding agent works on it and produces
code changes (a changeset). Tasks are created on their own or by a plan.

TASK STATES
===========
  todo         Created, not worked on yet
  in_progress  An agent is working on it
  done         Finished
  failed       The agent could not finish it
  cancelled    Stopped before it finished

COMMANDS
========
  list     List the tasks of a project
  get      Show a task
  create   Create a standalone task
  delete   Delete a task
  start    Start a task's coding agent
  stop     Stop a task's coding agent
  logs     Show a task's agent message log
  pr       Create a pull request from a completed task

LIFE CYCLE
==========
  1. Create:   corvane task create --project my-app --prompt "Add input validation"
  2. Start:    corvane task start <task-id>
  3. Monitor:  corvane task get <task-id>
  4. Review:   corvane task logs <task-id>
  5. Pull request:  corvane task pr <task-id>

TASKS FROM PLANS
================
  corvane plan create breaks a feature into tasks; list them with
  corvane task list --project my-app and start each like any other task.

RELATED COMMANDS
================
  corvane plan       Create feature plans
  corvane changeset  Work with the changesets tasks produce)";

}  // namespace

// Task and agent statuses are separate vocabularies, so each formatter names its own view; passing
// a status to the wrong one would look it up among the other kind's words.
cliio::StyledText formatTaskStatus(std::string_view status) {
  return cliio::StatusWord(cliio::StatusView::kTaskStatus, status);
}

cliio::StyledText formatAgentStatus(std::string_view status) {
  return cliio::StatusWord(cliio::StatusView::kAgentStatus, status);
}

// The flag wins over the configured model. With neither set the result is nullopt, not an empty
// string, so the request names no model.
std::optional<std::string> modelTypeFor(const std::string& flag, const config::Config& cfg) {
  if (!flag.empty()) return flag;
  if (!cfg.ModelType.empty()) return cfg.ModelType;
  return std::nullopt;
}

// Decides when waitForTask stops polling. A final status left out of this list would keep a wait
// going until its timeout.
bool agentFinished(std::string_view s) {
  return s == "agent_done" || s == "ready_for_review" || s == "stopped" || s == "failed";
}

// Both words must also be in agentFinished, or a wait would never end on them. The other two final
// ones, agent_done and ready_for_review, count as success.
bool agentFailed(std::string_view s) { return s == "stopped" || s == "failed"; }

core::Status checkTaskStarted(const corvane::Task& t) {
  // Only the status counts: a task run again may still carry the error of
  // its last run.
  return shared::CheckStarted("task", {t.AgentStatus, {}, t.ErrorMessage.value_or("")});
}

// Each successful poll overwrites last, so the caller holds the newest record that was read even
// when the wait itself ends in an error.
core::Status waitForTask(const core::Context& ctx, corvane::Mirel& mirel, const std::string& taskID,
                         std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval, corvane::Task& last) {
  return corvane::WaitFor(ctx, timeout, interval, [&](const core::Context& c) -> core::Result<bool> {
    auto t = mirel.GetTask(c, taskID);
    if (!t) return core::Fail(t.error());
    last = std::move(*t);
    return agentFinished(last.AgentStatus);
  });
}

void Cmd(Command& group) {
  group.MutableSpec().long_help = kTaskLong;
  AddListCmd(group);
  AddGetCmd(group);
  AddCreateCmd(group);
  AddDeleteCmd(group);
  AddStartCmd(group);
  AddStopCmd(group);
  AddLogsCmd(group);
  AddPRCmd(group);
}

}  // namespace commands::task
