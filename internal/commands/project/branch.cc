#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/tamsel.h"

namespace commands::project {
namespace {

std::string flagBranch, flagSHA;

core::Status runBranch(Invocation& inv) {
  if (flagBranch.empty()) return core::Fail("--branch is required");
  auto target = ResolveProject(inv.ctx, inv.args.at(0));
  if (!target) return core::Fail(target.error());
  auto& tamsel = *target->tamsel;
  const std::string& id = target->id;

  cliio::Progressf("Switching project {} to branch {}...", id, flagBranch);
  auto project = tamsel.SwitchProjectBranch(inv.ctx, id, flagBranch, flagSHA);
  if (!project) return core::Fail(project.error());

  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*project));
  cliio::PrintSuccess("Project branch switched!");
  cliio::Println();
  PrintProjectCheckout(*project);
  return core::Ok();
}

constexpr const char* kBranchLong = R"(Switch the git branch a project tracks.

The branch is resolved on the project's remote and the internal Gitea mirror
is reset to it, so later baselines and targets build from it. --sha pins a
commit on that branch. The branch must already exist on the remote. The reset
runs asynchronously on the server; the branch and commit reported are the
state the server moves to.)";

}  // namespace

void AddBranchCmd(CLI::App* group) {
  CLI::App* cmd = NewCommand(group, {
                                        .use = "branch <project>",
                                        .short_help = "Switch the git branch (and optionally commit) a project tracks",
                                        .long_help = kBranchLong,
                                        .example = "  corvane project branch shop --branch release\n"
                                                   "  corvane project branch shop --branch release --sha 1a2b3c4",
                                        .args = ExactArgs(1),
                                        .run = runBranch,
                                    });
  cmd->add_option("--branch", flagBranch, "Git branch name (required)")->required();
  cmd->add_option("--sha", flagSHA, "Commit SHA to pin on the branch (optional)");
}

}  // namespace commands::project
