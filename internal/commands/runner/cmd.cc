#include "internal/commands/runner/cmd.h"

#include "internal/commands/command.h"

namespace commands::runner {

CLI::App* RunnerCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "runner",
                                         .short_help = "View the Corvane Runner fleet",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::runner
