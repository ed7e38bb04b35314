// The `key` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::key {

// Adds the `key` node, in help group `group`, under `parent` and returns it.
CLI::App* KeyCmd(CLI::App* parent, std::string group);

}  // namespace commands::key
