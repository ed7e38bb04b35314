// Shell-completion scripts generated from the command tree.
#pragma once

#include <string>
#include <string_view>

namespace CLI {
class App;
}

namespace commands {

// The script for "bash", "zsh", "fish" or "powershell" (empty for others).
std::string CompletionScript(const CLI::App* root, std::string_view shell);

}  // namespace commands
