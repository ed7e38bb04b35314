/*
 * Describes the optimisation command and passes it to NewCommand together with the parent; the
 * group text is moved into that description, so it is spent after the call.
 */
#include "internal/commands/optimisation/cmd.h"

#include "internal/commands/command.h"

namespace commands::optimisation {

CLI::App* OptimisationCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "optimisation",
                                         .short_help = "Find optimal combinations of code versions via benchmarking",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::optimisation
