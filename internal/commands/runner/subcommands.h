// The runner group's subcommands.
#pragma once

#include <CLI/CLI.hpp>

namespace commands::runner {

void AddListCmd(CLI::App* group);

}  // namespace commands::runner
