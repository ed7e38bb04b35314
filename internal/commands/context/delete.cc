// context delete: delete a context.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"

namespace commands::context {
namespace {

struct DeleteOptions {
  bool force = false;
};

// Without --force this makes two service calls, a lookup for the prompt and then the delete; with
// --force it goes straight to the delete.
core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  const std::string& id = inv.args.at(0);
  if (!o.force) {
    // JSON mode has nobody to ask; deleting unasked would be a surprise.
    if (auto st = shared::RequireForceInJSON(inv, o.force, "delete a context"); !st) return st;
    // The lookup supplies the name shown in the question, so the user confirms a name and not just
    // an ID. If it fails, the command ends before asking or deleting.
    auto c = svc.Contexts().GetContext(inv.ctx, id);
    if (!c) return core::Fail(c.error());
    auto yes =
        shared::Confirm(inv, o.force,
                        {.what = "delete a context",
                         .warning = "Delete context " + inv.out.QuotedOneLine(c->Name) + "? Type 'yes' to confirm:",
                         .declined = "Aborted.",
                         .accept = shared::Accept::YesAnyCase});
    if (!yes) return core::Fail(yes.error());
    // A declined prompt is a normal outcome: the run ends successfully with nothing deleted. Only
    // a failure of the prompt itself is an error.
    if (!*yes) return core::Ok();
  }
  inv.out.Progress("Deleting context...");
  if (auto st = svc.Contexts().DeleteContext(inv.ctx, id); !st) return st;
  // The reply is built from the ID argument, since the delete call yields only a status.
  if (inv.JSON()) return inv.out.EmitJSON({{"context_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Context deleted");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <context-id>", .short_help = "Delete a context", .args = ExactArgs(1)}, runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::context
