// optimisation pr: create a pull request from an optimisation solution.
#include <set>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Turns one solution of an optimisation run into a pull request. checkOptimisationPR judges the
// flags alone, and runOptimisationPR makes the service calls. The run is fetched first for its
// project ID, then the solution ID is taken from --solution or looked up as the best one for a
// metric. The solution's items give the spec IDs, with the run's solution list as a second source
// when the direct fetch brings no items. Spec IDs and flag texts fill a PRRoad for
// shared::OpenPullRequest, and shared::ReportPullRequest reports the outcome.
struct PROptions {
  std::string solution, metric = "overall", title, description, branch, base, commit_message;
  bool best = false;
  bool draft = false;
};

// Lets exactly one of --solution and --best through, with an empty --solution counting as not
// given. runOptimisationPR depends on this: when best is false it uses o.solution without testing
// it again.
core::Status checkOptimisationPR(const Invocation&, const PROptions& o) {
  if (o.solution.empty() && !o.best) return core::Fail("either --solution or --best is required");
  if (!o.solution.empty() && o.best) return core::Fail("cannot use both --solution and --best");
  // A metric added here also has to be named in the error text, the long help and the --metric
  // description.
  static const std::set<std::string> kMetrics = {"overall", "runtime", "cpu", "memory"};
  // Checked even with --solution, where the metric goes unused. Case is folded for the test only,
  // so "CPU" passes while o.metric keeps the text as typed.
  if (!kMetrics.contains(core::Lower(o.metric))) {
    return core::Fail("invalid metric: " + o.metric + " (use overall, runtime, cpu, or memory)");
  }
  // The service opens only ready pull requests; saying "draft" and opening a
  // ready one would mislead.
  if (o.draft) return core::Fail("--draft is not supported: the service cannot open draft pull requests");
  return core::Ok();
}

