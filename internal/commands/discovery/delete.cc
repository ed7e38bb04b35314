// discovery delete: delete a discovery run and its history.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Deletes a run after a confirmation that --force can skip. When a question will be asked, the
// run's ID is printed first; Confirm then gives an error, a no or a yes, and only a yes reaches
// the delete call. The run isn't fetched beforehand, so a wrong ID shows up as a failed delete.
struct DeleteOptions {
  bool force = false;
};

core::Status runDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  const std::string& id = inv.args.at(0);
  // The question names the run it deletes, where whoever answers sees it.
  if (shared::Asks(inv, o.force))
    shared::PrintSummaryLine(inv, true, "Discovery run: " + inv.out.Render(cliio::ValueStyle, id));
  auto yes = shared::Confirm(
      inv, o.force,
      shared::DeletionRule(
          "delete a discovery run",
          "This permanently deletes the run and its versions, experiments and metrics. It cannot be undone."));
  // The answer is a bool inside a result, so both layers are tested: the first for a failed
  // confirmation, the second for a no.
  if (!yes) return core::Fail(yes.error());
  // Declining is a normal end: the command returns ok with nothing deleted, and writes no JSON
  // even in JSON mode.
  if (!*yes) return core::Ok();
  if (auto st = svc.Discovery().DeleteDiscoveryRun(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete discovery run"));
  }
  // The delete call returns a status and no record, so this object is built from the ID argument.
  if (inv.JSON()) return inv.out.EmitJSON({{"run_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Discovery run " + inv.out.OneLine(id) + " deleted.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <run-id>",
       .short_help = "Delete a discovery run and its history",
       .long_help = "Delete a discovery run with its versions, experiments and metrics. This cannot be\n"
                    "undone; to stop a run but keep its history, use 'corvane discovery cancel'.",
       .example = "  corvane discovery delete <run-id>\n  corvane discovery delete <run-id> --force",
       .aliases = {"rm"},
       .args = ExactArgs(1)},
      runDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::discovery
