// model delete: delete a configured model entry.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Deletes one model entry, asking for confirmation unless --force is given. Without it the entry
// is fetched first so that the question can name it, and the delete request is sent only after a
// yes. A refusal ends the command successfully with nothing deleted.
struct DeleteOptions {
  bool force = false;
};

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  auto& llm = svc.LLM();
  const std::string& id = inv.args.at(0);
  if (!o.force) {
    // Comes before the lookup and the prompt, so JSON mode without --force stops here and makes no
    // request.
    if (auto st = shared::RequireForceInJSON(inv, o.force, "delete a model entry"); !st) return st;
    // Needed only for the names in the question. With --force this lookup is skipped, and an
    // unknown id shows up as an error of the delete call itself.
    auto m = llm.GetLLMModel(inv.ctx, id);
    if (!m) return core::Fail(m.error());
    auto yes = shared::Confirm(inv, o.force,
                               {.what = "delete a model entry",
                                .warning = "Delete model entry " + inv.out.QuotedOneLine(m->DisplayName) + " (" +
                                           inv.out.OneLine(m->ModelID) + ")? Type 'yes' to confirm:",
                                .declined = "Aborted.",
                                .accept = shared::Accept::YesAnyCase});
    // Two separate outcomes: an error while asking fails the command, whereas an answer other than
    // yes is a normal end.
    if (!yes) return core::Fail(yes.error());
    if (!*yes) return core::Ok();
  }
  inv.out.Progress("Deleting model entry...");
  if (auto st = llm.DeleteLLMModel(inv.ctx, id); !st) return core::Fail(st.error());
  // Here model_id carries the entry id from the command line, not the provider's model id.
  if (inv.JSON()) return inv.out.EmitJSON({{"model_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Model entry deleted");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {
          .use = "delete <entry-id>",
          .short_help = "Delete a configured model entry",
          .long_help = "Delete a configured model entry. You are asked to type 'yes' unless --force is given\n"
                       "(--force is required in JSON mode).",
          .example = "  corvane model delete <entry-id>\n  corvane model delete <entry-id> --force",
          .args = ExactArgs(1),
      },
      runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::model
