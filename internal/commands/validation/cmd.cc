#include "internal/commands/validation/cmd.h"

#include "internal/commands/command.h"

namespace commands::validation {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "validation",
                                         .short_help = "Run compile, test, and benchmark validation on code versions",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::validation
