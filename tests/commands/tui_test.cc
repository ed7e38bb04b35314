// The dashboard command: on a pseudo-terminal against a fake deployment, and
// its failures without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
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

  std::unique_ptr<testkit::PtySession> Start(testkit::Pairs env = {}, std::string term = "xterm-256color",
                                             const testkit::Sandbox* sandbox = nullptr) {
    testkit::PtyOptions o;
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), env);
    o.rows = 30;
    o.cols = 100;
    o.term = std::move(term);
    o.sandbox = sandbox;
    auto s = testkit::PtySession::Start({"tui"}, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    return s ? std::move(*s) : nullptr;
  }

  // "q" ends the dashboard with status 0.
  static void ExpectQuits(testkit::PtySession& s) {
    ASSERT_TRUE(s.Send("q"));
    auto code = s.Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << testkit::StripAnsi(s.Output());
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
  ExpectQuits(*s);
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
    // Ctrl-C is the dashboard's own key to quit; a signal fails the run.
    EXPECT_EQ(*code, how == kCtrlC ? 0 : 1) << how << "\n" << testkit::StripAnsi(s->Output());
    ExpectRestored(*s);
    if (how == kTerminate) {
      // Said on the normal screen, where it stays.
      const std::string& out = s->Output();
      EXPECT_GT(out.find("context canceled"), out.rfind("\x1b[?1049l")) << testkit::StripAnsi(out);
    }
  }
}

// The agent run of the task: 60 events.
void SixtyEvents(testkit::FakeDeployment& fake) {
  json docs = json::array();
  for (int i = 1; i <= 60; ++i) {
    docs.push_back({{"eventId", "e" + std::to_string(i)},
                    {"type", "assistant.delta"},
                    {"agentRunId", "r1"},
                    {"payload", {{"delta", "step " + std::to_string(i)}}},
                    {"timestamp", "2025-03-01T09:30:00Z"}});
  }
  fake.On("GET", "/movrindel-ravelin/api/v1/agents/runs/r1/messages", Reply::Json(200, {{"docs", docs}}));
}

// The bytes terminals send for keys: Home and End scroll the agent-run view
// (16 of the 60 events fit, its count line says which), keys it does not
// know leave it as it was, and only a lone Esc or Backspace closes it.
TEST_F(Dashboard, RunViewKeysAsTerminalsSendThem) {
  TESTKIT_NEEDS_PTY();
  SixtyEvents(fake_);
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("5"));
  ASSERT_TRUE(s->ExpectOutput("build cache")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("1-16 of 60 events")) << testkit::StripAnsi(s->Output());
  const struct {
    const char* end;
    const char* home;
  } scrolls[] = {{"\x1b[4~", "\x1b[1~"}, {"\x1b[F", "\x1b[H"}, {"\x1bOF", "\x1bOH"}, {"\x1b[8~", "\x1b[7~"}};
  for (const auto& k : scrolls) {
    SCOPED_TRACE(testing::PrintToString(std::string(k.end)));
    ASSERT_TRUE(s->Send(k.end));
    ASSERT_TRUE(s->ExpectOutput("45-60 of 60 events")) << testkit::StripAnsi(s->Unmatched());
    ASSERT_TRUE(s->Send(k.home));
    ASSERT_TRUE(s->ExpectOutput("1-16 of 60 events")) << testkit::StripAnsi(s->Unmatched());
  }
  // From events 9-24 (where one step redraws the whole count line), each
  // ignored: the next "j" scrolls by one.
  ASSERT_TRUE(s->Send("jjjjjjjj"));
  ASSERT_TRUE(s->ExpectOutput("9-24")) << testkit::StripAnsi(s->Unmatched());
  for (const char* ignored :
       {"\x1bj", "\x1bq", "\x1b[5~", "\x1b[6~", "\x1b[15~", "\x1bOP", "\x1b[1;5A", "\x1b\x1b[B"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(ignored)));
    ASSERT_TRUE(s->Send(ignored));
    ASSERT_TRUE(s->Send("j"));
    ASSERT_TRUE(s->ExpectOutput("10-25 of 60 events")) << testkit::StripAnsi(s->Unmatched());
    ASSERT_TRUE(s->Send("k"));
    ASSERT_TRUE(s->ExpectOutput("9-24 of 60 events")) << testkit::StripAnsi(s->Unmatched());
  }
  for (const char* back : {"\x1b", "\x7f"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(back)));
    ASSERT_TRUE(s->Send(back));
    ASSERT_TRUE(s->ExpectOutput("Changesets")) << testkit::StripAnsi(s->Unmatched());
    ASSERT_TRUE(s->Send("\r"));
    ASSERT_TRUE(s->ExpectOutput("1-16 of 60 events")) << testkit::StripAnsi(s->Unmatched());
  }
  ExpectQuits(*s);
}

