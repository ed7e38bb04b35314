// Every question the program asks, answered on a colour terminal: its words
// are shown, the program's styles reach the terminal as sequences, and no
// style is ever shown as text.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/config/config.h"
#include "tests/testkit/event_stream.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/records.h"
#include "tests/testkit/styles.h"
#include "tests/testkit/testkit.h"

namespace questions_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kKey = "good-key-123456";

using namespace testkit::styles;

// One record that every command here reads as its own: decoders ignore
// the keys they do not know.
json Record() {
  json affordances = json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    affordances[k] = true;
  }
  affordances["buildPlan"] = testkit::PlanAffordances()["buildPlan"];
  return {{"id", "x1"},
          {"projectId", kProject},
          {"userId", "u"},
          {"status", "running"},
          {"name", "Widget"},
          {"displayName", "Widget"},
          {"modelId", "w-1"},
          {"baseModelId", "w-1"},
          {"profile", {{"id", "p1"}, {"name", "main"}, {"provider", "openai"}}},
          {"maxInputTokens", 1000},
          {"maxOutputTokens", nullptr},
          {"inputCostPerToken", nullptr},
          {"outputCostPerToken", nullptr},
          {"cacheReadInputTokenCost", nullptr},
          {"cacheCreationInputTokenCost", nullptr},
          {"defaultReasoningEffort", nullptr},
          {"metadata", {{"needsCostConfiguration", false}}},
          {"modelCount", 2},
          {"provider", "openai"},
          {"type", "github_pat"},
          {"credentials", {{"type", "none"}}},
          {"body", "b"},
          {"availability", "always_on"},
          {"source", "user"},
          {"baseUrl", nullptr},
          {"sslVerify", true},
          {"sslCert", nullptr},
          {"cacheTtl", nullptr},
          {"taskDescription", "d"},
          {"taskType", "agent"},
          {"taskStatus", "complete"},
          {"agentStatus", "running"},
          {"position", 1},
          {"affordances", affordances},
          {"agentType", "chat"},
          {"inputData", {{"initial_message", "hi"}}},
          {"chatId", "x1"},
          {"planningPrompt", "Add login"},
          {"lastAgentRunId", "run1"},
          {"gitUrl", "https://git.example/w.git"},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

std::string Event(const std::string& type, const json& payload = nullptr) {
  return testkit::StreamEvent(type, payload);
}

// What a question shows and what is typed at it.
struct Step {
  std::string shown;  // each line of it must appear, in order
  std::string typed;  // without the Enter
};

TEST(Questions, OnAColourTerminalShowTheirWordsAndStylesAsSequences) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault([](const testkit::RecordedRequest& r) {
    json rec = Record();
    if (r.path.find("/v1/mirels") != std::string::npos) rec["status"] = "in_progress";  // a plan's word for it
    return Reply::Json(200, rec);
  });
  fake.OnRegex("DELETE", ".*", Reply::Text(204, ""));
  fake.On("GET", "/movrindel-pindar/api/users/me", [](const testkit::RecordedRequest& r) {
    if (r.Header("Authorization") == std::string("Bearer ") + kKey) return Reply::Json(200, {{"_id", "user-7"}});
    return Reply::Json(401, {{"detail", "invalid key"}});
  });
  // The planning agent asks once; after the answer its session ends.
  std::atomic<int> planStreams = 0;
  fake.OnRegex("GET", ".*/planning/stream", [&planStreams](const testkit::RecordedRequest&) {
    const json ask = {{"name", "AskUser"},
                      {"input", {{"question", "Which provider?"}, {"options", {"Google", "GitHub"}}}}};
    std::string script =
        planStreams++ == 0 ? Event("tool.start", ask) + Event("tool.end", {{"name", "AskUser"}}) : Event("session.end");
    return Reply::Text(200, script, "text/event-stream");
  });
  fake.OnRegex("POST", ".*/planning/response", Reply::Text(204, ""));
  // The chat agent suggests a coding session.
  fake.OnRegex("GET", ".*/events/stream",
               Reply::Text(200,
                           Event("tool.start", {{"name", "SuggestCodingSession"},
                                                {"input", {{"title", "Add a cache"}, {"prompt", "Cache it"}}}}) +
                               Event("run.end"),
                           "text/event-stream"));

  const std::string url(config::kProductionBaseURL);
  struct Case {
    std::vector<std::string> args;
    std::vector<Step> steps;
    std::string styled;  // a styled text the terminal gets as sequences
    std::string done;    // shown once the command went on
    bool configured = true;
  } cases[] = {
      {{"login"},
       {{"Corvane deployment URL\nBase URL of your deployment, or one of: dev, stg, prod\n> \n(e.g. " + url + ")",
         fake.BaseURL()},
        {"API key\nCreated in the Corvane platform UI (User Settings)\n> ", kKey}},
       kTitle + "Corvane deployment URL\x1b[0m",
       "Connected to Corvane.",
       false},
      {{"login", "--url", fake.BaseURL()},
       {{"API key\nCreated in the Corvane platform UI (User Settings)\n> ", kKey}},
       kMuted + "Created in the Corvane platform UI (User Settings)\x1b[0m",
       "Connected to Corvane.",
       false},
      {{"config", "set", "CORVANE_API_KEY", "-"},
       {{"CORVANE_API_KEY: ", kKey}},
       kSuccess,
       "Set CORVANE_API_KEY = ",
       false},
      {{"key", "add", "--name", "n", "--token", "-"}, {{"Token: ", kKey}}, kSuccess, "Key registered successfully!"},
      {{"profile", "create", "--name", "n", "--provider", "openai", "--api-key", "-"},
       {{"Provider API key: ", kKey}},
       kSuccess,
       "Widget"},
      {{"profile", "update", "x1", "--api-key", "-"}, {{"Provider API key: ", kKey}}, kSuccess, "Widget"},
      {{"project", "delete", kProject},
       {{"Project: \nThis action cannot be undone.\nType 'yes' to confirm deletion: ", "yes"}},
       kWarning + "This action cannot be undone.\x1b[0m",
       "Project 'Widget' deleted successfully."},
      {{"target", "delete", "t1"},
       {{"Target: \nThis will delete the target and all of its versions. This action cannot be undone.\n"
         "Type 'yes' to confirm deletion: ",
         "yes"}},
       kWarning,
       "Target 't1' deleted successfully."},
      {{"task", "delete", "x1"},
       {{"Task: \nThis action cannot be undone.\nType 'yes' to confirm deletion: ", "yes"}},
       kWarning,
       "Task 'Widget' deleted successfully."},
      {{"plan", "delete", "x1"},
       {{"Plan: \nThis action cannot be undone.\nType 'yes' to confirm deletion: ", "yes"}},
       kWarning,
       "Plan 'Widget' deleted successfully."},
      {{"chat", "cancel", "x1"},
       {{"Chat to Cancel\nAre you sure you want to cancel this chat? (y/N): ", "y"}},
       kTitle + "Chat to Cancel\x1b[0m",
       "Chat cancelled successfully!"},
      {{"discovery", "delete", "run1"},
       {{"This permanently deletes the run and its versions, experiments and metrics. It cannot be undone.\n"
         "Type 'yes' to confirm deletion: ",
         "yes"}},
       kWarning,
       "Discovery run run1 deleted."},
      {{"optimisation", "solutions", "delete", "s1"},
       {{"This action cannot be undone.\nType 'yes' to confirm deletion of solution s1: ", "yes"}},
       kWarning,
       "Solution s1 deleted successfully"},
      {{"maintain", "rules", "delete", "r1", "-p", kProject},
       {{"Deleting this rule also removes its issues and scans. This cannot be undone.\n"
         "Type 'yes' to confirm deletion: ",
         "yes"}},
       kWarning,
       "Rule r1 deleted."},
      {{"model", "delete", "x1"},
       {{"Delete model entry \"Widget\" (w-1)? Type 'yes' to confirm:", "yes"}},
       kWarning,
       "Model entry deleted"},
      {{"profile", "delete", "x1"},
       {{"Delete profile \"Widget\" and its 2 model entries? Type 'yes' to confirm:", "yes"}},
       kWarning,
       "Profile deleted"},
      {{"context", "delete", "x1"},
       {{"Delete context \"Widget\"? Type 'yes' to confirm:", "yes"}},
       kWarning,
       "Context deleted"},
      {{"plan", "create", "-p", kProject, "--prompt", "Add login"},
       {{"Which provider?\nSelect one of the following, or write your own response:\n  1. Google\n  2. GitHub\n"
         "Enter a number to select an option, or type your own response:\n> ",
         "1"}},
       kTitle + "Which provider?\x1b[0m",
       "Planning complete!"},
      {{"chat", "create", "-p", kProject, "-m", "hi", "--sync"},
       {{"Coding Session Suggested\nTitle\nAdd a cache\nWhat would you like to do?\n"
         "  1. Start Coding - Create a standalone task to implement this\n"
         "  2. Start Planning - Create a plan to break this down into steps\n  3. Skip - Do nothing for now\n> ",
         "3"}},
       kTitle + "Coding Session Suggested\x1b[0m",
       "Skipped."},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    SCOPED_TRACE(what);
    planStreams = 0;
    testkit::Sandbox sb;
    testkit::PtyOptions o;  // TERM=xterm-256color, and nothing that turns colour off
    o.sandbox = &sb;
    if (c.configured) o.env = testkit::DeploymentEnv(fake);
    auto started = testkit::PtySession::Start(c.args, o);
    ASSERT_TRUE(started) << started.error().Text();
    auto& s = **started;
    for (const auto& step : c.steps) {
      size_t at = 0;
      while (at <= step.shown.size()) {
        size_t nl = step.shown.find('\n', at);
        std::string line = step.shown.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        if (!line.empty()) {
          ASSERT_TRUE(s.ExpectOutput(line)) << line << "\n" << s.Output();
        }
        if (nl == std::string::npos) break;
        at = nl + 1;
      }
      ASSERT_TRUE(s.Send(step.typed + "\r"));
    }
    auto code = s.Wait();
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_EQ(*code, 0) << s.Output();
    const std::string& all = s.Output();
    EXPECT_NE(all.find(c.styled), std::string::npos) << "colour was off\n" << all;
    EXPECT_NE(testkit::StripAnsi(all).find(c.done), std::string::npos) << all;
    // Real sequences are fine; a sequence escaped into text, or a bare
    // parameter list left after stripping them, is a style shown as text.
    for (const char* shown : {"\\x1b", "\\u001b", "^[[", "\\033"}) {
      EXPECT_EQ(all.find(shown), std::string::npos) << shown << "\n" << all;
    }
    const std::string plain = testkit::StripAnsi(all);
    for (const char* left : {"[1;38;5", "[38;5;", "[0m"}) {
      EXPECT_EQ(plain.find(left), std::string::npos) << left << "\n" << all;
    }
  }
}