core::Status runOptimisationPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  // Folded again because the lookup in BestSolutions compares keys exactly; "CPU" would miss
  // "cpu".
  const std::string metric = core::Lower(o.metric);
  const bool debugOn = svc.Config().Debug;
  // The caller builds the line before debugOn is tested, so its expressions are evaluated with
  // debugging off as well and must be valid then too.
  auto debug = [&](const std::string& line) {
    if (debugOn) inv.out.Progress("[DEBUG] " + line);
  };
  const std::string& optID = inv.args[0];

  inv.out.Progress("Fetching optimisation details...");
  auto run = svc.Optimisations().GetOptimisation(inv.ctx, optID);
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to get optimisation"));
  inv.out.Progress("Project ID: " + run->ProjectID);
  inv.out.Progress("Optimisation: " + run->Name);

  std::string solutionID = o.solution;
  if (o.best) {
    inv.out.Progress("Fetching best solution...");
    auto best = svc.Optimisations().GetBestSolution(inv.ctx, optID);
    if (!best) return core::Fail(core::Wrap(best.error(), "failed to get best solution"));
    // Two misses are told apart: with no best solutions at all the command ends here, while a map
    // that lacks only the chosen metric has its keys listed first, so the user can pick another.
    if (best->BestSolutions.empty()) return core::Fail("no best solution found");
    auto it = best->BestSolutions.find(metric);
    if (it == best->BestSolutions.end()) {
      inv.out.Progress("Available metrics:");
      for (const auto& [word, _] : best->BestSolutions) inv.out.Progress("  - " + word);
      return core::Fail("no best solution found for metric: " + metric);
    }
    solutionID = it->second.SolutionID;
    // With metric runtime and an improvement of 12.5 this reads "Using best: runtime (12.50%
    // improvement)".
    inv.out.Progress("Using best: " + metric + " (" + Fixed(it->second.TotalImprovement, 2) + "% improvement)");
  }

  inv.out.Progress("Solution ID: " + solutionID);
  inv.out.Progress("Fetching solution details...");
  auto solution = svc.Optimisations().GetSolution(inv.ctx, solutionID);
  if (!solution) return core::Fail(core::Wrap(solution.error(), "failed to get solution"));
  debug("Solution: ID=" + solution->ID + ", OptimisationID=" + solution->OptimisationID +
        shared::Sprintf(", Number=%lld", static_cast<long long>(solution->Number)) + ", Status=" + solution->Status +
        shared::Sprintf(", Items=%zu", solution->Items.size()));
  // The direct fetch can succeed and still bring no items. In that case a page of the run's
  // solutions is searched for the same ID, and the entry found replaces the whole solution, not
  // just its items. When no entry matches, solution stays as it was and the second empty check
  // ends the command.
  if (solution->Items.empty()) {
    inv.out.Progress("Solution items not populated, using optimisation constructs...");
    auto page = svc.Optimisations().ListSolutions(inv.ctx, run->ID, 1, 100);
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to list solutions"));
    // The match is moved out of the page, hence the non-const reference. After the move s must not
    // be read, which is why the debug line counts solution->Items and the loop stops.
    for (auto& s : page->Docs) {
      if (s.ID == solution->ID) {
        *solution = std::move(s);
        debug("Found solution from list: Items=" + std::to_string(solution->Items.size()));
        break;
      }
    }
    if (solution->Items.empty()) return core::Fail("solution has no items (specs)");
  }

  std::vector<std::string> specIDs;
  for (const auto& it : solution->Items) {
    // An item without a spec ID has no code version to add and is dropped, so three items with one
    // blank give two spec IDs. Repeated IDs are kept.
    if (it.SpecID.empty()) continue;
    debug("Spec: " + it.SpecID + " (construct: " + it.ConstructID + ")");
    specIDs.push_back(it.SpecID);
  }
  // Differs from the empty check above: here the solution had items, but none of them named a
  // spec.
  if (specIDs.empty()) return core::Fail("no valid spec IDs found in solution");
  inv.out.Progress(shared::Sprintf("Specs: %zu code versions", specIDs.size()));
  debug("Spec IDs to include in PR:");
  for (const auto& id : specIDs) debug("  - " + id);

  shared::PRRoad road;
  road.projectID = run->ProjectID;
  // Copied, not moved, because specIDs.size() is read again for the report.
  road.specIDs = specIDs;
  road.title = o.title;
  // The description, base and commit message may be empty and are passed on as they are; the
  // fallbacks that the flag help names are not applied in this function.
  road.body = o.description;
  road.base = o.base;
  road.commitMessage = o.commit_message;
  road.debug = debugOn;
  // Without --branch the stem depends on the run alone, so two solutions of one run start from the
  // same stem.
  road.branchStem = !o.branch.empty() ? o.branch : "corvane-opt-" + corvane::ShortID(run->ID);
  auto pr = shared::OpenPullRequest(inv, svc, road);
  // Handed on without a "failed to" prefix, unlike the service errors above.
  if (!pr) return core::Fail(pr.error());

  // Both branches are taken from the result and not from the flags, since --base and --branch may
  // have been left empty. The spec count goes in twice, as text for the trailing line and as a
  // number in count.
  return shared::ReportPullRequest(inv,
                                   {.createdLine = "Pull request created successfully!",
                                    .title = o.title,
                                    .baseBranch = pr->baseBranch,
                                    .headBranch = pr->headBranch,
                                    .trailing = {{"Specs Included", std::to_string(specIDs.size())}},
                                    .document = shared::PullRequestReport::Document::Summary,
                                    .changesetID = pr->changesetID,
                                    .count = {"specs", static_cast<std::int64_t>(specIDs.size())}},
                                   pr->after);
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <optimisation-id>",
       .short_help = "Create a pull request from an optimisation solution",
       .long_help = "Create a pull request from a solution of an optimisation run.\n\n"
                    "A solution is a specific combination of code versions (specs) across several\n"
                    "targets that was tested during the run. The pull request contains all code\n"
                    "changes of that solution.\n\n"
                    "Choose the solution:\n"
                    "  1. By solution ID: --solution <id>\n"
                    "  2. By using the best solution: --best (optionally with --metric)\n\n"
                    "Metrics for --best:\n"
                    "  overall  best combined improvement (default)\n"
                    "  runtime  best runtime improvement\n"
                    "  cpu      best CPU usage improvement\n"
                    "  memory   best memory usage improvement\n\n" +
                    shared::PublishWaitHelp(),
       .example =
           "  # From one solution\n"
           "  corvane optimisation pr <optimisation-id> --solution <solution-id> --title \"Performance "
           "improvements\"\n\n"
           "  # From the best solution\n"
           "  corvane optimisation pr <optimisation-id> --best --title \"Best optimisation results\"\n\n"
           "  # From the best runtime solution\n"
           "  corvane optimisation pr <optimisation-id> --best --metric runtime --title \"Runtime optimisation\"",
       .args = ExactArgs(1)},
      checkOptimisationPR, runOptimisationPR);
  cmd.String("--solution", &o.solution, "Solution ID (use instead of --best)");
  cmd.Bool("--best", &o.best, "Use best solution (use instead of --solution)");
  // The default must match the initialiser in PROptions and be one of the words in kMetrics.
  cmd.String("--metric", &o.metric, "Metric for best solution: overall, runtime, cpu, memory").Default("overall");
  cmd.String("-t,--title", &o.title, "Pull request title (required)").Required();
  cmd.String("-d,--description", &o.description, "Pull request description");
  cmd.String("--branch", &o.branch, "Branch name (auto-generated if not specified)");
  cmd.String("-b,--base", &o.base, "Base branch (uses project default if not specified)");
  cmd.String("--commit-message", &o.commit_message, "Commit message (uses PR title if not specified)");
  // Kept as a known flag so that checkOptimisationPR can answer it with its own explanation.
  cmd.Bool("--draft", &o.draft, "Create as draft PR (not supported by the service; refused)");
}

}  // namespace commands::optimisation
