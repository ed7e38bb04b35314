#include "internal/commands/chat/cmd.h"

#include "internal/commands/command.h"

namespace commands::chat {

CLI::App* ChatCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "chat",
                                         .short_help = "Have AI-powered conversations about your codebase",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::chat
