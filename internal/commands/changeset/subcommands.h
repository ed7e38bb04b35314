// The changeset group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::changeset {

void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddDiffCmd(Command& group);
void AddPRCmd(Command& group);
void AddPublishCmd(Command& group);

}  // namespace commands::changeset
