/*
 * Repeats a caller's poll until it reports an outcome or time runs out, and classifies the status
 * texts of executions. WaitFor alternates polls and sleeps under one context; the status checks
 * are independent of it.
 */
#include "internal/corvane/wait.h"

#include <algorithm>

namespace corvane {

const core::Error& ErrWaitTimeout() {
  static const core::Error e = core::Error::New("timed out waiting for operation to complete");
  return e;
}

core::Status WaitFor(const core::Context& ctx, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                     const PollFunc& poll) {
  using Clock = core::Context::Clock;
  // Fixed before the first poll, so time spent polling counts too; a zero time-out still polls
  // once.
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  for (;;) {
    auto done = poll(ctx);
    if (!done) return core::Fail(done.error());
    if (*done) return core::Ok();
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return core::Fail(ErrWaitTimeout());
    // No sleep outlasts the time-out: the last poll is made at it.
    const auto left = deadline - now;
    const auto step = std::chrono::duration_cast<Clock::duration>(interval);
    // With instant polls, a 25 s time-out and a 10 s interval, polls fall at 0, 10, 20 and 25 s.
    if (!ctx.Sleep(std::min<Clock::duration>(step, left))) {
      return core::Fail(ctx.Err().value_or(core::ErrCanceled()));
    }
  }
}

bool IsTerminalExecutionStatus(std::string_view status) {
  return status == "success" || status == "failed" || status == "cancelled";
}

bool IsFailedExecutionStatus(std::string_view status) { return status == "failed" || status == "cancelled"; }

}  // namespace corvane
