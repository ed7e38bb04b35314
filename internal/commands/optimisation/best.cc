#include <utility>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::optimisation {
namespace {

constexpr std::pair<const char*, const char*> kDisplayOrder[] = {{"overall", "Overall Best"},
                                                                 {"runtime", "Best Runtime"},
                                                                 {"cpu", "Best CPU"},
                                                                 {"memory", "Best Memory"},
                                                                 {"original", "Original (Baseline)"}};

void displayMetricSolution(const Invocation& inv, const std::string& metric, const char* heading,
                           const corvane::BestSolutionMetrics& m) {
  cliio::Println(std::string("  ") + heading);
  cliio::PrintLabelValue("    Solution ID", workflow::TerminalSafe(inv, m.SolutionID));
  cliio::PrintLabelValue("    Solution #", std::to_string(m.SolutionNumber));
  cliio::PrintLabelValue("    Runtime", Fixed(m.Runtime, 6) + "s");
  cliio::PrintLabelValue("    CPU", Fixed(m.CPU, 6));
  cliio::PrintLabelValue("    Memory", Fixed(m.Memory, 2) + " MB");
  if (metric != "original") cliio::PrintLabelValue("    Improvement", Fixed(m.TotalImprovement, 2) + "%");
  cliio::Println();
}

core::Status runBest(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args[0];
  cliio::Progress("Fetching best solution...");
  auto best = (*svc)->Tamsel->GetBestSolution(inv.ctx, id);
  if (!best) return core::Fail(core::Wrap(best.error(), "failed to get best solution"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*best));
  const auto& map = best->BestSolutions;
  if (map.empty()) {
    cliio::PrintWarning("No best solution found yet");
    cliio::PrintMuted("The optimisation may still be running or has no successful solutions.");
    return core::Ok();
  }
  cliio::Println();
  cliio::PrintTitle("Best Solutions");
  cliio::Println();
  cliio::PrintLabelValue("  Optimisation ID", workflow::TerminalSafe(inv, id));
  cliio::Println();
  for (const auto& [metric, heading] : kDisplayOrder) {
    if (auto it = map.find(metric); it != map.end()) displayMetricSolution(inv, metric, heading, it->second);
  }
  if (auto it = map.find("overall"); it != map.end() && !it->second.SolutionID.empty()) {
    cliio::Println();
    cliio::PrintMuted("Create PR from best solution: corvane optimisation pr " + workflow::TerminalSafe(inv, id) +
                      " --best");
    cliio::PrintMuted("Inspect this solution: corvane optimisation solutions get " +
                      workflow::TerminalSafe(inv, it->second.SolutionID));
  }
  return core::Ok();
}

}  // namespace

void AddBestCmd(Command& group) {
  group.Add({.use = "best <optimisation-id>",
             .short_help = "Get best solution from optimisation",
             .long_help = "Get the best combination of code versions found by the optimisation run.",
             .example = "  # Best solutions of one run\n  corvane optimisation best <optimisation-id>",
             .args = ExactArgs(1),
             .run = runBest});
}

}  // namespace commands::optimisation
