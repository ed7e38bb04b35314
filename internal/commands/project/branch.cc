// project branch: switch the git branch (and optionally commit) a project tracks.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Switches the git branch a project tracks and can pin a commit on it. checkBranch judges the
// options alone, while runBranch resolves the project argument to an id, asks the service for the
// switch and prints the checkout it reports. As the help text says, the server does the reset
// asynchronously, so the output shows the state it is moving to.
struct BranchOptions {
  std::string branch;
  std::string sha;
};

core::Status checkBranch(const Invocation&, const BranchOptions& o) {
  // Also turns down an empty value, as in --branch "", where the flag itself is present.
  if (o.branch.empty()) return core::Fail("--branch is required");
  return core::Ok();
}

core::Status runBranch(Invocation& inv, const corvane::Services& svc, const BranchOptions& o) {
  // Asks for a whole-name match because the command changes the project: a fragment such as "sho"
  // should not pick out "shop".
  auto target = ResolveProject(inv, svc, inv.args.at(0), corvane::NameMatch::kWhole);
  if (!target) return core::Fail(target.error());
  // This reference and the next point into `target`, which therefore has to live until the
  // function ends.
  const auto& projects = target->projects;
  const std::string& id = target->id;

  inv.out.Progress("Switching project " + id + " to branch " + o.branch + "...");
  // Without --sha the last argument is an empty string, and no commit is pinned.
  auto project = projects.SwitchProjectBranch(inv.ctx, id, o.branch, o.sha);
  if (!project) return core::Fail(project.error());

  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*project));
  inv.out.PrintSuccess("Project branch switched!");
  inv.out.Println();
  PrintProjectCheckout(inv.out, *project);
  return core::Ok();
}

constexpr const char* kBranchLong = R"(Switch the git branch a project tracks.

The branch is resolved on the project's remote and the internal Gitea mirror
is reset to it, so later baselines and targets build from it. --sha pins a
commit on that branch. The branch must already exist on the remote. The reset
runs asynchronously on the server; the branch and commit reported are the
state the server moves to.)";

}  // namespace

void AddBranchCmd(Command& group) {
  auto [cmd, o] = group.Add<BranchOptions>(
      {
          .use = "branch <project>",
          .short_help = "Switch the git branch (and optionally commit) a project tracks",
          .long_help = kBranchLong,
          .example = "  corvane project branch shop --branch release\n"
                     "  corvane project branch shop --branch release --sha 1a2b3c4",
          .args = ExactArgs(1),
      },
      checkBranch, runBranch);
  cmd.String("--branch", &o.branch, "Git branch name (required)").Required();
  cmd.String("--sha", &o.sha, "Commit SHA to pin on the branch (optional)");
}

}  // namespace commands::project
