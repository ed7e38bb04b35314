// What every command that opens a pull request shows when the service's
// reply says the pull request failed.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/testkit/runner.h"

namespace testkit {

// The message the tests' failed pull-request replies carry.
inline constexpr std::string_view kPullRequestRefusal = "base branch is protected";

// A failure with the service's message, no success line on either stream,
// and nothing on standard output in JSON mode.
inline void ExpectFailedPullRequest(const RunResult& r, std::string_view status, bool json_mode) {
  using ::testing::HasSubstr;
  using ::testing::Not;
  EXPECT_EQ(r.exit_code, 1) << status << " " << Describe(r);
  EXPECT_THAT(r.err, HasSubstr(std::string(kPullRequestRefusal))) << status;
  EXPECT_THAT(r.out, Not(HasSubstr("Pull request created")));
  EXPECT_THAT(r.err, Not(HasSubstr("Pull request created")));
  if (json_mode) {
    EXPECT_EQ(r.out, "") << status;
  }
}

}  // namespace testkit
