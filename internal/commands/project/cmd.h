// The `project` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::project {

// Adds the `project` node, in help group `group`, under `parent` and returns it.
CLI::App* ProjectCmd(CLI::App* parent, std::string group);

}  // namespace commands::project
