#include "internal/commands/model/cmd.h"

#include "internal/commands/command.h"

namespace commands::model {

CLI::App* ModelCmd(CLI::App* parent, std::string group) {
  CLI::App* cmd = NewCommand(parent, {
                                         .use = "model",
                                         .short_help = "View available LLM models for code generation and analysis",
                                         .group = std::move(group),
                                     });
  // Subcommands are added here, one file each.
  return cmd;
}

}  // namespace commands::model
