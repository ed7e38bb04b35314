#include "internal/commands/plan/cmd.h"

#include "internal/commands/command.h"

namespace commands::plan {

CLI::App* PlanCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "plan",
                                         .short_help = "Create feature plans with AI assistance for breaking down complex work",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::plan
