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

  // Runs `args` in text mode, then in JSON mode, each time with the requests
  // counted afresh, and hands each result to `check` with its mode.
  template <class Check>
  void RunInEachMode(const std::vector<std::string>& args, Check check) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(json ? "JSON mode" : "text mode");
      fake_.ClearRequests();
      check(Run(args, json), json);
    }
  }

  testkit::FakeDeployment fake_;
};

// The last word of each line of `out`, joined by blanks: a log's lines told
// apart by the word that names them.
inline std::string LastWords(const std::string& out) {
  std::string got;
  for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const auto line = out.substr(from, end - from);
    got += (got.empty() ? "" : " ") + line.substr(line.rfind(' ') + 1);
  }
  return got;
}

}  // namespace testfixture
