// optimisation best: get best solution from optimisation.
#include <utility>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Shows the best solutions of one optimisation run, keyed by metric. runBest fetches the map and
// emits it as JSON, or walks this table and prints a block for each metric present through
// displayMetricSolution. The table sets the order and the headings; its first strings are the keys
// looked up in the map. A key missing from the table is not printed in text mode.
constexpr std::pair<const char*, const char*> kDisplayOrder[] = {{"overall", "Overall Best"},
                                                                 {"runtime", "Best Runtime"},
                                                                 {"cpu", "Best CPU"},
                                                                 {"memory", "Best Memory"},
                                                                 {"original", "Original (Baseline)"}};

void displayMetricSolution(const Invocation& inv, const std::string& metric, const char* heading,
                           const corvane::BestSolutionMetrics& m) {
  inv.out.Println(std::string("  ") + heading);
  inv.out.PrintLabelValue("    Solution ID", m.SolutionID);
  inv.out.PrintLabelValue("    Solution #", std::to_string(m.SolutionNumber));
  inv.out.PrintLabelValue("    Runtime", Fixed(m.Runtime, 6) + "s");
  inv.out.PrintLabelValue("    CPU", Fixed(m.CPU, 6));
  inv.out.PrintLabelValue("    Memory", Fixed(m.Memory, 2) + " MB");
  // The entry headed as the baseline gets no improvement line; the other metrics do.
  if (metric != "original") inv.out.PrintLabelValue("    Improvement", Fixed(m.TotalImprovement, 2) + "%");
  inv.out.Println();
}

core::Status runBest(Invocation& inv, const corvane::Services& svc) {
  // A reference into inv.args; ExactArgs(1) in AddBestCmd ensures the element exists.
  const std::string& id = inv.args[0];
  inv.out.Progress("Fetching best solution...");
  auto best = svc.Optimisations().GetBestSolution(inv.ctx, id);
  if (!best) return core::Fail(core::Wrap(best.error(), "failed to get best solution"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*best));
  const auto& map = best->BestSolutions;
  // An empty map is a normal outcome, not an error: text mode warns and the command still
  // succeeds.
  if (map.empty()) {
    inv.out.PrintWarning("No best solution found yet");
    inv.out.PrintMuted("The optimisation may still be running or has no successful solutions.");
    return core::Ok();
  }
  inv.out.Println();
  inv.out.PrintTitle("Best Solutions");
  inv.out.Println();
  inv.out.PrintLabelValue("  Optimisation ID", id);
  inv.out.Println();
  for (const auto& [metric, heading] : kDisplayOrder) {
    // A metric absent from the map is skipped without a heading. A map holding "memory" and
    // "overall" prints Overall Best first, then Best Memory.
    if (auto it = map.find(metric); it != map.end()) displayMetricSolution(inv, metric, heading, it->second);
  }
  // The second hint puts the overall SolutionID on a command line, so with an empty ID it would
  // print a command that lacks its argument.
  if (auto it = map.find("overall"); it != map.end() && !it->second.SolutionID.empty()) {
    inv.out.Println();
    inv.out.PrintMuted("Create PR from best solution: corvane optimisation pr " + id + " --best");
    inv.out.PrintMuted("Inspect this solution: corvane optimisation solutions get " + it->second.SolutionID);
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
