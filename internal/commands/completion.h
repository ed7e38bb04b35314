// Shell-completion scripts generated from the command tree.
#pragma once

#include <string>
#include <string_view>

namespace commands {

class Command;

// The script for "bash", "zsh", "fish" or "powershell" (empty for others).
std::string CompletionScript(const Command& root, std::string_view shell);

}  // namespace commands
