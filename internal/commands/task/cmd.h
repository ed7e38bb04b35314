// The `task` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::task {

// Adds the `task` node, in help group `group`, under `parent` and returns it.
CLI::App* TaskCmd(CLI::App* parent, std::string group);

}  // namespace commands::task
