// The dashboard command: on a pseudo-terminal against a fake deployment, and
// its failures without one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <re2/re2.h>

#include "tests/commands/fixture.h"
#include "tests/testkit/files.h"
#include "tests/testkit/testkit.h"

namespace tui_test {

using nlohmann::json;
using testkit::Reply;

const std::string kT = "/movrindel-tamsel/api/code";

// The quit signal, which Windows does not name (its tests of it are skipped).
#ifdef SIGQUIT
constexpr int kSigQuit = SIGQUIT;
#else
constexpr int kSigQuit = 3;
#endif

// How long a test waits for what the dashboard loads and draws: generous,
// since a machine that builds beside the tests may take seconds to; only a
// wait that fails takes so long.
constexpr std::chrono::seconds kLoaded{60};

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
                                             const testkit::Sandbox* sandbox = nullptr,
                                             std::vector<std::string> args = {"tui"}) {
    testkit::PtyOptions o;
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), env);
    o.rows = 30;
    o.cols = 100;
    o.term = std::move(term);
    o.sandbox = sandbox;
    auto s = testkit::PtySession::Start(args, o);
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

  // Browses as a user does, from the first project's lists on: the next
  // project, a discovery run's view and a task's run, each opened and
  // closed; then quits, the terminal restored.
  static void BrowseAndQuit(testkit::PtySession& s) {
    // The screen is sent as changes, so only text new to the screen is looked for.
    ASSERT_TRUE(s.ExpectOutput("alpha-shop")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.ExpectOutput("faster parser")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.Send("j"));
    ASSERT_TRUE(s.ExpectOutput("quicker lexer")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.Send("2"));
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.ExpectOutput("Experiments (0)")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.ExpectOutput("No versions yet"));
    ASSERT_TRUE(s.Send("\x1b"));
    ASSERT_TRUE(s.ExpectOutput("Changesets")) << testkit::StripAnsi(s.Output());
    // The task's last run, opened from the tasks panel and closed again.
    ASSERT_TRUE(s.Send("5"));
    ASSERT_TRUE(s.Send("\r"));
    ASSERT_TRUE(s.ExpectOutput("Read: main.go")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.Send("\x1b"));
    ASSERT_TRUE(s.ExpectOutput("Changesets")) << testkit::StripAnsi(s.Output());
    ExpectQuits(s);
    ExpectRestored(s);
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
  BrowseAndQuit(*s);
}

