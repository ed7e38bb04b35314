// The task group's subcommands, one file each, and what they share.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/planning_records.h"

namespace config {
struct Config;
}
namespace corvane {
class Mirel;
}

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::task {

void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddCreateCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddStartCmd(Command& group);
void AddStopCmd(Command& group);
void AddLogsCmd(Command& group);
void AddPRCmd(Command& group);

// Status words in the style of their meaning; other words unstyled.
cliio::StyledText formatTaskStatus(std::string_view status);
cliio::StyledText formatAgentStatus(std::string_view status);

// The model type: the flag, else the configured one, else none.
std::optional<std::string> modelTypeFor(const std::string& flag, const config::Config& cfg);

// The agent has stopped working on the task: done, ready for review,
// stopped or failed.
bool agentFinished(std::string_view agentStatus);
// Of those, the ones that are failures of the command.
bool agentFailed(std::string_view agentStatus);
// Whether the task a start just read back is reported as failed already
// (see CheckStarted); its error message, if any, says why.
core::Status checkTaskStarted(const corvane::Task& t);

// Polls the task at once and then every 5 seconds until its agent has
// finished; corvane::ErrWaitTimeout past the time-out. `last` keeps the task
// read last.
core::Status waitForTask(const core::Context& ctx, corvane::Mirel& mirel, const std::string& taskID,
                         std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval, corvane::Task& last);

}  // namespace commands::task
