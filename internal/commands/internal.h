// Nodes of the root package and the groups, added by the root command.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cliio {
class Printer;
}

namespace commands {

class Command;

// The help section the root's own commands share with the resource groups.
inline constexpr const char* kResourcesSection = "Resources:";

void AddCompletionCmd(Command& root, std::string group);

// The root's own commands, each in a directory of its own.
namespace auth {
void AddLoginCmd(Command& root, std::string group);
void AddLogoutCmd(Command& root, std::string group);
void AddStatusCmd(Command& root, std::string group);
// The note that the variables `names` of the run's environment outrank what
// was just stored in `written`, so later runs do not use the stored
// `what` ("login", "value"); none when there are none.
std::optional<std::string> EnvironmentOverridesNote(const std::vector<std::string>& names, const std::string& written,
                                                    std::string_view what);
// The note that the working folder's .env, of another program's settings
// alone, was passed over and `written` (the user's file) written instead;
// none when the run named its file with --config or no such .env is there.
std::optional<std::string> ForeignDotEnvNote(const Invocation& inv, const std::string& written);
}  // namespace auth
namespace configcmd {
void AddConfigCmd(Command& root, std::string group);
}
namespace dashboard {
void AddTUICmd(Command& root, std::string group);
}
namespace version {
void AddVersionCmd(Command& root, std::string group);
void AddHelpCmd(Command& root, std::string group);
}  // namespace version

// Each group directory's entry point: fills the group node (help texts,
// subcommands). See groups.cc for the table that names them.
namespace project {
void Cmd(Command& group);
}
namespace key {
void Cmd(Command& group);
}
namespace runner {
void Cmd(Command& group);
}
namespace target {
void Cmd(Command& group);
}
namespace validation {
void Cmd(Command& group);
}
namespace changeset {
void Cmd(Command& group);
}
namespace chat {
void Cmd(Command& group);
}
namespace maintain {
void Cmd(Command& group);
}
namespace optimisation {
void Cmd(Command& group);
}
namespace context {
void Cmd(Command& group);
}
namespace logs {
void Cmd(Command& group);
}
namespace task {
void Cmd(Command& group);
}
namespace plan {
void Cmd(Command& group);
}
namespace profile {
void Cmd(Command& group);
}
namespace model {
void Cmd(Command& group);
}
namespace discovery {
void Cmd(Command& group);
}

}  // namespace commands
