#include <sstream>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/core/strconv.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::context {
namespace {

struct DeleteOptions {
  bool force = false;
};

// The first word of the answer, in any letter case, must be "yes".
core::Result<bool> confirmDelete(Invocation& inv, const std::string& name) {
  inv.io.Err(inv.out.Render(cliio::WarningStyle, "Delete context " + core::Quote(name) + "? Type 'yes' to confirm:") + " ");
  auto line = inv.io.ReadLine(inv.ctx);
  if (!line) {
    if (auto e = inv.ctx.Err()) return core::Fail(*e);
    return false;  // end of input answers no
  }
  std::istringstream in(*line);
  std::string word;
  in >> word;
  return workflow::Lower(workflow::Trim(word)) == "yes";
}

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  auto& tamsel = svc.Tamsel();
  const std::string& id = inv.args.at(0);
  if (!o.force) {
    // JSON mode has nobody to ask; deleting unasked would be a surprise.
    if (inv.JSON()) return core::Fail("--force is required in JSON mode to delete a context");
    auto c = tamsel.GetContext(inv.ctx, id);
    if (!c) return core::Fail(c.error());
    auto yes = confirmDelete(inv, c->Name);
    if (!yes) return core::Fail(yes.error());
    if (!*yes) {
      inv.out.PrintMuted("Aborted.");
      return core::Ok();
    }
  }
  inv.out.Progress("Deleting context...");
  if (auto st = tamsel.DeleteContext(inv.ctx, id); !st) return st;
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
