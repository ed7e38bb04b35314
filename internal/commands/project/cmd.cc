#include "internal/commands/project/cmd.h"

#include "internal/commands/command.h"

namespace commands::project {

CLI::App* ProjectCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "project",
                                         .short_help = "Import and manage code repositories",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::project
