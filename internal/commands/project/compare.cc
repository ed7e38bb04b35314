// project compare: show how far a project's tracked commit lags upstream.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Reports how many commits a project's tracked commit is behind upstream, and the upstream head.
// runCompare resolves the argument to a project id, asks the service for the comparison and prints
// it as JSON or text; it changes nothing.
core::Status runCompare(Invocation& inv, const corvane::Services& svc) {
  // The default name match is used here, as the command only reads.
  auto target = ResolveProject(inv, svc, inv.args.at(0));
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;

  inv.out.Progress("Comparing project " + id + " with upstream...");
  auto cmp = projects.CompareProject(inv.ctx, id);
  if (!cmp) return core::Fail(cmp.error());

  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*cmp));
  inv.out.Println();
  // A count of 3 prints as "Commits behind" with 3; a count of 0 prints the message below in place
  // of a number.
  if (cmp->CommitsBehind != 0) {
    inv.out.PrintLabelValue("Commits behind", std::to_string(cmp->CommitsBehind));
  } else {
    inv.out.PrintSuccess("Up to date with upstream.");
  }
  // Shown in both cases, but only if the service reported a head commit.
  if (!cmp->HeadCommitSha.empty()) inv.out.PrintLabelValue("Upstream head", cmp->HeadCommitSha);
  return core::Ok();
}

}  // namespace

void AddCompareCmd(Command& group) {
  group.Add({
      .use = "compare <project>",
      .short_help = "Show how far a project's tracked commit lags upstream",
      .long_help = "Compare the project's tracked commit with the upstream remote: how many\n"
                   "commits it is behind and the upstream head commit. Read-only; use\n"
                   "'corvane project pull' to catch up.",
      .example = "  corvane project compare shop",
      .args = ExactArgs(1),
      .run = runCompare,
  });
}

}  // namespace commands::project
