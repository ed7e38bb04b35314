// The `plan` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::plan {

// Adds the `plan` node, in help group `group`, under `parent` and returns it.
CLI::App* PlanCmd(CLI::App* parent, std::string group);

}  // namespace commands::plan
