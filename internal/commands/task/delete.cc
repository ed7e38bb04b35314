#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

struct DeleteOptions {
  bool force = false;
};

core::Status runDeleteTask(Invocation& inv, const DeleteOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args.at(0);
  cliio::Progress("Fetching task...");
  auto t = (*svc)->Mirel->GetTask(inv.ctx, id);
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  if (!cliio::JSONOutput()) {
    cliio::WriteStdout("Task: " + cliio::ValueStyle.Render(workflow::TerminalSafe(inv, t->Name)) + "\n");
    cliio::PrintLabelValueMuted("ID", t->ID);
    cliio::PrintLabelValueMuted("Status", t->TaskStatus);
    cliio::PrintLabelValueMuted("Agent Status", t->AgentStatus);
    cliio::Println();
  }
  auto yes = workflow::Confirm(inv, o.force, "This action cannot be undone.", "Type 'yes' to confirm deletion: ",
                               "delete a task");
  if (!yes) return core::Fail(yes.error());
  if (!*yes) {
    cliio::PrintMuted("Deletion cancelled.");
    return core::Ok();
  }
  cliio::Progress("Deleting task...");
  if (auto st = (*svc)->Mirel->DeleteTask(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete task"));
  }
  if (cliio::JSONOutput()) return cliio::EmitJSON({{"status", "deleted"}, {"task_id", id}});
  cliio::PrintSuccess("Task '" + workflow::TerminalSafe(inv, t->Name) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <task-id>",
       .short_help = "Delete a task",
       .long_help = "Delete a coding task from the Mirel system.\n\nThis action is irreversible. Use --force to skip confirmation.",
       .example = "  corvane task delete <task-id>\n  corvane task delete <task-id> --force",
       .args = ExactArgs(1)},
      runDeleteTask);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::task
