// optimisation solutions evaluate: re-benchmark a solution.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Asks the service to benchmark a solution again, without waiting for the measurements.
// AddSolutionsEvaluateCmd binds the repetition count and runner name to SolutionsEvaluateOptions,
// and runSolutionsEvaluate passes them on with the solution ID in a single call. Success means
// that the evaluation was started, so the text output names the command that reads the results
// later.
struct SolutionsEvaluateOptions {
  int repetitions = 1;
  std::string runner;
};

core::Status runSolutionsEvaluate(Invocation& inv, const corvane::Services& svc, const SolutionsEvaluateOptions& o) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Starting evaluation of solution " + id + "...");
  // With neither flag given, the call gets a count of 1 and an empty runner name.
  if (auto st = svc.Optimisations().EvaluateSolution(inv.ctx, id, o.repetitions, o.runner); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to evaluate solution"));
  }
  // The status word says started, not done; a script has to fetch the figures afterwards with
  // "solutions get".
  if (inv.JSON()) return inv.out.EmitJSON({{"solution_id", id}, {"status", "evaluation_started"}});
  inv.out.PrintSuccess("Evaluation started");
  inv.out.Println();
  inv.out.PrintMuted("Check results with: corvane optimisation solutions get " + id);
  return core::Ok();
}

}  // namespace

void AddSolutionsEvaluateCmd(Command& group) {
  auto [cmd, o] = group.Add<SolutionsEvaluateOptions>(
      {.use = "evaluate <solution-id>",
       .short_help = "Re-benchmark a solution",
       .long_help = "Re-benchmark a solution on a runner.\n\n"
                    "The evaluation of the solution's version combination runs asynchronously; read its\n"
                    "results with \"corvane optimisation solutions get\".",
       .example = "  # Re-benchmark once\n"
                  "  corvane optimisation solutions evaluate <solution-id>\n\n"
                  "  # Five repetitions on a chosen runner\n"
                  "  corvane optimisation solutions evaluate <solution-id> --repetitions 5 --runner my-runner",
       .args = ExactArgs(1)},
      runSolutionsEvaluate);
  // The default repeats the initialiser in SolutionsEvaluateOptions; change both together.
  cmd.Int("--repetitions", &o.repetitions, "Number of benchmark repetitions").Default("1");
  cmd.String("--runner", &o.runner, "Custom runner name (optional)");
}

}  // namespace commands::optimisation
