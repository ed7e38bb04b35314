// task delete: delete a task.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/confirm.h"
#include "internal/commands/task/subcommands.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Deletes one task after showing what it is and asking for consent. The task is fetched first, so
// an unknown ID fails before any question, and the fetched record supplies the summary and the
// closing message. Only a yes from Confirm, which is given the force flag, leads on to the delete
// request.
struct DeleteOptions {
  bool force = false;
};

core::Status runDeleteTask(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Fetching task...");
  auto t = svc.Mirel().GetTask(inv.ctx, id);
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  // JSON mode leaves the summary out, so standard output is not mixed with plain text.
  if (!inv.JSON()) {
    // What the question asks about goes where the question goes.
    const bool asks = shared::Asks(inv, o.force);
    // The same asks value is used for every line, which keeps the whole summary on one stream.
    auto out = [asks, &inv](const cliio::StyledText& text) { shared::PrintSummaryLine(inv, asks, text); };
    out("Task: " + inv.out.Render(cliio::ValueStyle, t->Name));
    out(inv.out.LabelValue("ID", t->ID, true));
    out(inv.out.LabelValue("Status", t->TaskStatus, true));
    out(inv.out.LabelValue("Agent Status", t->AgentStatus, true));
    // An empty line sets the summary apart from the question.
    out({});
  }
  auto yes = shared::Confirm(inv, o.force, shared::DeletionRule("delete a task", "This action cannot be undone."));
  if (!yes) return core::Fail(yes.error());
  // A no is not an error: the command ends successfully with the task untouched.
  if (!*yes) return core::Ok();
  inv.out.Progress("Deleting task...");
  if (auto st = svc.Mirel().DeleteTask(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete task"));
  }
  if (inv.JSON()) return inv.out.EmitJSON({{"status", "deleted"}, {"task_id", id}});
  // The name is text from the service, so OneLine is applied before it is placed inside the
  // message.
  inv.out.PrintSuccess("Task '" + inv.out.OneLine(t->Name) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] =
      group.Add<DeleteOptions>({.use = "delete <task-id>",
                                .short_help = "Delete a task",
                                .long_help = "Delete a coding task from the Mirel system.\n\nThis action is "
                                             "irreversible. Use --force to skip confirmation.",
                                .example = "  corvane task delete <task-id>\n  corvane task delete <task-id> --force",
                                .args = ExactArgs(1)},
                               runDeleteTask);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::task
