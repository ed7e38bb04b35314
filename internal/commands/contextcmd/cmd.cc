/*
 * Creates the `context` command node with its name, short help and help group, and returns it so
 * the caller can go on building the command tree.
 */
#include "internal/commands/contextcmd/cmd.h"

#include "internal/commands/command.h"

namespace commands::contextcmd {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "context",
                                         .short_help = "Manage the durable contexts injected into your agents",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::contextcmd
