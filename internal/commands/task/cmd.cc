#include "internal/commands/task/cmd.h"

#include "internal/commands/command.h"

namespace commands::task {

CLI::App* TaskCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "task",
                                         .short_help = "Manage AI coding tasks and their execution",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::task
