// project pull: pull the latest changes from a project's upstream remote.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Resolves the project argument to an ID, asks the service to pull that project, and prints the
// record the call returns. Resolving comes first because PullProject works on the ID, and the
// force flag is handed to it as given.
struct PullOptions {
  bool force = false;
};

core::Status runPull(Invocation& inv, const corvane::Services& svc, const PullOptions& o) {
  // ExactArgs(1) in AddPullCmd is what makes at(0) valid here.
  auto target = ResolveProject(inv, svc, inv.args.at(0), corvane::NameMatch::kWhole);
  if (!target) return core::Fail(target.error());
  // Both names refer into target, which has to stay alive for as long as they are used.
  const auto& projects = target->projects;
  const std::string& id = target->id;

  inv.out.Progress("Pulling latest changes for project " + id + "...");
  auto project = projects.PullProject(inv.ctx, id, o.force);
  if (!project) return core::Fail(project.error());

  // Returning here keeps the text lines below out of the JSON output.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*project));
  inv.out.PrintSuccess("Project pulled!");
  inv.out.Println();
  // The branch and commit shown come from the pull's own answer; the project is not fetched again.
  PrintProjectCheckout(inv.out, *project);
  return core::Ok();
}

constexpr const char* kPullLong = R"(Fetch the latest changes of the tracked branch from the upstream remote and
reset the internal Gitea mirror to the new head.

This differs from 'corvane project sync', which only enables auto-sync.
--force re-syncs even when the mirror looks up to date. The pull runs
asynchronously on the server; the commit reported is the one it moves to.)";

}  // namespace

void AddPullCmd(Command& group) {
  auto [cmd, o] = group.Add<PullOptions>(
      {
          .use = "pull <project>",
          .short_help = "Pull the latest changes from a project's upstream remote",
          .long_help = kPullLong,
          .example = "  corvane project pull shop\n  corvane project pull shop --force",
          .args = ExactArgs(1),
      },
      runPull);
  cmd.Bool("--force", &o.force, "Re-sync even if the mirror appears up to date");
}

}  // namespace commands::project
