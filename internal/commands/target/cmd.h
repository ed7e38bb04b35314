// The `target` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::target {

// Adds the `target` node, in help group `group`, under `parent` and returns it.
CLI::App* Cmd(CLI::App* parent, std::string group);

}  // namespace commands::target
