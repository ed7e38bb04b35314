/*
 * Pins how WaitFor polls a callback until it is done, fails, runs out of time or its context ends,
 * and how execution statuses are classed. Callbacks count their calls in a captured local, so a
 * test checks the number of polls as well as the result. Where waiting must be cut short,
 * intervals of minutes or hours meet a one-minute ceiling on a steady clock, which keeps slow
 * machines from failing the test.
 */
#include "internal/corvane/wait.h"

#include <gtest/gtest.h>

#include <thread>

namespace corvane {
namespace wait_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(WaitForTest, DoneAtFirstPollDoesNotWait) {
  int polls = 0;
  auto start = Clock::now();
  auto st = WaitFor(core::Context::Background(), 1h, 1h, [&](const core::Context&) -> core::Result<bool> {
    ++polls;
    return true;
  });
  EXPECT_TRUE(st);
  EXPECT_EQ(polls, 1);
  // Far below the interval it would have waited, however busy the machine.
  EXPECT_LT(Clock::now() - start, 1min);
}

TEST(WaitForTest, DoneAfterSomePolls) {
  int polls = 0;
  // The callback gives false, false, then true, so success must come on the third call, about 10ms
  // in at a 5ms interval.
  auto st = WaitFor(core::Context::Background(), 10s, 5ms,
                    [&](const core::Context&) -> core::Result<bool> { return ++polls == 3; });
  EXPECT_TRUE(st);
  EXPECT_EQ(polls, 3);
}

TEST(WaitForTest, TimeOuts) {
  struct Case {
    std::chrono::milliseconds timeout, interval;
    int polls;
  };
  // Zero: one poll. A time-out shorter than the interval: a poll at once and
  // one after the interval, then the time-out.
  for (const Case& c : {Case{0ms, 5ms, 1}, Case{30ms, 50ms, 2}}) {
    int polls = 0;
    auto st =
        WaitFor(core::Context::Background(), c.timeout, c.interval, [&](const core::Context&) -> core::Result<bool> {
          ++polls;
          return false;
        });
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrWaitTimeout()));
    // The exact text is pinned besides the error's identity, so rewording the message breaks this
    // test.
    EXPECT_EQ(st.error().Text(), "timed out waiting for operation to complete");
    EXPECT_EQ(polls, c.polls) << c.timeout.count();
  }
}

// A wait ends at its time-out, not an interval after it: the last poll is
// made at the time-out.
TEST(WaitForTest, AWaitEndsWithinItsTimeOut) {
  int polls = 0;
  auto start = Clock::now();
  auto st = WaitFor(core::Context::Background(), 200ms, 1h, [&](const core::Context&) -> core::Result<bool> {
    ++polls;
    return false;
  });
  const auto took = Clock::now() - start;
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrWaitTimeout()));
  // One poll at the start and one at 200ms: the 1h interval is cut to the time left.
  EXPECT_EQ(polls, 2);
  EXPECT_GE(took, 200ms);
  // Far below the interval after it, however busy the machine.
  EXPECT_LT(took, 1min);
  // Done at the poll made at the time-out: no time-out.
  polls = 0;
  // The callback captures the counter by reference, hence the reset above. Its second call comes
  // at about 50ms, not 5s, and its true wins over the expired time.
  st = WaitFor(core::Context::Background(), 50ms, 5s,
               [&](const core::Context&) -> core::Result<bool> { return ++polls == 2; });
  EXPECT_TRUE(st);
}

TEST(WaitForTest, PollErrorEndsWaitUnchanged) {
  core::Error boom = core::Error::New("boom");
  int polls = 0;
  auto st = WaitFor(core::Context::Background(), 10s, 1ms, [&](const core::Context&) -> core::Result<bool> {
    if (++polls == 2) return core::Fail(boom);
    return false;
  });
  ASSERT_FALSE(st);
  // SameAs rather than Is: the callback's own error must come back.
  EXPECT_TRUE(st.error().SameAs(boom));
  EXPECT_EQ(polls, 2);
}

TEST(WaitForTest, CancelDuringIntervalGivesContextError) {
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  // Cancels about 50ms in, while WaitFor sits in its 10min interval after the first poll.
  std::thread t([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  int polls = 0;
  auto start = Clock::now();
  auto st = WaitFor(ctx, 1h, 10min, [&](const core::Context&) -> core::Result<bool> {
    ++polls;
    return false;
  });
  // Joined before the first ASSERT, which returns from the test on failure: destroying a joinable
  // std::thread terminates the process.
  t.join();
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::ErrCanceled()));
  EXPECT_FALSE(st.error().Is(ErrWaitTimeout()));
  EXPECT_EQ(polls, 1);
  EXPECT_LT(Clock::now() - start, 1min);
}

TEST(WaitForTest, ContextDeadlineGivesItsOwnError) {
  // The context's 30ms runs out long before WaitFor's own 1h, so the error must be the context's.
  auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), 30ms);
  auto st = WaitFor(ctx, 1h, 1h, [](const core::Context&) -> core::Result<bool> { return false; });
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(core::ErrDeadlineExceeded()));
  cancel();
}

TEST(ExecutionStatusTest, Predicates) {
  struct Case {
    std::string status;
    bool terminal, failed;
  };
  // Matching is exact: a capital letter, a trailing blank or an empty status is neither terminal
  // nor failed. "cancelled" counts as failed too.
  for (const Case& c : {Case{"success", true, false}, Case{"failed", true, true}, Case{"cancelled", true, true},
                        Case{"running", false, false}, Case{"pending", false, false}, Case{"Success", false, false},
                        Case{"failed ", false, false}, Case{"", false, false}}) {
    EXPECT_EQ(IsTerminalExecutionStatus(c.status), c.terminal) << c.status;
    EXPECT_EQ(IsFailedExecutionStatus(c.status), c.failed) << c.status;
  }
}

}  // namespace wait_test
}  // namespace corvane
