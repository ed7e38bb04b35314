// The `maintain` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::maintain {

// Adds the `maintain` node, in help group `group`, under `parent` and returns it.
CLI::App* MaintainCmd(CLI::App* parent, std::string group);

}  // namespace commands::maintain
