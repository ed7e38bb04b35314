// The `optimisation` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::optimisation {

// Adds the `optimisation` node, in help group `group`, under `parent` and returns it.
CLI::App* OptimisationCmd(CLI::App* parent, std::string group);

}  // namespace commands::optimisation
