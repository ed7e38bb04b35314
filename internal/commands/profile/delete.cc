// profile delete: delete a provider connection and its model entries.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Deletes a provider connection by id, after a typed confirmation unless --force is given. The
// profile is fetched only when there is a question to ask, because the question names it and its
// model count; with --force the id goes straight to the delete call. AddDeleteCmd binds the flag
// to the options that runDelete reads.
struct DeleteOptions {
  bool force = false;
};

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  auto& llm = svc.LLM();
  const std::string& id = inv.args.at(0);
  if (!o.force) {
    if (auto st = shared::RequireForceInJSON(inv, o.force, "delete a profile"); !st) return st;
    // A profile that cannot be fetched ends the command here, before any question is put.
    auto p = llm.GetLLMProfile(inv.ctx, id);
    if (!p) return core::Fail(p.error());
    auto yes = shared::Confirm(
        inv, o.force,
        {.what = "delete a profile",
         .warning = shared::Sprintf("Delete profile %s and its %lld model entries? Type 'yes' to confirm:",
                                    inv.out.QuotedOneLine(p->Name).c_str(), static_cast<long long>(p->ModelCount)),
         .declined = "Aborted.",
         .accept = shared::Accept::YesAnyCase});
    // A failed prompt is an error, but a declined one ends with success and nothing deleted.
    if (!yes) return core::Fail(yes.error());
    if (!*yes) return core::Ok();
  }
  inv.out.Progress("Deleting profile...");
  if (auto st = llm.DeleteLLMProfile(inv.ctx, id); !st) return core::Fail(st.error());
  // The delete call returns only a status, so the reply is put together from the id typed on the
  // command line.
  if (inv.JSON()) return inv.out.EmitJSON({{"profile_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Profile deleted");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {
          .use = "delete <profile-id>",
          .short_help = "Delete a provider connection and its model entries",
          .long_help = "Delete a provider connection and every model entry under it. You are asked to type\n"
                       "'yes' unless --force is given (--force is required in JSON mode).",
          .example = "  corvane profile delete <profile-id>\n  corvane profile delete <profile-id> --force",
          .args = ExactArgs(1),
      },
      runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::profile
