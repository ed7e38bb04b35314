// The key group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::key {

void AddListCmd(Command& group);
void AddAddCmd(Command& group);
void AddDeleteCmd(Command& group);

}  // namespace commands::key
