// The context group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::context {

void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddAddCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddUsageCmd(Command& group);

}  // namespace commands::context
