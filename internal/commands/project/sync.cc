// project sync: enable auto-sync for a project (mirrors to Gitea).
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"

namespace commands::project {
namespace {

// Resolves the project argument, fetches the project, enables auto-sync for its ID and reports the
// outcome. Each step returns on failure, so the enabling call is made only for a project that
// could be fetched.
core::Status runSync(Invocation& inv, const corvane::Services& svc) {
  // ExactArgs(1) in AddSyncCmd guarantees the argument that at(0) reads.
  auto target = ResolveProject(inv, svc, inv.args.at(0), corvane::NameMatch::kWhole);
  if (!target) return core::Fail(target.error());
  const auto& projects = target->projects;
  const std::string& id = target->id;

  inv.out.Progress("Checking project " + id + "...");
  // The fetch supplies the name for the next progress line and stops the run before anything has
  // been changed.
  auto project = projects.GetProject(inv.ctx, id);
  if (!project) return core::Fail(core::Wrap(project.error(), "failed to find project"));
  inv.out.Progress("Enabling auto-sync for '" + project->Name + "'...");
  if (auto st = projects.EnableAutoSync(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to enable auto-sync"));
  }

  if (inv.JSON()) {
    // The status is a fixed word, reached only once EnableAutoSync has succeeded.
    return inv.out.EmitJSON({{"project_id", id}, {"status", "auto_sync_enabled"}});
  }
  inv.out.PrintSuccess("Auto-sync enabled successfully!");
  inv.out.Println();
  inv.out.PrintMuted("The repository is now being mirrored to Gitea.");
  inv.out.PrintMuted("You can now create tasks and pull requests for this project.");
  inv.out.Println();
  // The hint carries the resolved ID rather than the text typed, so the command can be copied
  // without the name being matched again.
  inv.out.PrintMuted("Create a task: corvane task create --project " + id + " --prompt \"<description>\"");
  return core::Ok();
}

constexpr const char* kSyncLong = R"(Enable auto-sync for a project imported without it.

Auto-sync mirrors the repository to the internal Gitea server. Task and pull
request work needs it: branch creation for tasks, pull request creation,
code changes and commits.)";

}  // namespace

void AddSyncCmd(Command& group) {
  group.Add({
      .use = "sync <project>",
      .short_help = "Enable auto-sync for a project (mirrors to Gitea)",
      .long_help = kSyncLong,
      .example = "  corvane project sync shop",
      .args = ExactArgs(1),
      .run = runSync,
  });
}

}  // namespace commands::project