#ifdef _WIN32
// The Windows program's dashboard on a console of its own: it loads, reloads
// on "r" (each load on a thread of its own that masks what it loaded and
// ends) and quits on "q" with status 0, still running at every step: a
// thread's end takes nothing down.
TEST_F(Dashboard, LoadsReloadsAndQuitsOnAWindowsConsole) {
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  auto started = testkit::ConsoleRun::Start({"tui"}, o);
  ASSERT_TRUE(started) << started.error().Text();
  testkit::ConsoleRun& run = **started;
  const std::string tasks = "/movrindel-mirel-api/v1/tasks";
  auto until = [&](size_t loads) {
    const auto end = std::chrono::steady_clock::now() + kLoaded;
    while (fake_.RequestsTo("GET", tasks).size() < loads && run.Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fake_.RequestsTo("GET", tasks).size() >= loads;
  };
  // The threads of each load have ended long before the next load is seen.
  for (size_t loads = 1; loads <= 3; ++loads) {
    ASSERT_TRUE(until(loads)) << "load " << loads << " never came";
    ASSERT_TRUE(run.Running()) << "the dashboard ended after load " << loads;
    if (loads < 3) {
      ASSERT_TRUE(run.Type("r"));
    }
  }
  ASSERT_TRUE(run.Type("q"));
  auto code = run.Wait(kLoaded);
  ASSERT_TRUE(code) << "still running after q";
  EXPECT_EQ(*code, 0);
}

// Its view is what the console's cells hold, whether the console carries
// out the sequences or keeps them as text (Wine's, drawn cell by cell then);
// Ctrl-C quits it with status 0 as "q" does, whether the console hands it
// over as a key or raises it as a control event (Wine's does so for the
// key); and the console's window is left as it was found.
TEST_F(Dashboard, DrawsItsCellsAndQuitsOnCtrlCOnAWindowsConsole) {
  for (bool event : {false, true}) {
    SCOPED_TRACE(event ? "Ctrl-C as a control event" : "Ctrl-C as a key");
    const std::vector<std::string> before = testkit::ConsoleRun::Window();
    ASSERT_FALSE(before.empty()) << "no console window";
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    auto started = testkit::ConsoleRun::Start({"tui"}, o);
    ASSERT_TRUE(started) << started.error().Text();
    testkit::ConsoleRun& run = **started;
    std::vector<std::string> shown;
    auto drawn = [&] {
      shown = testkit::ConsoleRun::Window();
      bool border = false, project = false;
      for (const auto& row : shown) {
        if (row.find('\x1b') != std::string::npos) return false;
        border = border || row.starts_with("\xe2\x95\xad");  // a panel's top left corner
        project = project || row.find("alpha-shop") != std::string::npos;
      }
      return border && project;
    };
    const auto end = std::chrono::steady_clock::now() + kLoaded;
    while (!drawn() && run.Running() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string text;
    for (const auto& row : shown) text += row + "\n";
    ASSERT_TRUE(drawn()) << "the console's cells hold:\n" << text;
    ASSERT_TRUE(event ? run.Interrupt() : run.Type("\x03"));
    auto code = run.Wait(kLoaded);
    ASSERT_TRUE(code) << "still running after Ctrl-C";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(testkit::ConsoleRun::Window(), before);
  }
}
#endif

#ifndef _WIN32
// With no thread to be had (as "ulimit -u" leaves an ordinary user), the
// dashboard does without: it runs its loads and timers itself, and browses,
// opens a view and quits as ever, instead of aborting.
TEST_F(Dashboard, ADashboardThatCanStartNoThreadDoesWithout) {
  TESTKIT_NEEDS_PTY();
  const std::string limit = "/usr/bin/prlimit", asUser = "/usr/bin/setpriv";
  if (access(limit.c_str(), X_OK) != 0 || (geteuid() == 0 && access(asUser.c_str(), X_OK) != 0))
    GTEST_SKIP() << "needs prlimit and setpriv (util-linux)";
  testkit::Sandbox sandbox;
  testkit::PtyOptions o;
  o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), {{"ASAN_OPTIONS", "detect_leaks=0"}});
  o.rows = 30;
  o.cols = 100;
  o.sandbox = &sandbox;
  std::vector<std::string> args;
  std::string program = testkit::DefaultBinary();
  if (geteuid() == 0) {
    // The limit does not bind root: run by root, the program runs as
    // nobody, and the sandbox and a copy of the program are opened to it.
    program = testkit::ProgramOpenToNobody(sandbox.root());
    if (program.empty()) GTEST_SKIP() << "no folder above " << sandbox.root() << " is open to nobody";
    o.binary = asUser;
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", limit};
  } else {
    o.binary = limit;
  }
  args.insert(args.end(), {"--nproc=1:1", "--", program, "tui"});
  auto started = testkit::PtySession::Start(args, o);
  ASSERT_TRUE(started) << started.error().Text();
  // Timers too: the next project's lists come after the move's pause.
  BrowseAndQuit(**started);
}
#endif

TEST_F(Dashboard, EveryWayOutRestoresTheTerminal) {
  TESTKIT_NEEDS_PTY();
  enum How { kCtrlC, kTerminate, kHangUp, kQuitSignal };
  for (How how : {kCtrlC, kTerminate, kHangUp, kQuitSignal}) {
    auto s = Start();
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
    if (how == kCtrlC) {
      ASSERT_TRUE(s->Send("\x03"));
    } else if (how == kQuitSignal) {
      ASSERT_TRUE(s->Signal(kSigQuit));
    } else {
      ASSERT_TRUE(how == kTerminate ? s->Signal(SIGTERM) : s->HangUp());
    }
    auto code = s->Wait();
    ASSERT_TRUE(code) << how;
    // Ctrl-C is the dashboard's own key to quit; a signal fails the run,
    // and a quit signal still ends it as that signal does.
    EXPECT_EQ(*code, how == kCtrlC        ? 0
                     : how == kQuitSignal ? 128 + kSigQuit
                                          : 1)
        << how << "\n"
        << testkit::StripAnsi(s->Output());
    ExpectRestored(*s);
    if (how == kTerminate) {
      // Said on the normal screen, where it stays.
      const std::string& out = s->Output();
      EXPECT_GT(out.find("context canceled"), out.rfind("\x1b[?1049l")) << testkit::StripAnsi(out);
    }
  }
}