// In the discovery-run view the same sequences do nothing: the pane key
// after each still switches the view's pane (its list titles redrawn).
TEST_F(Dashboard, DiscoveryViewIgnoresKeysItHasNoUseFor) {
  TESTKIT_NEEDS_PTY();
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("j"));
  ASSERT_TRUE(s->ExpectOutput("quicker lexer")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("2"));
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("No versions yet")) << testkit::StripAnsi(s->Output());
  for (const char* ignored : {"\x1b[4~", "\x1b[H", "\x1bOF", "\x1b[5~", "\x1bj", "\x1b[15~"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(ignored)));
    ASSERT_TRUE(s->Send(ignored));
    ASSERT_TRUE(s->Send("l"));
    ASSERT_TRUE(s->ExpectOutput("Versions (0)")) << testkit::StripAnsi(s->Unmatched());
  }
  ASSERT_TRUE(s->Send("\x1b"));
  ASSERT_TRUE(s->ExpectOutput("Changesets")) << testkit::StripAnsi(s->Unmatched());
  ExpectQuits(*s);
}

// The parameters of each SGR sequence in `out`, with the text that
// follows it up to the next escape.
std::vector<std::pair<std::string, std::string>> SgrRuns(const std::string& out) {
  std::vector<std::pair<std::string, std::string>> runs;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    size_t next = out.find('\x1b', end);
    runs.emplace_back(out.substr(at + 2, end - at - 2), out.substr(end + 1, next - end - 1));
  }
  return runs;
}

// Colour codes among SGR parameters: 30-49 (38 and 48 with a palette
// index among them) and the bright 90-107.
bool HasColour(const std::string& params) {
  std::vector<int> codes;
  for (size_t at = 0; at <= params.size();) {
    size_t semi = std::min(params.find(';', at), params.size());
    int code = semi > at ? std::stoi(params.substr(at, semi - at)) : 0;
    if ((code >= 30 && code <= 49) || (code >= 90 && code <= 107)) return true;
    at = semi + 1;
  }
  return false;
}

// NO_COLOR: no colour at all, and the selected row in reverse video; the
// frames are drawn as ever.
TEST_F(Dashboard, NoColorDrawsWithoutColours) {
  TESTKIT_NEEDS_PTY();
  auto s = Start({{"NO_COLOR", "1"}});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("\u256d\u2500")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->ExpectOutput("faster parser")) << testkit::StripAnsi(s->Output());
  ExpectQuits(*s);
  std::vector<std::string> coloured;
  bool reversed = false;
  for (const auto& [params, text] : SgrRuns(s->Output())) {
    if (HasColour(params)) coloured.push_back(params);
    if (text.rfind("alpha-shop", 0) == 0) reversed = (";" + params + ";").find(";7;") != std::string::npos;
  }
  EXPECT_THAT(coloured, testing::IsEmpty());
  EXPECT_TRUE(reversed) << testing::PrintToString(s->Output());
}

// A name written decomposed keeps its accent, drawn after the letter it
// belongs to and taking no cell: the row (29 cells) ends after 20 spaces.
TEST_F(Dashboard, NamesKeepTheirCombiningMarks) {
  TESTKIT_NEEDS_PTY();
  fake_.On(
      "GET", kT + "/projects",
      Reply::Json(200, testkit::Page(json::array({{{"id", "p1"}, {"name", "cafe\u0301-shop"}, {"userId", "u1"}}}))));
  auto s = Start({{"NO_COLOR", "1"}});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutputRegex("cafe\u0301-shop {20}\x1b")) << testing::PrintToString(s->Output());
  ExpectQuits(*s);
}

// A terminal that cannot move the cursor is refused before anything is
// drawn or loaded: by its name (dumb) or by its description.
TEST_F(Dashboard, RefusesATerminalThatCannotMoveTheCursor) {
  TESTKIT_NEEDS_PTY();
  testkit::Sandbox sandbox;
  // A compiled terminfo entry "nocup" that has one flag and no strings.
  const std::string names = "nocup|a terminal without cursor addressing";
  std::string entry = {'\x1a', '\x01', static_cast<char>(names.size() + 1), 0, 1, 0, 0, 0, 0, 0, 0, 0};
  entry += names + '\0' + '\x01';
  sandbox.WriteFile(sandbox.Path("terminfo/n/nocup"), entry);
  for (const char* term : {"dumb", "nocup"}) {
    SCOPED_TRACE(term);
    fake_.ClearRequests();
    auto s = Start({{"TERMINFO", sandbox.Path("terminfo")}}, term, &sandbox);
    ASSERT_TRUE(s);
    static_cast<void>(s->Send("q"));  // what a screen that took the terminal would quit on
    auto code = s->Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1) << testkit::StripAnsi(s->Output());
    const std::string out = testkit::StripAnsi(s->Output());
    EXPECT_NE(out.find(std::string("error running TUI: this terminal (TERM=") + term +
                       ") cannot move the cursor, which the dashboard needs"),
              std::string::npos)
        << out;
    EXPECT_EQ(s->Output().find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(fake_.Requests().size(), 0u);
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
