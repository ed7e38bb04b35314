// The `context` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::contextcmd {

// Adds the `context` node, in help group `group`, under `parent` and returns it.
CLI::App* Cmd(CLI::App* parent, std::string group);

}  // namespace commands::contextcmd
