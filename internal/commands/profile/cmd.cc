#include "internal/commands/profile/cmd.h"

#include "internal/commands/command.h"

namespace commands::profile {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "profile",
                                         .short_help = "Manage the platform's LLM provider connections",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::profile
