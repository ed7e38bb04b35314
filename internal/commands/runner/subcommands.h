// The runner group's subcommands, each added by its own file.
#pragma once

namespace commands {
class Command;
}

namespace commands::runner {

void AddListCmd(Command& group);

}  // namespace commands::runner
