// optimisation get: get optimisation details.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Fetches one optimisation run by the ID given as the sole argument and prints it as a JSON
// document or as labelled text. AddGetCmd registers the command, and runGet does the work with a
// single service call. The JSON branch returns before the labelled text starts. The text goes from
// the run's own fields to its targets and ends with follow-up commands built from the returned ID.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Fetching optimisation details...");
  auto run = svc.Optimisations().GetOptimisation(inv.ctx, id);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to get optimisation"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*run));
  inv.out.Println();
  inv.out.PrintTitle("Optimisation: " + run->Name);
  inv.out.Println();
  inv.out.PrintLabelValue("  ID", run->ID);
  inv.out.PrintLabelValue("  Project ID", run->ProjectID);
  // The guarded fields can be empty strings; skipping them avoids a label with nothing after it.
  if (!run->ProcessID.empty()) inv.out.PrintLabelValue("  Process ID", run->ProcessID);
  if (!run->HardwareID.empty()) inv.out.PrintLabelValue("  Hardware ID", run->HardwareID);
  inv.out.PrintLabelValue("  User ID", run->UserID);
  inv.out.PrintLabelValue("  Evaluation Repetitions", std::to_string(run->EvaluationRepetitions));
  if (!run->CustomWorkerName.empty()) {
    inv.out.PrintLabelValue("  Custom Worker", run->CustomWorkerName);
  }
  if (!run->CreatedAt.empty()) inv.out.PrintLabelValue("  Created At", run->CreatedAt);
  if (!run->UpdatedAt.empty()) inv.out.PrintLabelValue("  Updated At", run->UpdatedAt);
  if (!run->Constructs.empty()) {
    inv.out.Println();
    inv.out.PrintTitle("  Targets");
    inv.out.Println();
    for (const auto& c : run->Constructs) {
      inv.out.Println("    Target: " + c.ConstructID);
      // The count comes first and the IDs follow one per line, so a construct with three specs
      // reads "3 specs" and then three dashed lines.
      inv.out.PrintLabelValue("      Versions", std::to_string(c.SpecIDs.size()) + " specs");
      for (const auto& s : c.SpecIDs) inv.out.PrintMuted("        - " + s);
      inv.out.Println();
    }
  }
  inv.out.Println();
  inv.out.PrintMuted("Check status with: corvane optimisation status " + run->ID);
  inv.out.PrintMuted("Get best solution with: corvane optimisation best " + run->ID);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  // runGet reads args[0] without a size check, so it relies on ExactArgs(1) here.
  group.Add({.use = "get <optimisation-id>",
             .short_help = "Get optimisation details",
             .long_help = "Get detailed information about a specific optimisation run.",
             .example = "  # Show one run\n  corvane optimisation get <optimisation-id>",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::optimisation
