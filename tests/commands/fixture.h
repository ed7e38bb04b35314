// A fake deployment started per test and a way to run the command line
// against it, in this process.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace testfixture {

class DeploymentTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(fake_.Start()); }

  // Runs the command line with `args`, in JSON mode when `json`, with `input` on
  // standard input when given.
  testkit::RunResult Run(std::vector<std::string> args, bool json = false,
                         std::optional<std::string> input = std::nullopt) {
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.stdin_text = std::move(input);
    return testkit::RunInProcess(args, o);
  }

  testkit::FakeDeployment fake_;
};

}  // namespace testfixture
