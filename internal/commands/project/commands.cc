#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/tamsel.h"

namespace commands::project {
namespace {

std::string flagGetProject;
std::string flagSetProject, flagCompile, flagTest, flagBenchmark;

std::string orNotSet(const std::string& s) { return s.empty() ? "(not set)" : s; }

core::Status runCommandsGet(Invocation& inv) {
  auto target = ResolveProject(inv.ctx, flagGetProject);
  if (!target) return core::Fail(target.error());
  auto& tamsel = *target->tamsel;
  const std::string& id = target->id;
  cliio::Progressf("Fetching project information...");
  auto p = tamsel.GetProject(inv.ctx, id);
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to get project"));

  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*p));
  cliio::Println();
  cliio::PrintTitle("Build Commands");
  cliio::PrintLabelValue("Project", p->Name);
  cliio::Println();
  if (p->CompileCommand.empty() && p->TestCommand.empty() && p->BenchmarkCommand.empty()) {
    cliio::PrintMuted("No build commands set for this project.");
    cliio::PrintMuted("Use 'corvane project commands set' to configure them.");
    return core::Ok();
  }
  cliio::PrintLabelValue("Compile", orNotSet(p->CompileCommand));
  cliio::PrintLabelValue("Test", orNotSet(p->TestCommand));
  cliio::PrintLabelValue("Benchmark", orNotSet(p->BenchmarkCommand));
  return core::Ok();
}

core::Status runCommandsSet(Invocation& inv) {
  if (flagCompile.empty() && flagTest.empty() && flagBenchmark.empty()) {
    return core::Fail("at least one command must be specified (--compile, --test, or --benchmark)");
  }
  auto target = ResolveProject(inv.ctx, flagSetProject);
  if (!target) return core::Fail(target.error());
  auto& tamsel = *target->tamsel;
  const std::string& id = target->id;

  cliio::Progressf("Updating build commands...");
  corvane::ValidationCommands cmds{flagCompile, flagTest, flagBenchmark};
  if (auto st = tamsel.UpdateProjectCommands(inv.ctx, id, cmds); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to update commands"));
  }
  if (cliio::JSONOutput()) {
    return cliio::EmitJSON(nlohmann::json{{"benchmark", flagBenchmark},
                                          {"compile", flagCompile},
                                          {"project_id", id},
                                          {"status", "updated"},
                                          {"test", flagTest}});
  }
  cliio::PrintSuccess("Build commands updated!");
  cliio::Println();
  if (!flagCompile.empty()) cliio::PrintLabelValue("Compile", flagCompile);
  if (!flagTest.empty()) cliio::PrintLabelValue("Test", flagTest);
  if (!flagBenchmark.empty()) cliio::PrintLabelValue("Benchmark", flagBenchmark);
  return core::Ok();
}

constexpr const char* kCommandsLong = R"(Build commands are the shell commands the Corvane Runner executes to
compile, test and benchmark the code. They live in the project's settings
and are used by validation, optimisation and discovery runs.)";

}  // namespace

void AddCommandsCmd(CLI::App* group) {
  CLI::App* node = NewCommand(group, {
                                         .use = "commands",
                                         .short_help = "View and set a project's build commands",
                                         .long_help = kCommandsLong,
                                         .example = "  corvane project commands get -p shop\n"
                                                    "  corvane project commands set -p shop --compile \"make\"",
                                     });
  CLI::App* get = NewCommand(node, {
                                       .use = "get",
                                       .short_help = "Show a project's build commands",
                                       .long_help = "Show the compile, test and benchmark commands of a project.",
                                       .example = "  corvane project commands get -p shop",
                                       .run = runCommandsGet,
                                   });
  get->add_option("-p,--project", flagGetProject, "Project ID or name (required)")->required();

  CLI::App* set = NewCommand(node, {
                                       .use = "set",
                                       .short_help = "Set a project's build commands",
                                       .long_help = "Set the compile, test and/or benchmark commands of a project.\n"
                                                    "Commands not given are left as they are.",
                                       .example = "  corvane project commands set -p shop --test \"pytest -q\"\n"
                                                  "  corvane project commands set -p shop --compile \"make\" "
                                                  "--test \"make test\" --benchmark \"make bench\"",
                                       .run = runCommandsSet,
                                   });
  set->add_option("-p,--project", flagSetProject, "Project ID or name (required)")->required();
  set->add_option("--compile", flagCompile, "Compile command");
  set->add_option("--test", flagTest, "Test command");
  set->add_option("--benchmark", flagBenchmark, "Benchmark command");
}

}  // namespace commands::project
