#include "internal/commands/maintain/cmd.h"

#include "internal/commands/command.h"

namespace commands::maintain {

CLI::App* MaintainCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "maintain",
                                         .short_help = "Scan, triage, and fix code-health issues",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::maintain
