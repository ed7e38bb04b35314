// The `profile` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::profile {

// Adds the `profile` node, in help group `group`, under `parent` and returns it.
CLI::App* Cmd(CLI::App* parent, std::string group);

}  // namespace commands::profile
