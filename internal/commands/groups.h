// The command groups under the root (project, key, target, ...).
#pragma once

namespace commands {

class Command;

// Adds every group node under `root`, each in its help group.
void AddGroups(Command& root);

}  // namespace commands
