#include "internal/commands/runner/cmd.h"

#include "internal/commands/command.h"
#include "internal/commands/runner/subcommands.h"

namespace commands::runner {
namespace {

constexpr const char* kRunnerLong = R"(Runners (workers) execute your jobs: they run the compile, test and
benchmark commands of validation, optimisation and discovery runs. Pass a
runner's NAME to the --runner flag of those commands.

COMMANDS
  list     List available runners and their status)";

}  // namespace

CLI::App* RunnerCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "runner",
                                         .short_help = "View the Corvane Runner fleet",
                                         .long_help = kRunnerLong,
                                         .example = "  corvane runner list\n  corvane --output-format json runner list",
                                         .aliases = {"runners", "worker", "workers"},
                                         .group = std::move(group),
                                     });
  AddListCmd(cmd);
  return cmd;
}

}  // namespace commands::runner
