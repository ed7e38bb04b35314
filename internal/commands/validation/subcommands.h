// The validation group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::validation {

void AddRunCmd(Command& group);
void AddResultsCmd(Command& group);
void AddStatusCmd(Command& group);

}  // namespace commands::validation
