#include "internal/corvane/wait.h"

namespace corvane {

const core::Error& ErrWaitTimeout() {
  static const core::Error e = core::Error::New("timed out waiting for operation to complete");
  return e;
}

core::Status WaitFor(const core::Context& ctx, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                     const PollFunc& poll) {
  using Clock = core::Context::Clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(timeout);
  for (;;) {
    auto done = poll(ctx);
    if (!done) return core::Fail(done.error());
    if (*done) return core::Ok();
    if (Clock::now() >= deadline) return core::Fail(ErrWaitTimeout());
    if (!ctx.Sleep(std::chrono::duration_cast<Clock::duration>(interval))) {
      return core::Fail(ctx.Err().value_or(core::ErrCanceled()));
    }
  }
}

bool IsTerminalExecutionStatus(std::string_view status) {
  return status == "success" || status == "failed" || status == "cancelled";
}

bool IsFailedExecutionStatus(std::string_view status) { return status == "failed" || status == "cancelled"; }

}  // namespace corvane