// A terminal without an alternate screen (the Linux console, a VT100) has
// no screen to go back to: the dashboard leaves it cleared, the cursor
// shown, so the shell does not write over the last frame; after "q" and
// after a quit signal alike.
TEST_F(Dashboard, ATerminalWithoutAnAlternateScreenIsLeftCleared) {
  TESTKIT_NEEDS_PTY();
  for (const std::string term : {"linux", "vt100"}) {
    for (bool signal : {false, true}) {
      SCOPED_TRACE(term + (signal ? ", quit signal" : ", q"));
      auto s = Start({}, term);
      ASSERT_TRUE(s);
      ASSERT_TRUE(s->ExpectOutput("alpha-shop")) << testkit::StripAnsi(s->Output());
      ASSERT_TRUE(signal ? s->Signal(kSigQuit) : s->Send("q"));
      auto code = s->Wait();
      ASSERT_TRUE(code);
      EXPECT_EQ(*code, signal ? 128 + kSigQuit : 0);
      const std::string& out = s->Output();
      const size_t clear = out.rfind("\x1b[H\x1b[J");
      ASSERT_NE(clear, std::string::npos) << testkit::StripAnsi(out);
      // Nothing of the dashboard is written after it.
      std::string after = testkit::StripAnsi(out.substr(clear));
      after.erase(std::remove_if(after.begin(), after.end(), [](char c) { return c == '\0' || std::isspace(c); }),
                  after.end());
      EXPECT_EQ(after, "") << testkit::StripAnsi(out);
      // The Linux console hides the cursor and shows it again; a VT100 cannot hide it.
      EXPECT_GE(out.rfind("\x1b[?25h") + 1, out.rfind("\x1b[?25l") + 1);
      auto modes = s->TerminalModes();
      ASSERT_TRUE(modes) << modes.error().Text();
      EXPECT_TRUE(modes->echo);
      EXPECT_TRUE(modes->canonical);
    }
  }
}

// Ctrl-Z typed in the dashboard suspends it to the shell as a stop signal
// does, the terminal put back for the shell, and fg brings it back drawn; on
// a terminal whose description names it the suspend key too (linux).
TEST_F(Dashboard, CtrlZSuspendsToTheShellAndFgResumes) {
  TESTKIT_NEEDS_PTY();
  for (const std::string term : {"xterm-256color", "linux"}) {
    SCOPED_TRACE(term);
    testkit::PtyOptions o;
    o.binary = "/bin/bash";
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), {{"PS1", "shell$ "}});
    o.rows = 30;
    o.cols = 100;
    o.term = term;
    auto started = testkit::PtySession::Start({"--norc", "--noprofile", "--noediting", "-i"}, o);
    ASSERT_TRUE(started) << started.error().Text();
    auto& s = **started;
    ASSERT_TRUE(s.ExpectOutput("shell$ ")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.Send(testkit::DefaultBinary() + " tui\r"));
    ASSERT_TRUE(s.ExpectOutput("alpha-shop")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.Send("\x1a"));
    ASSERT_TRUE(s.ExpectOutput("Stopped")) << testkit::StripAnsi(s.Output());
    ASSERT_TRUE(s.ExpectOutput("shell$ ")) << testkit::StripAnsi(s.Output());
    // The Linux console has no alternate screen to leave.
    if (term != "linux") {
      EXPECT_NE(s.Output().rfind("\x1b[?1049l"), std::string::npos) << "alternate screen never left";
    }
    auto modes = s.TerminalModes();
    ASSERT_TRUE(modes) << modes.error().Text();
    EXPECT_TRUE(modes->echo);
    EXPECT_TRUE(modes->canonical);
    ASSERT_TRUE(s.Send("fg\r"));
    ASSERT_TRUE(s.ExpectOutput("alpha-shop")) << testkit::StripAnsi(s.Unmatched());
    ASSERT_TRUE(s.Send("q"));
    ASSERT_TRUE(s.ExpectOutput("shell$ ")) << testkit::StripAnsi(s.Unmatched());
    ASSERT_TRUE(s.Send("exit\r"));
    auto code = s.Wait();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << testkit::StripAnsi(s.Output());
  }
}

