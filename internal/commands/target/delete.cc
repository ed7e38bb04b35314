// target delete: delete a target.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/confirm.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"

namespace commands::target {
namespace {

// Deletes one target by its ID, after a confirmation, and reports the result as text or JSON. The
// delete request is sent only once Confirm has returned yes. That order must stay, because the
// deletion cannot be undone.
struct DeleteOptions {
  bool force = false;
};

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  // The ExactArgs(1) of the command spec ensures that this argument exists; at would throw without
  // it.
  const std::string& id = inv.args.at(0);
  // The line naming the target belongs to the question, so it is left out when no question is
  // asked.
  if (shared::Asks(inv, o.force))
    shared::PrintSummaryLine(inv, true, "Target: " + inv.out.Render(cliio::ValueStyle, id));
  auto yes = shared::Confirm(
      inv, o.force,
      shared::DeletionRule("delete a target",
                           "This will delete the target and all of its versions. This action cannot be undone."));
  // An error from Confirm fails the command, whereas a plain no ends it with success and nothing
  // deleted.
  if (!yes) return core::Fail(yes.error());
  if (!*yes) return core::Ok();
  inv.out.Progress("Deleting target...");
  if (auto st = svc.Constructs().DeleteConstruct(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete target"));
  }
  if (inv.JSON()) return inv.out.EmitJSON({{"status", "deleted"}, {"target_id", id}});
  inv.out.PrintSuccess("Target '" + inv.out.OneLine(id) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <target-id>",
       .short_help = "Delete a target",
       .long_help = "Delete a target and all of its versions. This action is irreversible; you are\n"
                    "asked to type 'yes' unless --force is given (--force is required in JSON mode).",
       .example = "  corvane target delete <target-id>\n  corvane target delete <target-id> --force",
       .args = ExactArgs(1)},
      runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::target
