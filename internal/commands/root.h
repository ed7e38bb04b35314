// The root command: the tree with its help groups, the pre-run that settles
// configuration, output mode and services before every command, and the one
// entry point that the binary and the in-process test runner share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/commands/command.h"
#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {
class Streams;
}

namespace commands {

class Command;

// The whole tree.
std::unique_ptr<Command> BuildRoot();
// The tree a command line needs, built afresh for it: the root, its own
// commands and every group node, but only the named group's subcommands
// (all of them for completion scripts). What it runs, prints and fails with
// is what the whole tree would give.
std::unique_ptr<Command> BuildRoot(const std::vector<std::string>& args);

// What the program is run with: its streams, its environment and working
// folder, and how its waits are paced. The binary passes the process's own;
// the in-process test runner passes buffers and a sealed environment.
struct Process {
  cliio::Streams& io;
  config::Environment env;
  Pacing pace;
  std::optional<std::uint64_t> branch_suffix;  // as in RunEnv
};

// Runs the command line (`args` without the program name) under `ctx`: the
// output decided from `p` (colour from its variables and terminal, text mode
// until the pre-run settles it), then a failure as one error line on its
// standard error; gives the exit status. Nothing outside `p` is read or
// changed, so runs may go side by side.
int Main(const core::Context& ctx, const Process& p, const std::vector<std::string>& args);

// The exit status for a failed command: 6 for a wait that timed out, 3 for a
// service's 401 or 403, 4 for 404, 5 for 500 and above, 1 for anything else.
int ExitCode(const core::Error& err);

// At most 4 characters of a key: "ab****yz" for keys of 16 bytes or more,
// else "****".
std::string MaskKey(const std::string& key);

}  // namespace commands
