#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/tamsel.h"

namespace commands::project {
namespace {

std::string flagGetProject;
std::string flagSetProject, flagRunner;

core::Status runRunnerGet(Invocation& inv) {
  auto target = ResolveProject(inv.ctx, flagGetProject);
  if (!target) return core::Fail(target.error());
  auto& tamsel = *target->tamsel;
  const std::string& id = target->id;
  cliio::Progressf("Fetching project information...");
  auto p = tamsel.GetProject(inv.ctx, id);
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to get project"));

  if (cliio::JSONOutput()) {
    return cliio::EmitJSON(nlohmann::json{{"project_id", id}, {"runnerName", p->RunnerName}});
  }
  cliio::Println();
  cliio::PrintTitle("Default Runner");
  cliio::PrintLabelValue("Project", p->Name);
  cliio::Println();
  if (p->RunnerName.empty()) {
    cliio::PrintMuted("No default runner set for this project.");
    cliio::PrintMuted("Use 'corvane project runner set' to configure one.");
  } else {
    cliio::PrintLabelValue("Runner", p->RunnerName);
  }
  return core::Ok();
}

core::Status runRunnerSet(Invocation& inv) {
  auto target = ResolveProject(inv.ctx, flagSetProject);
  if (!target) return core::Fail(target.error());
  auto& tamsel = *target->tamsel;
  const std::string& id = target->id;
  cliio::Progressf("Setting default runner...");
  if (auto st = tamsel.SetProjectRunner(inv.ctx, id, flagRunner); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to set runner"));
  }
  if (cliio::JSONOutput()) {
    return cliio::EmitJSON(nlohmann::json{{"project_id", id}, {"runnerName", flagRunner}, {"status", "updated"}});
  }
  cliio::PrintSuccess("Default runner updated!");
  cliio::Println();
  cliio::PrintLabelValue("Runner", flagRunner);
  return core::Ok();
}

constexpr const char* kRunnerLong = R"(The default runner is pre-selected when validation, optimisation and
discovery runs are launched (for example from the web interface).
Individual runs may override it.)";

}  // namespace

void AddRunnerCmd(CLI::App* group) {
  CLI::App* node = NewCommand(group, {
                                         .use = "runner",
                                         .short_help = "View and set a project's default runner",
                                         .long_help = kRunnerLong,
                                         .example = "  corvane project runner get -p shop\n"
                                                    "  corvane project runner set -p shop --runner gpu-pool",
                                     });
  CLI::App* get = NewCommand(node, {
                                       .use = "get",
                                       .short_help = "Show a project's default runner",
                                       .long_help = "Show the default runner of a project.",
                                       .example = "  corvane project runner get -p shop",
                                       .run = runRunnerGet,
                                   });
  get->add_option("-p,--project", flagGetProject, "Project ID or name (required)")->required();

  CLI::App* set = NewCommand(node, {
                                       .use = "set",
                                       .short_help = "Set a project's default runner",
                                       .long_help = "Set the default runner of a project. The name must match a\n"
                                                    "registered runner (see 'corvane runner list').",
                                       .example = "  corvane project runner set -p shop --runner gpu-pool",
                                       .run = runRunnerSet,
                                   });
  set->add_option("-p,--project", flagSetProject, "Project ID or name (required)")->required();
  set->add_option("--runner", flagRunner, "Runner name (required)")->required();
}

}  // namespace commands::project
