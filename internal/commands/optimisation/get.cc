#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::optimisation {
namespace {

core::Status runGet(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args[0];
  cliio::Progress("Fetching optimisation details...");
  auto run = (*svc)->Tamsel->GetOptimisation(inv.ctx, id);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to get optimisation"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*run));
  cliio::Println();
  cliio::PrintTitle("Optimisation: " + workflow::TerminalSafe(inv, run->Name));
  cliio::Println();
  cliio::PrintLabelValue("  ID", run->ID);
  cliio::PrintLabelValue("  Project ID", run->ProjectID);
  if (!run->ProcessID.empty()) cliio::PrintLabelValue("  Process ID", run->ProcessID);
  if (!run->HardwareID.empty()) cliio::PrintLabelValue("  Hardware ID", run->HardwareID);
  cliio::PrintLabelValue("  User ID", run->UserID);
  cliio::PrintLabelValue("  Evaluation Repetitions", std::to_string(run->EvaluationRepetitions));
  if (!run->CustomWorkerName.empty()) {
    cliio::PrintLabelValue("  Custom Worker", workflow::TerminalSafe(inv, run->CustomWorkerName));
  }
  if (!run->CreatedAt.empty()) cliio::PrintLabelValue("  Created At", run->CreatedAt);
  if (!run->UpdatedAt.empty()) cliio::PrintLabelValue("  Updated At", run->UpdatedAt);
  if (!run->Constructs.empty()) {
    cliio::Println();
    cliio::PrintTitle("  Targets");
    cliio::Println();
    for (const auto& c : run->Constructs) {
      cliio::Println("    Target: " + workflow::TerminalSafe(inv, c.ConstructID));
      cliio::PrintLabelValue("      Versions", std::to_string(c.SpecIDs.size()) + " specs");
      for (const auto& s : c.SpecIDs) cliio::PrintMuted("        - " + workflow::TerminalSafe(inv, s));
      cliio::Println();
    }
  }
  cliio::Println();
  cliio::PrintMuted("Check status with: corvane optimisation status " + run->ID);
  cliio::PrintMuted("Get best solution with: corvane optimisation best " + run->ID);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({.use = "get <optimisation-id>",
             .short_help = "Get optimisation details",
             .long_help = "Get detailed information about a specific optimisation run.",
             .example = "  # Show one run\n  corvane optimisation get <optimisation-id>",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::optimisation
