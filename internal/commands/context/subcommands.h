// The context group's subcommands, each added by its own file.
#pragma once

#include <string>

#include "internal/core/error.h"

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::context {

void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddAddCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddUsageCmd(Command& group);

// The body named by --body-file: bounded, UTF-8, and a wait for a pipe that
// a signal ends with the run's cancellation.
core::Result<std::string> ReadBodyFile(const Invocation& inv, const std::string& name);
// The body piped on standard input (or named "-"), with the same bound and
// check.
core::Result<std::string> ReadBodyStdin(Invocation& inv);

}  // namespace commands::context
