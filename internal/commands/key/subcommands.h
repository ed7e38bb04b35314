// The key group's subcommands, each added by its own file.
#pragma once

#include <CLI/CLI.hpp>

namespace commands::key {

void AddListCmd(CLI::App* group);
void AddAddCmd(CLI::App* group);
void AddDeleteCmd(CLI::App* group);

}  // namespace commands::key
