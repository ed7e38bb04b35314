// The `validation` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::validation {

// Adds the `validation` node, in help group `group`, under `parent` and returns it.
CLI::App* Cmd(CLI::App* parent, std::string group);

}  // namespace commands::validation