// A terminal that goes away while a hang-up is ignored (nohup, some ssh and
// container set-ups): the end of its input ends the dashboard as a hang-up.
TEST_F(Dashboard, AClosedTerminalEndsTheDashboardWhenHangUpIsIgnored) {
  TESTKIT_NEEDS_PTY();
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  o.rows = 30;
  o.cols = 100;
  o.binary = "/bin/sh";
  auto started = testkit::PtySession::Start({"-c", "trap '' HUP; exec \"$0\" tui", testkit::DefaultBinary()}, o);
  ASSERT_TRUE(started) << started.error().Text();
  auto& s = **started;
  ASSERT_TRUE(s.ExpectOutput("alpha-shop")) << testkit::StripAnsi(s.Output());
  s.CloseTerminal();
  auto code = s.Wait();
  ASSERT_TRUE(code) << code.error().Text();
  EXPECT_EQ(*code, 1);
}

// Twelve projects whose ids differ from each other in every character, so
// that a redrawn id is written whole; each with twelve tasks.
std::string ProjectID(int i) {
  std::string id;
  for (int k = 0; k < 6; ++k) id += static_cast<char>('a' + (i + 3 * k) % 26);
  return id;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// What the program wrote from `from` on, as text: escape sequences and
// the character-set choices curses sends with them dropped.
std::string TextFrom(const testkit::PtySession& s, size_t from) {
  std::string out = s.Output().substr(from);
  for (size_t at = out.find("\x1b(B"); at != std::string::npos; at = out.find("\x1b(B", at)) out.erase(at, 3);
  return testkit::StripAnsi(out);
}

// The screen drawn anew, as text: the help overlay opened and closed, so
// that every cell of the dashboard is written again.
std::string Redrawn(testkit::PtySession& s, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  if (!s.Send("?") || !s.ExpectOutput("Keybindings", bound)) return {};
  size_t from = s.Output().size();
  if (!s.Send("?") || !s.ExpectOutputRegex("q(\\x1b\\[[0-9;]*m|\\x1b\\(B)* quit", bound)) return {};
  return TextFrom(s, from);
}

std::string Match(const std::string& text, const std::string& pattern) {
  std::string out;
  return RE2::PartialMatch(text, pattern, &out) ? out : std::string();
}

// Moves typed faster than the dashboard reads them, each burst in one write
// (a paste, an ssh link that bundles keystrokes): once the screen settles,
// the details and the lists show the record highlighted, and no project
// the cursor only passed over was asked for.
TEST_F(Dashboard, ABurstOfMovesEndsOnTheHighlightedRecord) {
  TESTKIT_NEEDS_PTY();
  constexpr int kProjects = 12;
  json projects = json::array();
  for (int i = 0; i < kProjects; ++i) {
    projects.push_back({{"id", ProjectID(i)}, {"name", "proj " + std::to_string(i + 1)}, {"userId", "u1"}});
  }
  projects[0]["gitUrl"] = "https://bob:hunter2@host/org/repo.git";
  fake_.On("GET", kT + "/projects", Reply::Json(200, testkit::Page(projects)));
  fake_.OnRegex("GET", kT + "/projects/[a-z]+/changesets", [](const testkit::RecordedRequest& r) {
    std::string p = Match(r.path, "/projects/([a-z]+)/changesets");
    return Reply::Json(200, testkit::Page(json::array({{{"id", "cs-" + p},
                                                        {"name", Upper(p)},
                                                        {"projectId", p},
                                                        {"status", "published"},
                                                        {"createdAt", "2025-01-02T03:04:05Z"},
                                                        {"updatedAt", "2025-01-02T03:04:05Z"},
                                                        {"createdBy", "u1"},
                                                        {"specIds", json::array()},
                                                        {"baseVersionSha", "b1"}}})));
  });
  fake_.On("GET", kT + "/discovery/runs", Reply::Json(200, testkit::Page(json::array())));
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", [](const testkit::RecordedRequest& r) {
    json docs = json::array();
    for (int k = 1; k <= 12; ++k) {
      json t = task();
      t["id"] = "tk" + std::to_string(100 + k);
      t["name"] = "work";
      t["projectId"] = r.Query("projectId").value_or("");
      docs.push_back(t);
    }
    return Reply::Json(200, testkit::Page(docs));
  });
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("proj 12", kLoaded)) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->ExpectOutput(Upper(ProjectID(0)), kLoaded)) << testkit::StripAnsi(s->Output());

  // Waits for the screen, drawn anew, to pass `want`; the screen as last
  // seen when it does not.
  auto shows = [&](const std::function<bool(const std::string&)>& want, std::string* seen) {
    auto deadline = std::chrono::steady_clock::now() + kLoaded;
    while (std::chrono::steady_clock::now() < deadline) {
      *seen = Redrawn(*s, kLoaded);
      if (want(*seen)) return true;
    }
    return false;
  };
  // Waits for the screen to show `want` (its details id and, for a project,
  // its changesets row).
  auto settles = [&](const std::string& wantID, const std::string& wantRow, std::string* seen) {
    return shows(
        [&](const std::string& text) {
          return Match(text, "ID: *([a-z0-9]+)") == wantID &&
                 (wantRow.empty() || Match(text, R"(\[pub\] *([A-Z]+))") == wantRow);
        },
        seen);
  };
  const int moves[] = {+7, -3, +5, -6, +4, -2, +3, -5, +6, -4, +8, -7, +2, -1};
  std::set<std::string> restedOn{ProjectID(0)};
  int at = 0;
  for (int mv : moves) {
    SCOPED_TRACE(mv);
    ASSERT_TRUE(s->Send(std::string(static_cast<size_t>(std::abs(mv)), mv > 0 ? 'j' : 'k')));
    at = std::clamp(at + mv, 0, kProjects - 1);
    restedOn.insert(ProjectID(at));
    std::string seen;
    ASSERT_TRUE(settles(ProjectID(at), Upper(ProjectID(at)), &seen)) << seen;
  }
  for (const auto& r : fake_.Requests()) {
    std::string p = r.Query("projectId").value_or(Match(r.path, "/projects/([a-z]+)/"));
    EXPECT_TRUE(p.empty() || restedOn.count(p) == 1) << r.path << "?" << r.raw_query;
  }

  // The tasks of the project the cursor rests on: the details follow the
  // row the panel's title counts.
  ASSERT_TRUE(s->Send("5"));
  {
    // The tasks listed before they are moved over: keys typed into a panel
    // whose list is still on its way move nothing.
    std::string seen;
    ASSERT_TRUE(shows([](const std::string& text) { return Match(text, R"(Tasks (\d+)/12)") == "1"; }, &seen)) << seen;
  }
  int row = 1;
  for (int mv : {+6, -2, +5, -7, +4, +3, -5, +2, -4, +9}) {
    SCOPED_TRACE(mv);
    ASSERT_TRUE(s->Send(std::string(static_cast<size_t>(std::abs(mv)), mv > 0 ? 'j' : 'k')));
    row = std::clamp(row + mv, 1, 12);
    std::string seen;
    ASSERT_TRUE(settles("tk" + std::to_string(100 + row), "", &seen)) << seen;
    EXPECT_EQ(Match(seen, R"(Tasks (\d+)/12)"), std::to_string(row)) << seen;
  }
  EXPECT_EQ(s->Output().find("hunter2"), std::string::npos);
  ExpectQuits(*s);
}

