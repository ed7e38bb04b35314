#include "internal/commands/logs/cmd.h"

#include "internal/commands/command.h"

namespace commands::logs {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "logs <service-id>",
                                         .short_help = "Browse the platform's service logs (admin-only)",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::logs
