// optimisation solutions delete: delete a solution.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Deletes one solution once the user has agreed to it. AddSolutionsDeleteCmd binds --force to
// SolutionsDeleteOptions, and runSolutionsDelete hands it to shared::Confirm, whose answer decides
// whether the service is called at all. The outcome is reported as a small JSON object or as a
// success line.
struct SolutionsDeleteOptions {
  // Stays false unless the flag is given, so skipping the question takes a deliberate choice.
  bool force = false;
};

core::Status runSolutionsDelete(Invocation& inv, const corvane::Services& svc, const SolutionsDeleteOptions& o) {
  const std::string& id = inv.args[0];
  // JSON mode asks no question, so it deletes only with --force.
  auto yes = shared::Confirm(inv, o.force,
                             {.what = "delete a solution",
                              .warning = "This action cannot be undone.",
                              .question = "Type 'yes' to confirm deletion of solution " + inv.out.OneLine(id) + ": ",
                              .declined = "Deletion cancelled.",
                              .accept = shared::Accept::ExactYes});
  // Confirm has three outcomes: an error fails the command, a false answer ends it with Ok because
  // declining is not a failure, and a true answer goes on to the delete. The error test has to
  // come first, since *yes may be read only when there is a value.
  if (!yes) return core::Fail(yes.error());
  if (!*yes) return core::Ok();
  // The ID is whatever was typed, so it goes through OneLine before it is put in a message; the
  // service call and the JSON object get it unchanged.
  inv.out.Progress("Deleting solution " + inv.out.OneLine(id) + "...");
  if (auto st = svc.Optimisations().DeleteSolution(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete solution"));
  }
  if (inv.JSON()) return inv.out.EmitJSON({{"solution_id", id}, {"status", "deleted"}});
  inv.out.PrintSuccess("Solution " + inv.out.OneLine(id) + " deleted successfully");
  return core::Ok();
}

}  // namespace

void AddSolutionsDeleteCmd(Command& group) {
  auto [cmd, o] =
      group.Add<SolutionsDeleteOptions>({.use = "delete <solution-id>",
                                         .short_help = "Delete a solution",
                                         .long_help = "Delete a solution from its optimisation run.\n\n"
                                                      "This action is irreversible. Use --force to skip confirmation.",
                                         .example = "  # Asks for confirmation\n"
                                                    "  corvane optimisation solutions delete <solution-id>\n\n"
                                                    "  # No question\n"
                                                    "  corvane optimisation solutions delete <solution-id> --force",
                                         .args = ExactArgs(1)},
                                        runSolutionsDelete);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::optimisation
