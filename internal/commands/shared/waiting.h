// Waiting for work started at the platform, and what ends a wait.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace cliio {
class Printer;
}

namespace commands::shared {

// Polls a process every `interval` until it is "success", "failed" or
// "cancelled"; `last` keeps the last status read.
core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout,
                            std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll);

// "invalid --timeout <t>: must be greater than zero" for a time-out of zero
// or below, so that a wait is refused before anything is sent.
core::Status CheckTimeout(std::chrono::nanoseconds timeout);

// What ends a wait that failed before the work's own outcome was read: a
// time-out, an interrupt, a poll the service refused or a connection that
// broke, a status word this program does not know. The work goes on at the
// platform either way: standard error says so and gives `statusCommand`, the
// command that shows its status. `st` comes back as is.
core::Status EndWait(const cliio::Printer& out, core::Status st, std::string_view what,
                     const std::string& statusCommand);

}  // namespace commands::shared
