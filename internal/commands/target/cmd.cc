#include "internal/commands/target/cmd.h"

#include "internal/commands/command.h"

namespace commands::target {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "target",
                                         .short_help = "Select and manage code targets for optimization",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::target
