// optimisation solutions get: get details of a solution.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Shows one solution: the spec picked for each target and, where there are any, the measured
// statistics per metric. runSolutionsGet fetches it by ID, emits the record in JSON mode, and
// otherwise prints section after section, leaving out those without content. AddSolutionsGetCmd
// registers it with exactly one argument, which the unchecked read of args[0] relies on.
core::Status runSolutionsGet(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Fetching solution details...");
  auto s = svc.Optimisations().GetSolution(inv.ctx, id);
  if (!s) return core::Fail(core::Wrap(s.error(), "failed to get solution"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*s));
  inv.out.Println();
  // The cast gives %lld the exact type it expects, whatever integer type Number has.
  inv.out.PrintTitle(shared::Sprintf("Solution #%lld", static_cast<long long>(s->Number)));
  inv.out.Println();
  inv.out.PrintLabelValue("  ID", s->ID);
  inv.out.PrintLabelValue("  Optimisation ID", s->OptimisationID);
  if (!s->Status.empty()) inv.out.PrintLabelValue("  Status", s->Status);
  if (!s->Items.empty()) {
    inv.out.Println();
    inv.out.PrintTitle("  Version Picks");
    inv.out.Println();
    for (const auto& it : s->Items) {
      inv.out.Println("    Target: " + it.ConstructID);
      inv.out.PrintLabelValue("      Version", it.SpecID);
    }
  }
  // Results can be unset, so it has to be tested before Stats is reached through it. An unset
  // result and one without metrics both leave out the heading.
  if (s->Results && !s->Results->Stats.empty()) {
    inv.out.Println();
    inv.out.PrintTitle("  Results");
    inv.out.Println();
    // std::map keeps the metric names in ascending byte order.
    for (const auto& [metric, st] : s->Results->Stats) {
      inv.out.Println("    " + metric);
      // Six decimals keep small figures visible: a mean of 0.00042 prints as 0.000420, where two
      // decimals would show 0.00.
      inv.out.PrintLabelValue("      Mean", Fixed(st.Mean, 6));
      inv.out.PrintLabelValue("      Std", Fixed(st.Std, 6));
      inv.out.PrintLabelValue("      Min", Fixed(st.Min, 6));
      inv.out.PrintLabelValue("      Max", Fixed(st.Max, 6));
      inv.out.Println();
    }
  }
  inv.out.Println();
  inv.out.PrintMuted("Re-benchmark this solution: corvane optimisation solutions evaluate " + s->ID);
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