// Keys typed ahead in one read act on what the keys before them left: an
// Enter after a move to the next project never opens a record of the
// project the cursor has left.
TEST_F(Dashboard, EnterTypedAheadOfAMoveOpensNothingOfTheProjectLeft) {
  TESTKIT_NEEDS_PTY();
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", [](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    json t = task();
    t["id"] = "t-" + p;
    t["projectId"] = p;
    t["lastRunId"] = "r-" + p;
    return Reply::Json(200, testkit::Page(json::array({t})));
  });
  const struct {
    const char* what;
    const char* keys;
  } bursts[] = {
      {"j 2 Enter", "j2\r"},
      {"j 5 Enter", "j5\r"},
      {"j Shift+Tab Enter", "j\x1b[Z\r"},
      {"j Right Enter", "j\x1b[C\r"},
  };
  for (const auto& b : bursts) {
    for (int trial = 0; trial < 3; ++trial) {
      SCOPED_TRACE(std::string(b.what) + " #" + std::to_string(trial));
      fake_.ClearRequests();
      auto s = Start();
      ASSERT_TRUE(s);
      ASSERT_TRUE(s->ExpectOutput("faster parser")) << testkit::StripAnsi(s->Output());
      ASSERT_TRUE(s->Send(b.keys));
      // The next project's lists, or a view of one of its records.
      (void)s->ExpectOutputRegex("quicker lexer|Agent Run", std::chrono::seconds(2));
      for (const auto& r : fake_.Requests()) {
        EXPECT_EQ(r.path.find("run-p1"), std::string::npos) << r.path;
        EXPECT_EQ(r.path.find("/runs/r-p1"), std::string::npos) << r.path;
      }
    }
  }
}

