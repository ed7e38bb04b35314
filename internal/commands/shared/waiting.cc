// Waiting for work started at the platform, and what ends a wait.
#include "internal/commands/shared/waiting.h"

#include "internal/cliio/cliio.h"
#include "internal/core/strconv.h"
#include "internal/corvane/wait.h"

namespace commands::shared {

// Turns a callback that reads a status into a wait with a time limit, and handles both ends of
// that wait. CheckTimeout refuses a useless limit up front, and EndWait adds a hint when the wait
// fails. The polling itself is left to corvane::WaitFor, which gets a yes-or-no test built around
// the callback.
core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout,
                            std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll) {
  return corvane::WaitFor(ctx, timeout, interval, [&](const core::Context& c) -> core::Result<bool> {
    auto st = poll(c);
    if (!st) return core::Fail(st.error());
    // A terminal status only ends the wait; whether it means success is for the caller to judge.
    return corvane::IsTerminalExecutionStatus(*st);
  });
}

core::Status CheckTimeout(std::chrono::nanoseconds timeout) {
  if (timeout > std::chrono::nanoseconds::zero()) return core::Ok();
  return core::Fail("invalid --timeout " + core::FormatDuration(timeout) + ": must be greater than zero");
}

core::Status EndWait(const cliio::Printer& out, core::Status st, std::string_view what,
                     const std::string& statusCommand) {
  if (st) return st;
  out.Progress("The " + std::string(what) + " may still be running. Check its status with:");
  out.Progress("  " + statusCommand);
  return st;
}

}  // namespace commands::shared
