// The `discovery` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::discovery {

// Adds the `discovery` node, in help group `group`, under `parent` and returns it.
CLI::App* DiscoveryCmd(CLI::App* parent, std::string group);

}  // namespace commands::discovery