// Nothing the dashboard draws shows a secret: a task description whose
// 500-cell cut falls between a password and its "@", and a reply that
// echoes the API key the run sent.
TEST_F(Dashboard, NoSecretReachesTheScreen) {
  TESTKIT_NEEDS_PTY();
  json t = task();
  const std::string url = std::string(38, 'b') + "https://bob:hunter2";
  std::string filler;
  for (int i = 0; i < 11; ++i) filler += std::string(40, 'a') + "\n";
  t["description"] = filler + url + "@host/org/repo.git";
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, testkit::Page(json::array({t}))));
  fake_.On("GET", "/movrindel-ravelin/api/v1/agents/runs/r1/messages",
           Reply::Text(401, "invalid Bearer test-key-123456"));
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("alpha-shop", kLoaded)) << testkit::StripAnsi(s->Output());
  // The task listed before its panel is chosen: the details show what is
  // under the cursor when the panel gets the focus.
  ASSERT_TRUE(s->ExpectOutput("build cache", kLoaded)) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("5"));
  ASSERT_TRUE(s->ExpectOutput("https://bob:xxxxx@h...", kLoaded)) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("[REDACTED]", kLoaded)) << testkit::StripAnsi(s->Output());
  ExpectQuits(*s);
  EXPECT_EQ(s->Output().find("hunter2"), std::string::npos);
  EXPECT_EQ(s->Output().find("test-key-123456"), std::string::npos) << testkit::StripAnsi(s->Output());
}

// After a project change the details of the discovery panel show the new
// project's run, the one Enter opens, not the one shown before.
TEST_F(Dashboard, DetailsFollowTheProjectChange) {
  TESTKIT_NEEDS_PTY();
  auto s = Start();
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("faster parser")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("2"));
  ASSERT_TRUE(s->ExpectOutput("enter: open run")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("1"));
  ASSERT_TRUE(s->Send("j"));
  ASSERT_TRUE(s->ExpectOutput("quicker lexer")) << testkit::StripAnsi(s->Output());
  ASSERT_TRUE(s->Send("2"));
  std::string seen;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The list row and the details: the new project's run twice, the old one nowhere.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  while (std::chrono::steady_clock::now() < deadline) {
    seen = Redrawn(*s);
    if (count(seen, "quicker lexer") >= 2) break;
  }
  EXPECT_EQ(count(seen, "quicker lexer"), 2) << seen;
  EXPECT_EQ(seen.find("faster parser"), std::string::npos) << seen;
  ASSERT_TRUE(s->Send("\r"));
  ASSERT_TRUE(s->ExpectOutput("Experiments (0)")) << testkit::StripAnsi(s->Output());
  ExpectQuits(*s);
}

