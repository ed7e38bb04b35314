// A fake deployment started per test and a way to run the command line
// against it, in this process.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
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

// What a run on a terminal showed, and how it ended.
struct OnTerminal {
  int exit;
  std::string output;  // as written, styles and all
};

// Runs the binary with `args` against `fake` to its end, on a terminal of
// `cols` columns, without colour.
inline core::Result<OnTerminal> RunOnTerminal(testkit::FakeDeployment& fake, const std::vector<std::string>& args,
                                              int cols) {
  testkit::PtyOptions po;
  po.env = testkit::DeploymentEnv(fake);
  po.env.push_back({"NO_COLOR", "1"});
  po.cols = cols;
  auto pty = testkit::PtySession::Start(args, po);
  if (!pty) return std::unexpected(pty.error());
  auto code = (*pty)->Wait();
  if (!code) return std::unexpected(code.error());
  return OnTerminal{*code, (*pty)->Output()};
}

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
