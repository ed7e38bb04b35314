// key delete: remove a registered Git key.
#include <map>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/key/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/services.h"

namespace commands::key {
namespace {

// Deletes one key by its ID and reports the result as JSON or text. The unchecked look at the
// first argument relies on ExactArgs(1), which AddDeleteCmd sets. The ID goes to the service as
// typed, while the progress line shows it through OneLine.
core::Status runDelete(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Deleting key " + inv.out.OneLine(id) + "...");
  if (auto st = svc.Keys().DeleteKey(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete key"));
  }
  // The reply is built from the ID given, as DeleteKey's result is used only for success or
  // failure.
  if (inv.JSON()) {
    return inv.out.EmitJSON({{"key_id", id}, {"status", "deleted"}});
  }
  inv.out.PrintSuccess("Key deleted successfully!");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  group.Add({
      .use = "delete <key-id>",
      .short_help = "Remove a registered Git key",
      .long_help = "Remove a Git key from the platform. Projects that use it can no longer\n"
                   "sync. The token itself is not revoked at the provider.",
      .example = "  corvane key delete 3f2a9c1e-0000-4000-8000-000000000000",
      .args = ExactArgs(1),
      .run = runDelete,
  });
}

}  // namespace commands::key