// With --debug the request and reply dumps are kept while the dashboard
// draws and printed, masked, once the terminal is back.
TEST_F(Dashboard, DebugDumpsFollowTheDashboard) {
  TESTKIT_NEEDS_PTY();
  auto s = Start({}, "xterm-256color", nullptr, {"--debug", "tui"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutputRegex("(?s)faster parser.*No plans found|No plans found.*faster parser"))
      << testkit::StripAnsi(s->Output());
  EXPECT_EQ(s->Output().find("[DEBUG]"), std::string::npos) << testkit::StripAnsi(s->Output());
  EXPECT_EQ(s->Output().find("/movrindel-mirel-api/v1/tasks"), std::string::npos);
  ExpectQuits(*s);
  const std::string& out = s->Output();
  size_t leave = out.rfind("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  const std::string after = testkit::StripAnsi(out.substr(leave));
  for (const char* want : {"[DEBUG]", "/movrindel-tamsel/api/code/projects", "/movrindel-mirel-api/v1/tasks"}) {
    EXPECT_NE(after.find(want), std::string::npos) << want << "\n" << after;
  }
  EXPECT_EQ(out.find("test-key-123456"), std::string::npos) << after;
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

// What a terminal shows of the text the program drew: each stretch of text
// between escape sequences with the attributes set for it.
struct Drawn {
  int fg = -1, bg = -1;
  bool dim = false, reverse = false;
  std::string text;
};
std::vector<Drawn> DrawnText(const std::string& out) {
  std::vector<Drawn> runs;
  Drawn cur;
  auto flush = [&] {
    if (!cur.text.empty()) runs.push_back(cur);
    cur.text.clear();
  };
  for (size_t i = 0; i < out.size();) {
    if (out[i] != '\x1b') {
      if (static_cast<unsigned char>(out[i]) >= 0x20) cur.text += out[i];
      ++i;
      continue;
    }
    flush();
    if (i + 1 < out.size() && out[i + 1] == '[') {
      size_t end = out.find_first_not_of("0123456789;?", i + 2);
      if (end == std::string::npos) break;
      if (out[end] == 'm') {
        std::vector<int> codes;
        for (size_t at = i + 2; at <= end;) {
          size_t semi = std::min(out.find(';', at), end);
          codes.push_back(semi > at ? std::stoi(out.substr(at, semi - at)) : 0);
          at = semi + 1;
        }
        for (size_t k = 0; k < codes.size(); ++k) {
          int c = codes[k];
          if (c == 0) {
            cur = Drawn{};
          } else if (c == 2) {
            cur.dim = true;
          } else if (c == 22) {
            cur.dim = false;
          } else if (c == 7) {
            cur.reverse = true;
          } else if (c == 27) {
            cur.reverse = false;
          } else if (c >= 30 && c <= 37) {
            cur.fg = c - 30;
          } else if (c >= 90 && c <= 97) {
            cur.fg = c - 90 + 8;
          } else if (c == 39) {
            cur.fg = -1;
          } else if (c >= 40 && c <= 47) {
            cur.bg = c - 40;
          } else if (c >= 100 && c <= 107) {
            cur.bg = c - 100 + 8;
          } else if (c == 49) {
            cur.bg = -1;
          } else if ((c == 38 || c == 48) && k + 2 < codes.size() && codes[k + 1] == 5) {
            (c == 38 ? cur.fg : cur.bg) = codes[k + 2];
            k += 2;
          }
        }
      }
      i = end + 1;
    } else {
      i += (i + 1 < out.size() && (out[i + 1] == '(' || out[i + 1] == ')')) ? 3 : 2;
    }
  }
  flush();
  return runs;
}

// The stretch of text that holds `text`.
const Drawn* Find(const std::vector<Drawn>& runs, const std::string& text) {
  for (const auto& r : runs) {
    if (r.text.find(text) != std::string::npos) return &r;
  }
  return nullptr;
}

// On 8 colours (the Linux console, screen, xterm) nothing is black: muted
// text is the terminal's own colour dimmed, and the selected row and the
// status bar, whose greys the terminal lacks, are reverse video. On 256
// colours the greys themselves.
TEST_F(Dashboard, EveryTerminalDrawsMutedTextAndBarsReadably) {
  TESTKIT_NEEDS_PTY();
  const struct {
    const char* term;
    int mutedFg;
    bool dim, reversed;
    int selectedBg;
  } cases[] = {
      {"linux", -1, true, true, -1},
      {"screen", -1, true, true, -1},
      {"xterm", -1, true, true, -1},
      {"xterm-256color", 8, false, false, 236},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    auto s = Start({}, c.term);
    ASSERT_TRUE(s);
    // The loads end in any order.
    ASSERT_TRUE(s->ExpectOutputRegex("(?s)faster parser.*No plans found|No plans found.*faster parser"))
        << testkit::StripAnsi(s->Output());
    ExpectQuits(*s);
    auto runs = DrawnText(s->Output());
    for (const auto& r : runs) {
      EXPECT_NE(r.fg, 0) << r.text;
      EXPECT_NE(r.bg, 0) << r.text;
      if (r.fg >= 0) {
        EXPECT_NE(r.fg, r.bg) << r.text;
      }
    }
    const Drawn* muted = Find(runs, "No plans found");
    ASSERT_TRUE(muted);
    EXPECT_EQ(muted->fg, c.mutedFg);
    EXPECT_EQ(muted->dim, c.dim);
    // Ordinary text is the terminal's own colour, readable on a light
    // background as on a dark one.
    const Drawn* row = Find(runs, "beta-billing");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->fg, -1);
    EXPECT_FALSE(row->dim);
    const Drawn* selected = Find(runs, "alpha-shop");
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->reverse, c.reversed);
    EXPECT_EQ(selected->bg, c.selectedBg);
    const Drawn* bar = Find(runs, "panels");
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->reverse, c.reversed);
    EXPECT_EQ(bar->bg, c.reversed ? -1 : 235);
  }
}

