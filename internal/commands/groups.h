// The command groups under the root (project, key, target, ...).
#pragma once

#include <string_view>

namespace commands {

class Command;

// Which groups get their subcommands built: every one, or only the group
// that `word` names (its name or an alias; none when it names no group).
struct GroupFill {
  bool all = false;
  std::string_view word;
};

// Adds every group node under `root`, each in its help group; the groups
// `fill` picks get their subcommands, the others only their name and short
// help (all the root's help and its unknown-command check look at).
void AddGroups(Command& root, GroupFill fill);

}  // namespace commands
