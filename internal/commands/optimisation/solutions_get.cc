#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::optimisation {
namespace {

core::Status runSolutionsGet(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args[0];
  cliio::Progress("Fetching solution details...");
  auto s = (*svc)->Tamsel->GetSolution(inv.ctx, id);
  if (!s) return core::Fail(core::Wrap(s.error(), "failed to get solution"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*s));
  cliio::Println();
  cliio::PrintTitle(workflow::Sprintf("Solution #%lld", static_cast<long long>(s->Number)));
  cliio::Println();
  cliio::PrintLabelValue("  ID", workflow::TerminalSafe(inv, s->ID));
  cliio::PrintLabelValue("  Optimisation ID", workflow::TerminalSafe(inv, s->OptimisationID));
  if (!s->Status.empty()) cliio::PrintLabelValue("  Status", s->Status);
  if (!s->Items.empty()) {
    cliio::Println();
    cliio::PrintTitle("  Version Picks");
    cliio::Println();
    for (const auto& it : s->Items) {
      cliio::Println("    Target: " + workflow::TerminalSafe(inv, it.ConstructID));
      cliio::PrintLabelValue("      Version", workflow::TerminalSafe(inv, it.SpecID));
    }
  }
  if (s->Results && !s->Results->Stats.empty()) {
    cliio::Println();
    cliio::PrintTitle("  Results");
    cliio::Println();
    // std::map keeps the metric names in ascending byte order.
    for (const auto& [metric, st] : s->Results->Stats) {
      cliio::Println("    " + workflow::TerminalSafe(inv, metric));
      cliio::PrintLabelValue("      Mean", Fixed(st.Mean, 6));
      cliio::PrintLabelValue("      Std", Fixed(st.Std, 6));
      cliio::PrintLabelValue("      Min", Fixed(st.Min, 6));
      cliio::PrintLabelValue("      Max", Fixed(st.Max, 6));
      cliio::Println();
    }
  }
  cliio::Println();
  cliio::PrintMuted("Re-benchmark this solution: corvane optimisation solutions evaluate " +
                    workflow::TerminalSafe(inv, s->ID));
  return core::Ok();
}

}  // namespace

void AddSolutionsGetCmd(Command& group) {
  group.Add({.use = "get <solution-id>",
             .short_help = "Get details of a solution",
             .long_help = "Get the version picks and benchmark results for a single solution.",
             .example = "  # One solution\n  corvane optimisation solutions get <solution-id>",
             .args = ExactArgs(1),
             .run = runSolutionsGet});
}

}  // namespace commands::optimisation
