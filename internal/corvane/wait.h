// Waiting by polling: the platform works asynchronously and pushes nothing,
// so every wait asks again at a fixed interval.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace corvane {

// How long the pull-request commands wait for a pushed branch.
inline constexpr std::chrono::nanoseconds DefaultPublishTimeout = std::chrono::minutes(2);

// "timed out waiting for operation to complete"; recognised by identity
// anywhere in a chain (exit status 6).
const core::Error& ErrWaitTimeout();

// Reports done (true), not yet (false), or an error that ends the wait.
using PollFunc = std::function<core::Result<bool>(const core::Context&)>;

// Polls at once, then every `interval` until the poll is done (no error), it
// fails (its error, unchanged), the time-out has passed after a poll that was
// not done (ErrWaitTimeout), or the context ends (the context's error). The
// last interval is cut short so that a poll is made at the time-out and the
// wait ends there, not up to an interval later.
core::Status WaitFor(const core::Context& ctx, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                     const PollFunc& poll);

// "success", "failed" and "cancelled", compared exactly.
bool IsTerminalExecutionStatus(std::string_view status);
// "failed" and "cancelled", compared exactly.
bool IsFailedExecutionStatus(std::string_view status);

}  // namespace corvane