// A confirmation on a terminal is read key by key as every other question
// is: keys edit nothing there and leave no trace on the screen, an answer
// typed before the question shows is still the answer, and Ctrl-C is a key
// that ends the command, deleting nothing.
TEST(Questions, AConfirmationIsReadKeyByKey) {
  TESTKIT_NEEDS_PTY();
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault(Reply::Json(200, Record()));
  fake.OnRegex("DELETE", ".*", Reply::Text(204, ""));
  struct Case {
    std::vector<std::string> args;
    std::string typed;
    bool ahead;  // typed as soon as the program starts
    std::string shown;
    int status;
  } cases[] = {
      {{"target", "delete", "t1"}, "ye\x1b[D\x1b[4~s\r", false, "Target 't1' deleted successfully.", 0},
      {{"target", "delete", "t1"}, "yes\r", true, "Target 't1' deleted successfully.", 0},
      {{"target", "delete", "t1"}, "ye\x03", false, "context canceled", 1},
      {{"chat", "cancel", "x1"}, "y\x03", false, "context canceled", 1},
      {{"context", "delete", "x1"}, "ye\x03", false, "context canceled", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.typed);
    testkit::Sandbox sb;
    testkit::PtyOptions o;
    o.sandbox = &sb;
    o.env = testkit::DeploymentEnv(fake);
    auto started = testkit::PtySession::Start(c.args, o);
    ASSERT_TRUE(started) << started.error().Text();
    auto& s = **started;
    if (c.ahead) {
      ASSERT_TRUE(s.Send(c.typed));
    }
    ASSERT_TRUE(s.ExpectOutput(c.args[0] == "chat" ? "(y/N): " : "Type 'yes' to confirm")) << s.Output();
    if (!c.ahead) {
      // The key reader has the terminal once its echo is off.
      for (int i = 0; i < 200; ++i) {
        auto modes = s.TerminalModes();
        if (modes && !modes->echo) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ASSERT_TRUE(s.Send(c.typed));
    }
    auto code = s.Wait();
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_EQ(*code, c.status) << s.Output();
    const std::string plain = testkit::StripAnsi(s.Output());
    if (!c.shown.empty()) {
      EXPECT_NE(plain.find(c.shown), std::string::npos) << s.Output();
    }
    if (c.status != 0) {
      for (const char* declined : {"Aborted.", "Deletion cancelled.", "Cancelled."}) {
        EXPECT_EQ(plain.find(declined), std::string::npos) << declined << "\n" << s.Output();
      }
    }
    for (const char* litter : {"^[", "[D", "[4~", "^C"}) {
      EXPECT_EQ(plain.find(litter), std::string::npos) << litter << "\n" << s.Output();
    }
  }
}

#ifdef _WIN32
// Ctrl-C at a confirmation on a Windows console, after part of the answer,
// ends the run at once with the interrupt's failure, again and again: as a
// key, as the console's control event, and as both (the key, and the event
// that comes as the run is ending). Each run must end within 20 s of it.
TEST(Questions, CtrlCAtAConfirmationEndsTheRunEveryTimeOnAWindowsConsole) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault(Reply::Json(200, Record()));
  fake.OnRegex("DELETE", ".*", Reply::Text(204, ""));
  constexpr auto kShows = std::chrono::seconds(60);
  auto shown = [](const std::string& text) {
    for (const auto& row : testkit::ConsoleRun::Window())
      if (row.find(text) != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 40; ++i) {
    const int how = i % 3;  // 0 the key, 1 the event, 2 both
    SCOPED_TRACE("run " + std::to_string(i) + (how == 0 ? ", the key" : how == 1 ? ", the event" : ", both"));
    testkit::ConsoleRun::ClearWindow();  // the last run's question is no longer shown
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    auto started = testkit::ConsoleRun::Start({"project", "delete", kProject}, o);
    ASSERT_TRUE(started) << started.error().Text();
    testkit::ConsoleRun& run = **started;
    const std::string question = "Type 'yes' to confirm deletion: ";
    auto until = [&](const std::string& text) {
      const auto end = std::chrono::steady_clock::now() + kShows;
      while (!shown(text) && run.Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return shown(text);
    };
    ASSERT_TRUE(until(question)) << "the question never came";
    ASSERT_TRUE(run.Type("ye"));
    ASSERT_TRUE(until(question + "ye")) << "the answer never showed";
    if (how != 1) {
      ASSERT_TRUE(run.Type("\x03"));
    }
    if (how != 0) {
      ASSERT_TRUE(run.Interrupt());
    }
    auto code = run.Wait(std::chrono::seconds(20));
    ASSERT_TRUE(code) << "still running 20 s after Ctrl-C";
    // The first failure ends the test, before the next run blanks the
    // console it was written on.
    ASSERT_EQ(*code, 1);
  }
  for (const auto& q : fake.Requests()) EXPECT_NE(q.method, "DELETE") << q.path;
}
#endif

}  // namespace questions_test

namespace questions_test {

// A destructive question shows what it asks about where it asks: with its
// summary on standard error when standard output is a file or a pipe, the
// outcome alone on standard output. A "no" declines (status 0); Ctrl-C
// ends the command as an interrupt does (status 1); neither deletes.
TEST(Questions, ADestructiveQuestionShowsWhatItAsksAbout) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault([](const testkit::RecordedRequest& r) {
    json rec = Record();
    if (r.path.find("/v1/mirels") != std::string::npos) rec["status"] = "in_progress";  // a plan's word for it
    return Reply::Json(200, rec);
  });
  fake.OnRegex("DELETE", ".*", Reply::Text(204, ""));
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> summary;  // what the question is about, each part as shown
    std::string question, declined, done;
  } cases[] = {
      {{"project", "delete", kProject},
       {"Project: Widget", "  ID:", "  Git URL:             https://git.example/w.git",
        "This action cannot be undone."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Project 'Widget' deleted successfully."},
      {{"target", "delete", "t1"},
       {"Target: t1", "This will delete the target and all of its versions."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Target 't1' deleted successfully."},
      {{"task", "delete", "x1"},
       {"Task: Widget", "  Agent Status:        running", "This action cannot be undone."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Task 'Widget' deleted successfully."},
      {{"plan", "delete", "x1"},
       {"Plan: Widget", "  Status:              in_progress", "This action cannot be undone."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Plan 'Widget' deleted successfully."},
      {{"chat", "cancel", "x1"},
       {"Chat to Cancel", "  Status:", "Message: hi"},
       "Are you sure you want to cancel this chat? (y/N): ",
       "Cancelled.",
       "Chat cancelled successfully!"},
      {{"discovery", "delete", "run1"},
       {"Discovery run: run1", "This permanently deletes the run and its versions, experiments and metrics."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Discovery run run1 deleted."},
      {{"optimisation", "solutions", "delete", "s1"},
       {"This action cannot be undone."},
       "Type 'yes' to confirm deletion of solution s1: ",
       "Deletion cancelled.",
       "Solution s1 deleted successfully"},
      {{"maintain", "rules", "delete", "r1", "-p", kProject},
       {"Rule: r1", "Deleting this rule also removes its issues and scans."},
       "Type 'yes' to confirm deletion: ",
       "Deletion cancelled.",
       "Rule r1 deleted."},
      {{"model", "delete", "x1"},
       {"Delete model entry \"Widget\" (w-1)?"},
       "Type 'yes' to confirm:",
       "Aborted.",
       "Model entry deleted"},
      {{"profile", "delete", "x1"},
       {"Delete profile \"Widget\" and its 2 model entries?"},
       "Type 'yes' to confirm:",
       "Aborted.",
       "Profile deleted"},
      {{"context", "delete", "x1"},
       {"Delete context \"Widget\"?"},
       "Type 'yes' to confirm:",
       "Aborted.",
       "Context deleted"},
  };
  auto actions = [&fake] {
    size_t n = 0;
    for (const auto& r : fake.Requests()) n += r.method != "GET";
    return n;
  };
  for (const auto& c : cases) {
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    const std::string yes = c.args[0] == "chat" ? "y\n" : "yes\n";
    struct Run {
      const char* how;
      std::optional<std::string> typed;
      bool terminal = false, ctrl_c = false;
      int status;
      size_t actions;
    } runs[] = {
        {"no, output to a file", "no\n", false, false, 0, 0}, {"yes, output to a file", yes, false, false, 0, 1},
        {"no, on a terminal", "no\n", true, false, 0, 0},     {"Ctrl-C, output to a file", yes, false, true, 1, 0},
        {"Ctrl-C, on a terminal", yes, true, true, 1, 0},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(what + "- " + run.how);
      fake.ClearRequests();
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake);
      o.env.push_back({"NO_COLOR", "1"});
      o.stdin_text = run.typed;
      o.terminal = run.terminal;
      o.ctrl_c_at_read = run.ctrl_c;
      auto r = testkit::RunInProcess(c.args, o);
      EXPECT_EQ(r.exit_code, run.status) << testkit::Describe(r);
      EXPECT_EQ(actions(), run.actions) << testkit::Describe(r);
      // The question and what it is about are seen together, in order.
      const std::string& asked = run.terminal ? r.out : r.err;
      const std::string& other = run.terminal ? r.err : r.out;
      size_t at = 0;
      for (const auto& part : c.summary) {
        EXPECT_EQ(other.find(part), std::string::npos) << part << "\n" << testkit::Describe(r);
        at = asked.find(part, at);
        if (at == std::string::npos) {
          ADD_FAILURE() << "not beside the question: " << part << "\n" << testkit::Describe(r);
          break;
        }
      }
      if (at != std::string::npos) {
        EXPECT_NE(asked.find(c.question, at), std::string::npos) << testkit::Describe(r);
      }
      if (run.ctrl_c) {
        EXPECT_NE(r.err.find("context canceled"), std::string::npos) << testkit::Describe(r);
        EXPECT_EQ((r.out + r.err).find(c.declined), std::string::npos) << testkit::Describe(r);
        if (!run.terminal) {
          EXPECT_EQ(r.out, "");
        }
      } else if (!run.terminal) {
        // Standard output holds the outcome alone.
        EXPECT_EQ(r.out, (run.actions ? c.done : c.declined) + "\n") << testkit::Describe(r);
      }
    }
  }
}

}  // namespace questions_test

namespace questions_test {

// The run's key typed as the record a question names, before any request
// was made: the summary beside the question masks it, on standard output
// as on standard error. Each case has a key of its own, one that no run
// before it registered.
TEST(Questions, TheSummaryBesideAQuestionShowsNoneOfTheRunsKey) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.SetDefault(Reply::Json(200, Record()));
  int n = 0;
  for (std::vector<std::string> args :
       {std::vector<std::string>{"discovery", "delete"}, std::vector<std::string>{"target", "delete"},
        std::vector<std::string>{"maintain", "rules", "delete"}}) {
    for (bool terminal : {false, true}) {
      const std::string key = "Qz9-summary-key-" + std::to_string(++n) + "-x7Wv";
      SCOPED_TRACE(args[0] + (terminal ? " on a terminal" : " to a file"));
      auto line = args;
      line.push_back(key);
      if (args[0] == "maintain") line.insert(line.end(), {"-p", kProject});
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake, key);
      o.env.push_back({"NO_COLOR", "1"});
      o.stdin_text = "no\n";
      o.terminal = terminal;
      auto r = testkit::RunInProcess(line, o);
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_NE((terminal ? r.out : r.err).find(": [REDACTED]\n"), std::string::npos) << testkit::Describe(r);
      EXPECT_EQ((r.out + r.err).find(key), std::string::npos) << testkit::Describe(r);
      EXPECT_EQ((r.out + r.err).find("summary-key"), std::string::npos) << testkit::Describe(r);
    }
  }
}

}  // namespace questions_test
