#include "internal/commands/changeset/cmd.h"

#include "internal/commands/command.h"

namespace commands::changeset {

CLI::App* Cmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "changeset",
                                         .short_help = "Inspect changesets - the staged code changes behind PRs",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::changeset