// A name written decomposed keeps its accent, drawn after the letter it
// belongs to and taking no cell. Each row (29 cells) ends after its spaces.
// Joined emoji, whose cells terminals count each their own way, go over the
// blanks drawn in their cells, without their joiners, after the cursor is
// placed at their start.
TEST_F(Dashboard, NamesKeepTheirCombiningMarks) {
  TESTKIT_NEEDS_PTY();
  struct Case {
    std::string name, drawn;
  } cases[] = {
      {"cafe\u0301-shop", "cafe\u0301-shop {20}\x1b"},
      {"\U0001F469\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466-shop",
       "-shop {16}\x1b(?s:.*)\x1b\\[\\d+;3H(?:\x1b\\[[0-9;]*m|\x1b\\(B)*"
       "\U0001F469\U0001F469\U0001F467\U0001F466\x1b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("GET", kT + "/projects",
             Reply::Json(200, testkit::Page(json::array({{{"id", "p1"}, {"name", c.name}, {"userId", "u1"}}}))));
    auto s = Start({{"NO_COLOR", "1"}});
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->ExpectOutputRegex(c.drawn)) << testing::PrintToString(s->Output());
    ExpectQuits(*s);
  }
}

// A cluster terminals count each their own way (emoji joined by joiners, a
// joiner after a letter or alone) reaches no terminal with its joiners, in
// any panel or on any terminal type: what is left of it is written at a
// cursor placed at the start of the blanks drawn for it, and the cursor is
// placed again after it, so that no later cell hangs on a terminal's count.
TEST_F(Dashboard, ClustersTerminalsCountTheirOwnWayArePlacedByTheDashboard) {
  TESTKIT_NEEDS_PTY();
  // Styles, and the Linux console's character set shifts.
  const std::string seqs = "(?:\x1b\\[[0-9;]*m|\x1b\\(B|[\x0e\x0f])*";
  const std::string cup = "\x1b\\[\\d+;\\d+H";
  struct Case {
    std::string name, placed;
  } cases[] = {
      {"fam\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466ily", "\U0001F468\U0001F469\U0001F467\U0001F466"},
      {"cook\U0001F9D1\u200D\U0001F373x", "\U0001F9D1\U0001F373"},
      {"ta\u200Db\u200Dc", "b"},
      {"y \u200Dzz", " "},
  };
  for (const char* term : {"xterm-256color", "linux"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(term) + " " + c.name);
      fake_.On(
          "GET", kT + "/projects",
          Reply::Json(200, testkit::Page(json::array({{{"id", "p1"}, {"name", c.name}, {"userId", "u1"}},
                                                      {{"id", "p2"}, {"name", "beta-billing"}, {"userId", "u1"}}}))));
      auto s = Start({}, term);
      ASSERT_TRUE(s);
      ASSERT_TRUE(s->ExpectOutputRegex(cup + seqs + c.placed + seqs + cup)) << testing::PrintToString(s->Output());
      for (const char* key : {"2", "1", "j"}) ASSERT_TRUE(s->Send(key));
      ASSERT_TRUE(s->ExpectOutput("beta-billing")) << testing::PrintToString(s->Output());
      ExpectQuits(*s);
      EXPECT_EQ(s->Output().find("\u200D"), std::string::npos) << testing::PrintToString(s->Output());
    }
  }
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
  for (const char* want :
       {"Projects, Discovery (runs),", "Changesets, Plans and Tasks", "details of what is selected",
        "1-5: Jump to a panel", "Enter: Open the selected discovery run or task run", "?: Show or hide the key help",
        "q or Ctrl+C: Quit", "Ctrl+Z: Suspend to the shell (fg resumes); not on Windows", "at least 40x16"}) {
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
