#include "internal/commands/discovery/cmd.h"

#include "internal/commands/command.h"

namespace commands::discovery {

CLI::App* DiscoveryCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "discovery",
                                         .short_help = "Run AI-driven evolutionary code discovery",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::discovery
