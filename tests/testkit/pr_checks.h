// What every command that opens a pull request shows when the service's
// reply says the pull request failed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/testkit/runner.h"

namespace testkit {

// A failure with the service's message ("base branch is protected" in the
// tests' replies), no success line on either stream, and nothing on standard
// output in JSON mode.
inline void ExpectFailedPullRequest(const RunResult& r, std::string_view status, bool json_mode) {
  EXPECT_EQ(r.exit_code, 1) << status << " " << Describe(r);
  EXPECT_NE(r.err.find("base branch is protected"), std::string::npos) << status << " " << r.err;
  EXPECT_EQ(r.out.find("Pull request created"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("Pull request created"), std::string::npos) << r.err;
  if (json_mode) {
    EXPECT_EQ(r.out, "") << status;
  }
}

}  // namespace testkit
