// The `chat` command group.
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace commands::chat {

// Adds the `chat` node, in help group `group`, under `parent` and returns it.
CLI::App* ChatCmd(CLI::App* parent, std::string group);

}  // namespace commands::chat
