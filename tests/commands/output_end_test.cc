// How a run's output ends in the real binary: a reader of standard output
// that goes away ends the run, quietly and with a failure; after Ctrl-C on
// a terminal nothing is written on the line where the terminal echoed it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/pty_session.h"
#include "tests/testkit/testkit.h"

namespace output_end_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";
constexpr const char* kLogs = "/movrindel-tamsel/api/logs";

json Projects(int n) {
  json docs = json::array();
  for (int i = 0; i < n; ++i) docs.push_back({{"id", "p" + std::to_string(i)}, {"name", "proj"}, {"userId", "u1"}});
  return testkit::Page(docs, {.page = 1, .totalPages = 1, .totalDocs = n});
}

// Each poll brings a line newer than the last.
Reply LogLines(const testkit::RecordedRequest& q) {
  static std::atomic<int> polls = 0;
  int n = polls++;
  char ts[32];
  std::snprintf(ts, sizeof ts, "2026-08-07T10:%02d:%02dZ", (n / 60) % 60, n % 60);
  json e = {{"timestamp", ts}, {"line", "line " + std::to_string(n)}, {"level", "info"}};
  (void)q;
  return Reply::Json(200, {{"entries", json::array({e})}, {"count", 1}});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    out.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

TEST(OutputEnd, AReaderThatLeavesAfterOneLineEndsTheRunQuietly) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", kProjects, Reply::Json(200, Projects(20000)));
  fake.On("GET", kLogs, LogLines);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> progress;  // the only lines standard error may hold
  } cases[] = {
      {{"project", "list", "--per-page", "20000"}, {"Fetching projects..."}},
      {{"--output-format", "json", "project", "list", "--per-page", "20000"}, {"Fetching projects..."}},
      // Never ends by itself.
      {{"logs", "tamsel", "--follow"}, {"Fetching tamsel logs...", "Following tamsel logs (Ctrl-C to stop)..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    o.close_stdout_after_line = true;
    // Only a guard against a run that never ends (the follow did): how soon
    // a run ends is no test's business on a loaded or instrumented build.
    o.timeout = std::chrono::seconds(90);
    auto r = testkit::RunCorvane(c.args, o);
    ASSERT_FALSE(r.timed_out) << testkit::Describe(r);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    for (const auto& line : Lines(r.err)) {
      EXPECT_NE(std::find(c.progress.begin(), c.progress.end(), line), c.progress.end()) << line;
    }
  }
}

// The terminal shows "^C" where its cursor stood; the error that follows
// starts on the next line, whether the line was open or not.
TEST(OutputEnd, AfterCtrlCOnAColourTerminalNothingFollowsTheEcho) {
  TESTKIT_NEEDS_PTY();
  // Ctrl-C while the list is read, after its progress line; and while the
  // user look-up before it is read, so the progress line itself is the
  // first text after the echo.
  const struct {
    const char* name;
    const char* slow;
    bool progress_first;
  } cases[] = {
      {"the list", kProjects, true},
      {"the user look-up", "/movrindel-pindar/api/users/me", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    Reply slow = Reply::Json(200, c.progress_first ? Projects(1) : json{{"_id", "u1"}});
    slow.delay = std::chrono::seconds(20);
    fake.On("GET", c.slow, slow);
    if (!c.progress_first) fake.On("GET", kProjects, Reply::Json(200, Projects(1)));
    testkit::PtyOptions o;
    o.env = testkit::DeploymentEnv(fake);
    auto s = testkit::PtySession::Start({"project", "list"}, o);
    ASSERT_TRUE(s) << s.error().Text();
    if (c.progress_first) {
      ASSERT_TRUE((*s)->ExpectOutput("Fetching projects..."));
      ASSERT_TRUE((*s)->ExpectOutput("\n"));
    } else {
      for (int i = 0; i < 500 && fake.Count("GET", c.slow) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_EQ(fake.Count("GET", c.slow), 1u);
    }
    ASSERT_TRUE((*s)->Send("\x03"));
    ASSERT_TRUE((*s)->ExpectOutput("^C"));
    auto code = (*s)->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1) << (*s)->Output();
    std::string after = testkit::StripAnsi((*s)->Unmatched());
    EXPECT_TRUE(after.starts_with("\r\n")) << testkit::StripAnsi((*s)->Output());
    // One line end, not a blank line before the error.
    EXPECT_FALSE(after.starts_with("\r\n\r\n")) << testkit::StripAnsi((*s)->Output());
    EXPECT_EQ(after.find("\r\n\r\n"), std::string::npos) << testkit::StripAnsi((*s)->Output());
    fake.Stop();
  }
}

}  // namespace output_end_test
