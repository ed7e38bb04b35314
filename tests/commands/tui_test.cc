// The dashboard command: on a pseudo-terminal against a fake deployment, and
// its failures without one.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace tui_test {

using nlohmann::json;
using testkit::Reply;

const std::string kT = "/movrindel-tamsel/api/code";

json run(const std::string& project) {
  return {{"id", "run-" + project},
          {"projectId", project},
          {"userId", "u1"},
          {"status", "running"},
          {"taskDescription", project == "p1" ? "faster parser" : "quicker lexer"},
          {"numVersions", 4}};
}

class Dashboard : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On(
        "GET", kT + "/projects",
        Reply::Json(200, testkit::Page(json::array({{{"id", "p1"}, {"name", "alpha-shop"}, {"userId", "u1"}},
                                                    {{"id", "p2"}, {"name", "beta-billing"}, {"userId", "u1"}}}))));
    fake_.OnRegex("GET", kT + "/projects/p[12]/changesets", Reply::Json(200, testkit::Page(json::array())));
    fake_.On("GET", kT + "/discovery/runs", [](const testkit::RecordedRequest& r) {
      return Reply::Json(200, testkit::Page(json::array({run(r.Query("projectId").value_or(""))})));
    });
    fake_.On("GET", kT + "/discovery/runs/run-p2", Reply::Json(200, run("p2")));
    fake_.OnRegex("GET", kT + "/discovery/runs/run-p2/(experiments|versions)",
                  Reply::Json(200, testkit::Page(json::array())));
    fake_.On("GET", "/movrindel-mirel-api/v1/mirels", Reply::Json(200, testkit::Page(json::array())));
    fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, testkit::Page(json::array({task()}))));
    const std::string runs = "/movrindel-ravelin/api/v1/agents/runs/r1";
    fake_.On("GET", runs,
             Reply::Json(200, {{"id", "r1"},
                               {"agentType", "task"},
                               {"status", "running"},
                               {"inputData", json::object()},
                               {"createdAt", "2025-03-01T09:30:00Z"},
                               {"updatedAt", "2025-03-01T09:30:00Z"},
                               {"chatId", "r1"}}));
    fake_.On(
        "GET", runs + "/messages",
        Reply::Json(200, {{"docs", json::array({{{"eventId", "e1"},
                                                 {"type", "tool.start"},
                                                 {"agentRunId", "r1"},
                                                 {"payload", {{"name", "Read"}, {"input", {{"file_path", "main.go"}}}}},
                                                 {"timestamp", "2025-03-01T09:30:00Z"}}})}}));
  }

  static json task() {
    json no = false;
    return {{"id", "t1"},
            {"name", "build cache"},
            {"taskType", "agent"},
            {"taskStatus", "todo"},
            {"agentStatus", "running"},
            {"status", "pending"},
            {"projectId", "p2"},
            {"userId", "u1"},
            {"position", 0},
            {"lastRunId", "r1"},
            {"createdAt", "2025-03-01T09:30:00Z"},
            {"updatedAt", "2025-03-01T09:30:00Z"},
            {"affordances",
             {{"canFocus", no},
              {"canStart", no},
              {"canForceStart", no},
              {"canStop", no},
              {"canEdit", no},
              {"canMarkAsComplete", no},
              {"canCreatePullRequest", no},
              {"canViewPullRequest", no},
              {"canRetry", no},
              {"canForceRetry", no},
              {"canResume", no},
              {"canRespond", no}}}};
  }

  std::unique_ptr<testkit::PtySession> Start() {
    testkit::PtyOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.rows = 30;
    o.cols = 100;
    auto s = testkit::PtySession::Start({"tui"}, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    return s ? std::move(*s) : nullptr;
  }

  // The terminal is back as the shell left it: normal screen, cursor shown,
  // line editing and echo on.
  static void ExpectRestored(testkit::PtySession& s) {
    std::string out = s.Output();
    size_t leave = out.rfind("\x1b[?1049l");
    ASSERT_NE(leave, std::string::npos) << "alternate screen never left";
    EXPECT_NE(out.rfind("\x1b[?25h"), std::string::npos) << "cursor never shown again";
    auto modes = s.TerminalModes();
    ASSERT_TRUE(modes) << modes.error().Text();
    EXPECT_TRUE(modes->echo);
    EXPECT_TRUE(modes->canonical);
  }
};

TEST_F(Dashboard, BrowsesOpensAViewAndQuits) {
  TESTKIT_NEEDS_PTY();
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("\x1b[?1049h"));  // the alternate screen
  // The screen is sent as changes, so only text new to the screen is looked for.
  ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->ExpectOutput("faster parser")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("j"));
  ASSERT_TRUE(s->ExpectOutput("quicker lexer")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("2"));
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("Experiments (0)")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->ExpectOutput("No versions yet"));
  ASSERT_TRUE(s->Send("\x1b"));
  ASSERT_TRUE(s->ExpectOutput("Changesets")) << testkit::StripAnsi(s->Output());
  // The task's last run, opened from the tasks panel and closed again.
  ASSERT_TRUE(s->Send("5"));
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("Read: main.go")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("\x1b"));
  ASSERT_TRUE(s->ExpectOutput("Changesets")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("q"));
  auto code = s->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << testkit::StripAnsi(s->Output());
  ExpectRestored(*s);
}

TEST_F(Dashboard, EveryWayOutRestoresTheTerminal) {
  TESTKIT_NEEDS_PTY();
  enum How { kCtrlC, kTerminate, kHangUp };
  for (How how : {kCtrlC, kTerminate, kHangUp}) {
    auto s = Start();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
    if (how == kCtrlC) {
      ASSERT_TRUE(s->Send("\x03"));
    } else {
      ASSERT_TRUE(how == kTerminate ? s->Signal(SIGTERM) : s->HangUp());
    }
    auto code = s->Wait();
    ASSERT_TRUE(code) << how;
    EXPECT_LT(*code, 128) << "killed by a signal instead of closing: " << how;
    ExpectRestored(*s);
  }
}

TEST_F(Dashboard, HelpDescribesThePanelsAndKeys) {
  auto r = Run({"tui", "--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* want : {"Projects, Discovery (runs),", "Changesets, Plans and Tasks", "details of what is selected",
                           "1-5: Jump to a panel", "Enter: Open the selected discovery run or task run",
                           "?: Show or hide the key help", "q or Ctrl+C: Quit", "at least 40x16"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("two-panel"), std::string::npos) << r.out;
}

TEST_F(Dashboard, RefusesArgumentsAndAMissingTerminal) {
  auto extra = Run({"tui", "now"});
  EXPECT_NE(extra.exit_code, 0);
  EXPECT_EQ(fake_.Requests().size(), 0u);
  auto noTerminal = Run({"tui"});
  EXPECT_EQ(noTerminal.exit_code, 1) << testkit::Describe(noTerminal);
  EXPECT_NE(noTerminal.err.find("error running TUI: "), std::string::npos) << noTerminal.err;
}

}  // namespace tui_test
