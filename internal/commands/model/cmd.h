// The `model` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::model {

// Adds the `model` node, in help group `group`, under `parent` and returns it.
CLI::App* ModelCmd(CLI::App* parent, std::string group);

}  // namespace commands::model
