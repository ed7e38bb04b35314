// The `runner` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::runner {

// Adds the `runner` node, in help group `group`, under `parent` and returns it.
CLI::App* RunnerCmd(CLI::App* parent, std::string group);

}  // namespace commands::runner
