#include "internal/commands/key/cmd.h"

#include "internal/commands/command.h"

namespace commands::key {

CLI::App* KeyCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "key",
                                         .short_help = "Manage Git authentication keys for repository access",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::key
