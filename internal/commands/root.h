// The root command: the tree with its help groups, the pre-run that settles
// configuration, output mode and services before every command, and the one
// entry point that the binary and the in-process test runner share.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {
class Streams;
}

namespace commands {

class Command;

// The whole tree, built afresh for each command line.
std::unique_ptr<Command> BuildRoot();

// Runs the command line (`args` without the program name) under `ctx` with
// `io` as its streams; gives the parse, pre-run or run error. Prints nothing
// on failure.
core::Status ExecuteContext(const core::Context& ctx, cliio::Streams& io, const std::vector<std::string>& args);

// ExecuteContext, then a failure as one error line on `io`'s standard error;
// gives the exit status. The output mode starts as text and is text again
// afterwards.
int Main(const core::Context& ctx, cliio::Streams& io, const std::vector<std::string>& args);

// The exit status for a failed command: 6 for a wait that timed out, 3 for a
// service's 401 or 403, 4 for 404, 5 for 500 and above, 1 for anything else.
int ExitCode(const core::Error& err);

// "abcd****wxyz" for keys longer than 8 bytes, else "****".
std::string MaskKey(const std::string& key);

}  // namespace commands
