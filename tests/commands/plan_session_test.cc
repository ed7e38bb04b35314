// The live planning session against a planning service that streams its
// events over time: text as it arrives, tools, questions answered through a
// terminal and through standard input, reconnects, the end of input with a
// question open, and interrupts during a silent stream or at a question.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/httpx/loopback_server_test.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/event_stream.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace plan_session_test {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// Markers that stand among the pieces of a script: kWait holds back the rest until Release(), and
// kHold keeps the connection open with nothing more to say. Scripts served whole drop both.
const std::string& kWait = testkit::kStreamWait;
const std::string& kHold = testkit::kStreamHold;

std::string Event(const std::string& type, const json& payload = nullptr) {
  return testkit::StreamEvent(type, payload);
}

// The id must stay "pl1", since the read-back, answer and stream routes below carry it in their
// paths. The other fields are fixed; the status alone varies between replies.
json planDoc(const std::string& status) {
  return {{"id", "pl1"},
          {"userId", "u1"},
          {"projectId", kProject},
          {"planningPrompt", "Add login"},
          {"name", "Login"},
          {"status", status},
          {"lastAgentRunId", "run1"},
          {"createdAt", "2025-03-01T09:30:00"},
          {"updatedAt", "2025-03-01T09:30:00"},
          {"affordances", testkit::PlanAffordances()}};
}

// The planning service: plan creation and read-back, the event stream (one
// script per connection, the last one repeated) and the answers.
class PlanningService {
 public:
  // Takes one script per expected connection and needs at least one, because the stream handler
  // indexes up to the last. The routes are registered before Start(), so no request can arrive
  // ahead of its handler.
  explicit PlanningService(std::vector<std::vector<std::string>> scripts) : scripts_(std::move(scripts)) {
    auto& s = srv_.server;
    s.Post("/mi/v1/mirels", [this](const httplib::Request&, httplib::Response& r) {
      r.status = 201;
      r.set_content(planDoc(Status()).dump(), "application/json");
    });
    // The status is looked up on each read, so a plan read after an answer can already show the
    // change that answer caused.
    s.Get("/mi/v1/mirels/pl1", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(planDoc(Status()).dump(), "application/json");
    });
    s.Post("/mi/v1/mirels/pl1/planning/response", [this](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      answers_.push_back(json::parse(q.body));
      // The count is checked after the answer is stored: with a threshold of 2 the first answer
      // leaves the status alone and the second turns it to "completed". Without a threshold,
      // answers never change it.
      if (status_after_answers_ && answers_.size() >= *status_after_answers_) status_ = "completed";
      r.status = 204;
    });
    s.Get("/mi/v1/mirels/pl1/planning/stream", [this](const httplib::Request& q, httplib::Response& r) {
      // The script is copied out under the lock and served after the lock is released. A held
      // stream would otherwise block the answer handler, which needs the same mutex while the
      // stream is still open.
      std::vector<std::string> script;
      {
        std::lock_guard<std::mutex> l(mu_);
        auth_ = q.get_header_value("Authorization");
        accept_ = q.get_header_value("Accept");
        // Connections past the end repeat the last script: with two scripts, connections 0, 1 and
        // 2 get scripts 0, 1 and 1. The counter goes up only after the pick, so it serves as a
        // zero-based index here and as a total in Connections().
        script = scripts_[std::min(connections_, scripts_.size() - 1)];
        ++connections_;
      }
      // A refused connection has already been counted and its headers kept. The body holds a text
      // that the tests look for, to prove that it does not reach the user.
      if (stream_status_ != 200) {
        r.status = stream_status_;
        r.set_content(R"({"detail":"no such plan"})", "application/json");
        return;
      }
      if (!stream_type_.empty()) {
        std::string all;
        // The markers are instructions to the scripted stream and not data, so they are left out
        // when the script goes out as one ordinary body.
        for (const auto& piece : script) all += piece == kWait || piece == kHold ? "" : piece;
        r.set_content(all, stream_type_);
        return;
      }
      stream_.Serve(r, script);
    });
    srv_.Start();
  }

  void Release() { stream_.Release(); }
  // Leaving out the second argument also clears an earlier threshold, so the status then stays as
  // given whatever number of answers comes in.
  void SetStatus(std::string s, std::optional<size_t> completedAfterAnswers = std::nullopt) {
    std::lock_guard<std::mutex> l(mu_);
    status_ = std::move(s);
    status_after_answers_ = completedAfterAnswers;
  }
  // Set without the lock, like the content type below, so both belong before the command is
  // started.
  void SetStreamStatus(int code) { stream_status_ = code; }
  // The script served whole, under another content type than a stream's.
  void SetStreamType(std::string type) { stream_type_ = std::move(type); }
  std::vector<json> Answers() {
    std::lock_guard<std::mutex> l(mu_);
    return answers_;
  }
  size_t Connections() {
    std::lock_guard<std::mutex> l(mu_);
    return connections_;
  }
  // The headers of the latest stream connection, joined as "authorization|accept" so that one
  // comparison checks both.
  std::string Auth() {
    std::lock_guard<std::mutex> l(mu_);
    return auth_ + "|" + accept_;
  }
  // The prefix must match the "/mi" that begins each route above.
  std::string URL() const { return srv_.URL("/mi"); }

 private:
  // Takes the mutex itself, so it must not be called with the lock held; the answer handler, which
  // holds it, writes status_ directly.
  std::string Status() {
    std::lock_guard<std::mutex> l(mu_);
    return status_;
  }

  // Declared first so the server stops (ending its streams) before it goes.
  testkit::ScriptedStream stream_{srv_};
  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  std::vector<std::vector<std::string>> scripts_;
  size_t connections_ = 0;
  std::vector<json> answers_;
  std::string status_ = "in_progress";
  std::optional<size_t> status_after_answers_;
  std::string auth_, accept_;
  int stream_status_ = 200;
  std::string stream_type_;
};

// Runs the plan command with two servers behind it: the base fixture's fake_ supplies the
// deployment's settings, while MIREL_URL sends the planning calls to the test's own
// PlanningService.
class PlanSession : public testfixture::DeploymentTest {
 protected:
  // NO_COLOR keeps colour codes out of the output, which the tests compare as plain text. The
  // extra pairs are merged last.
  testkit::Pairs Env(const PlanningService& svc, testkit::Pairs extra = {}) {
    auto env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), {{"MIREL_URL", svc.URL()}, {"NO_COLOR", "1"}});
    return testkit::MergeEnv(env, extra);
  }
  // An input of nullopt gives the command no answer to read, so a question that needs one meets
  // the end of input; a string such as "\n" is an empty line, which does count as an answer.
  testkit::RunResult RunWithInput(const PlanningService& svc, std::vector<std::string> flags,
                                  std::optional<std::string> input, testkit::Pairs extra = {}) {
    std::vector<std::string> args = {"plan", "create", "-p", kProject, "--prompt", "Add login"};
    args.insert(args.end(), flags.begin(), flags.end());
    testkit::RunOptions o;
    o.env = Env(svc, extra);
    o.stdin_text = std::move(input);
    return testkit::RunInProcess(args, o);
  }
};

// The options come in three shapes: an object with a label and description, a bare string, and a
// number. The first two are listed as 1 and 2; the terminal test checks that the number gets no
// third entry.
const json kAsk = {{"name", "AskUser"},
                   {"input",
                    {{"question", "Which provider?"},
                     {"options", {{{"label", "Google"}, {"description", "OAuth 2"}}, "GitHub", 42}}}}};

TEST_F(PlanSession, TerminalAnswersQuestionAndStreamReopens) {
  TESTKIT_NEEDS_PTY();
  // The first stream mixes in lines that must not disturb the reply: a keep-alive comment, event
  // and id fields, and a data line with no space after its colon, whose text must not show
  // although the tool start right after it must. It ends in a hold, so only the answer can move
  // the session on to the second stream.
  PlanningService svc({
      {Event("assistant.delta", {{"delta", "Hel"}}), kWait, Event("assistant.delta", {{"delta", "lo"}}),
       Event("assistant.end"), ": keep-alive\n", "event: message\nid: 3\n",
       "data:" + json{{"type", "assistant.delta"}, {"payload", {{"delta", "IGNORED"}}}}.dump() + "\n",
       Event("tool.start", {{"name", "read_file"}, {"input", {{"path", "src/a.txt"}}}}) + "\r\n",
       Event("tool.start", kAsk), Event("tool.end", {{"name", "AskUser"}}), kHold},
      {Event("assistant.delta", {{"delta", "Planned."}}), Event("session.end")},
  });
  testkit::PtyOptions po;
  po.env = Env(svc);
  auto pty = testkit::PtySession::Start({"plan", "create", "-p", kProject, "--prompt", "Add login"}, po);
  ASSERT_TRUE(pty) << pty.error().Text();
  auto& s = **pty;
  // The first piece shows while the stream is still open.
  ASSERT_TRUE(s.ExpectOutput("Hel")) << s.Output();
  // Until this call the service has not sent "lo", so seeing "Hel" first proves that text is
  // printed as it arrives and not when the message is complete.
  svc.Release();
  // Each text is awaited in turn. The terminal turns a line feed into "\r\n", hence the form of
  // the first one.
  for (const char* want : {"lo\r\n\r\n", "[read_file: src/a.txt]", "Which provider?",
                           "Select one of the following, or write your own response:", "  1. Google", "     OAuth 2",
                           "  2. GitHub", "Enter a number to select an option, or type your own response:", "> "}) {
    ASSERT_TRUE(s.ExpectOutput(want)) << want << "\n" << s.Output();
  }
  // Enter reaches a terminal as a carriage return. The number goes to the service as typed: the
  // answer checked below is "2", not the label "GitHub".
  ASSERT_TRUE(s.Send("2\r"));
  ASSERT_TRUE(s.ExpectOutput("Response sent, continuing planning...")) << s.Output();
  ASSERT_TRUE(s.ExpectOutput("Planned.")) << s.Output();
  ASSERT_TRUE(s.ExpectOutput("Planning complete!")) << s.Output();
  auto code = s.Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << s.Output();
  // Checked after the exit, so the absence holds for the whole session and not just for what had
  // been printed so far.
  EXPECT_EQ(s.Output().find("IGNORED"), std::string::npos);
  EXPECT_EQ(s.Output().find("  3. "), std::string::npos);
  EXPECT_EQ(svc.Answers(), (std::vector<json>{{{"response", "2"}, {"skipInteraction", false}}}));
  // One connection for the first stream and one reopened after the answer.
  EXPECT_EQ(svc.Connections(), 2u);
  EXPECT_EQ(svc.Auth(), "Bearer test-key-123456|text/event-stream");
}

TEST_F(PlanSession, StandardInputAnswersAndItsEnd) {
  // A question can be opened by a user.start event or by an AskUser tool, and each is left
  // unanswered when its stream ends or falls silent. The first case shows the answer trimmed of
  // its outer spaces, the second that an empty line is still sent as an answer, and the third that
  // missing input is an error and not an empty answer.
  const struct {
    const char* name;
    std::vector<std::vector<std::string>> scripts;
    std::optional<std::string> input;
    int exit;
    std::vector<json> answers;
    std::string want;
  } cases[] = {
      {"question left open at session end",
       {{Event("user.start"), Event("session.end"), kHold}, {Event("session.end")}},
       "  my answer  \n",
       0,
       {{{"response", "my answer"}, {"skipInteraction", false}}},
       "Enter your response:"},
      {"question open when the stream ends",
       {{Event("tool.start", kAsk)}, {Event("session.end")}},
       "\n",
       0,
       {{{"response", ""}, {"skipInteraction", false}}},
       "Enter your response:"},
      {"end of input with a question open",
       {{Event("tool.start", kAsk), Event("tool.end", {{"name", "AskUser"}})}},
       std::nullopt,
       1,
       {},
       "standard input ended while the planning agent was waiting for an answer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanningService svc(c.scripts);
    auto r = RunWithInput(svc, {}, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    // The prompt and the error are looked for in both outputs together, so this does not fix which
    // of the two carries them.
    EXPECT_TRUE((r.out + r.err).find(c.want) != std::string::npos) << testkit::Describe(r);
    EXPECT_EQ(svc.Answers(), c.answers);
    // A sent answer reopens the stream, which makes two connections; the failing case gives up on
    // its first.
    EXPECT_EQ(svc.Connections(), c.exit == 0 ? 2u : 1u);
  }
}

TEST_F(PlanSession, SkipInteractionAnswersItselfAndResumesAPausedPlan) {
  // Three streams, two answers: the question in the first is answered automatically, the second
  // ends with no end event while the plan is still in progress and so draws another answer, and
  // the third closes the session.
  PlanningService svc({{Event("tool.start", kAsk), Event("tool.end", {{"name", "AskUser"}}), kHold},
                       {Event("assistant.delta", {{"delta", "working"}})},
                       {Event("session.end")}});
  // The plan is still being planned when the second stream ends, then done.
  svc.SetStatus("in_progress", 2);
  // There is no input here, yet the question does not fail the run as it does without the flag,
  // because the answer is not read from standard input.
  auto r = RunWithInput(svc, {"--skip-interaction", "--model", "m-1"}, std::nullopt);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* want : {"Starting automated planning (skipping interaction)...", "Auto-responding: Yes, proceed",
                           "Planning session paused, sending response...", "Planning complete!"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Response sent"), std::string::npos) << r.out;
  // Both answers are the same, and the model given on the command line travels with each of them.
  const json yes = {{"response", "Yes, proceed"}, {"skipInteraction", true}, {"modelType", "m-1"}};
  EXPECT_EQ(svc.Answers(), (std::vector<json>{yes, yes}));
  EXPECT_EQ(svc.Connections(), 3u);
}

TEST_F(PlanSession, DebugLinesShowNoSecretOfAnEvent) {
  // The events are built around the key this run itself uses, so the check covers the run's own
  // secret besides the secret texts of the test kit.
  auto script = testkit::SecretEvents("test-key-123456");
  script.push_back(Event("session.end"));
  for (bool json_mode : {false, true}) {
    SCOPED_TRACE(json_mode);
    PlanningService svc({script});
    std::vector<std::string> args = {"plan", "create", "-p", kProject, "--prompt", "Add login"};
    if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    // Debug mode prints the events' payloads, a second way for a secret to reach the output beside
    // the reply text.
    o.env = Env(svc, {{"CORVANE_DEBUG", "true"}});
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    for (const auto& secret : testkit::kSecretTexts) {
      EXPECT_EQ((r.out + r.err).find(secret), std::string::npos) << secret << "\n" << testkit::Describe(r);
    }
    EXPECT_EQ((r.out + r.err).find("test-key-123456"), std::string::npos) << testkit::Describe(r);
    // In JSON mode the command prints a single document and never opens the stream, so there are
    // no masked event texts to look for.
    if (json_mode) {
      EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      EXPECT_EQ(svc.Connections(), 0u);
      continue;
    }
    for (const auto& want : testkit::kMaskedTexts) {
      EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
    }
  }
}

TEST_F(PlanSession, AnEventOfMoreThanAMebibyteIsReadWhole) {
  // 1100 * 1024 is 1,126,400 bytes, a little over the 1,048,576 of a mebibyte.
  const std::string big(1100 * 1024, 'x');
  PlanningService svc({{Event("assistant.delta", {{"delta", "A"}}), Event("assistant.delta", {{"delta", big}}),
                        Event("assistant.delta", {{"delta", "B"}}), Event("session.end")}});
  auto r = RunWithInput(svc, {}, std::nullopt);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The small pieces on either side must touch the big one, which rules out a cut, a lost event
  // and a changed order. A failure prints just the size, to spare the log a megabyte of text.
  EXPECT_NE(r.out.find("A" + big + "B\nPlanning complete!\n"), std::string::npos) << r.out.size();
  EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
}

TEST_F(PlanSession, AnAgentsErrorIsShownAndAFailedEndFails) {
  const std::string done =
      "Planning complete!\n\nView plan: corvane task list --project " + std::string(kProject) + "\n";
  // An error event alone is reported and the session still completes; it is the status on the end
  // event that fails the run. A failed end also wins over an open question: the output stops at
  // "Your input required:" and no answer is asked for, whereas an end without a status would
  // prompt.
  const struct {
    const char* name;
    std::vector<std::string> script;
    int exit;
    std::string err;  // a line of standard error
    std::string out;  // the end of standard output
  } cases[] = {
      {"an error event, then an end without a status",
       {Event("assistant.delta", {{"delta", "Half"}}), Event("error", {{"message", "model overloaded"}}),
        Event("session.end")},
       0,
       "Agent error: model overloaded\n",
       "Half\n" + done},
      {"a run error",
       {Event("run.error", {{"message", "tool crashed"}}), Event("session.end")},
       0,
       "Agent error: tool crashed\n",
       done},
      {"a failed end",
       {Event("assistant.delta", {{"delta", "Half"}}),
        Event("session.end", {{"status", "failed"}, {"message", "model overloaded"}})},
       1,
       "planning session error: the planning session ended with status failed: model overloaded\n",
       "Half\n"},
      {"a failed end with a question open",
       {Event("user.start"), Event("session.end", {{"status", "error"}})},
       1,
       "planning session error: the planning session ended with status error\n",
       "Your input required:\n"},
      {"a cancelled end",
       {Event("session.end", {{"status", "cancelled"}})},
       1,
       "planning session error: the planning session ended with status cancelled\n",
       "Starting interactive planning session...\n\n"},
      {"a completed end", {Event("session.end", {{"status", "completed"}})}, 0, "", done},
      {"no end event at all", {Event("assistant.delta", {{"delta", "Half"}})}, 0, "", "Half\n" + done},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlanningService svc({c.script});
    auto r = RunWithInput(svc, {}, std::nullopt);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    // An empty expectation means that standard error is not checked, not that it must be empty.
    EXPECT_TRUE(c.err.empty() || r.err.find(c.err) != std::string::npos) << testkit::Describe(r);
    // Comparing the end of the output also shows that a failed session prints no completion
    // message, since nothing may follow the expected text.
    EXPECT_TRUE(r.out.ends_with(c.out)) << testkit::Describe(r);
    EXPECT_EQ(svc.Answers(), std::vector<json>{});
  }
}

TEST_F(PlanSession, StreamFailures) {
  // The service's status decides the exit status.
  for (auto [status, exit] : {std::pair{401, 3}, std::pair{404, 4}, std::pair{500, 5}}) {
    // One empty script, not an empty list: the handler picks a script before it looks at the
    // status to return.
    PlanningService svc(std::vector<std::vector<std::string>>{{}});
    svc.SetStreamStatus(status);
    auto r = RunWithInput(svc, {}, std::nullopt);
    EXPECT_EQ(r.exit_code, exit) << testkit::Describe(r);
    // The status alone: the body stays out of the line.
    EXPECT_NE(r.err.find("planning session error: planning stream returned status " + std::to_string(status) + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no such plan"), std::string::npos) << r.err;
  }
  {
    // A reply of another kind is no stream, and no finished planning.
    PlanningService svc({{Event("assistant.delta", {{"delta", "x"}}), Event("session.end")}});
    // The body still holds well-formed events with a proper end, so the content type alone has to
    // make the run fail.
    svc.SetStreamType("text/html");
    auto r = RunWithInput(svc, {}, std::nullopt);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(R"(planning stream answered with content type "text/html", not an event stream)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find("Planning complete!"), std::string::npos) << r.out;
  }
  {
    // An event the reader will not hold is reported on standard error, away
    // from the streaming reply; a line that is no event is skipped without a
    // word, in debug mode too.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    // Two events are refused with a warning: 600 nested arrays, past the limit of 512 levels, and
    // a text with the byte 0xff, which UTF-8 never contains. Three more are dropped silently: text
    // that is not JSON, an array, and an object whose type is null. The good pieces around them
    // show that reading goes on.
    PlanningService svc(
        {{Event("assistant.delta", {{"delta", "Hel"}}),
          "data: {\"type\":\"assistant.delta\",\"payload\":" + deep + "}\n\n",
          "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"\xff\"}}\n\n", "data: not json\n\n",
          "data: [7]\n\n", "data: {\"type\":null,\"payload\":{\"delta\":\"IGNORED\"}}\n\n",
          Event("assistant.delta", {{"delta", "lo"}}), Event("session.end")}});
    for (bool debug : {false, true}) {
      SCOPED_TRACE(debug);
      auto r =
          RunWithInput(svc, {}, std::nullopt, debug ? testkit::Pairs{{"CORVANE_DEBUG", "true"}} : testkit::Pairs{});
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_NE(r.out.find("Hel"), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("lo"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("could not be read"), std::string::npos) << r.out;
      EXPECT_NE(r.err.find("an event of the planning stream could not be read: JSON nesting deeper than 512 levels\n"),
                std::string::npos)
          << r.err;
      // Counts each occurrence by searching again from one past the last hit. Two is the exact
      // number, so a warning for one of the silently dropped lines would fail here.
      size_t warnings = 0;
      for (size_t at = r.err.find("could not be read"); at != std::string::npos;
           at = r.err.find("could not be read", at + 1)) {
        ++warnings;
      }
      EXPECT_EQ(warnings, 2u) << "deep nesting and ill-formed UTF-8 only: " << r.err;
      EXPECT_EQ((r.out + r.err).find("\xff"), std::string::npos) << "the bad bytes are not echoed";
      for (const char* never : {"not json", "[7]", "IGNORED", "Unknown"}) {
        EXPECT_EQ((r.out + r.err).find(never), std::string::npos) << never << "\n" << testkit::Describe(r);
      }
      // An equality and not a plain check: the debug line must be there in debug mode and must be
      // missing otherwise.
      EXPECT_EQ(r.out.find("[DEBUG] Event: assistant.delta | Payload: {\"delta\":\"lo\"}") != std::string::npos, debug)
          << r.out;
    }
  }
  {
    // Silence beyond the configured time-out ends the stream.
    PlanningService svc({{Event("assistant.delta", {{"delta", "x"}}), kHold}});
    // The held stream stays open without sending anything, so only the client's own one-second
    // limit can end this run.
    auto r = RunWithInput(svc, {}, std::nullopt, {{"CORVANE_TIMEOUT", "1s"}});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("error reading stream: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no data received for 1s"), std::string::npos) << r.err;
  }
}

TEST_F(PlanSession, InterruptEndsASilentStreamOrAnOpenQuestion) {
  TESTKIT_NEEDS_PTY();
  // The two signals are tried during a silent stream, and the interrupt once more at an open
  // question, where the command is waiting for the user as well as for the stream.
  const struct {
    int sig;
    std::vector<std::string> script;
    const char* waitFor;
  } cases[] = {
      {SIGINT, {Event("assistant.delta", {{"delta", "thinking"}}), kHold}, "thinking"},
      {SIGTERM, {Event("assistant.delta", {{"delta", "thinking"}}), kHold}, "thinking"},
      {SIGINT,
       {Event("tool.start", kAsk), Event("tool.end", {{"name", "AskUser"}}), kHold},
       "type your own response:\r\n\r\n> "},
  };
  for (const auto& c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(c.waitFor);
    PlanningService svc({c.script});
    testkit::PtyOptions po;
    po.env = Env(svc);
    auto pty = testkit::PtySession::Start({"plan", "create", "-p", kProject, "--prompt", "Add login"}, po);
    ASSERT_TRUE(pty) << pty.error().Text();
    auto& s = **pty;
    // The interrupt has to find the command in the state under test; sent before this text
    // appears, it could strike during start-up instead.
    ASSERT_TRUE(s.ExpectOutput(c.waitFor)) << s.Output();
    if (sig == SIGINT) {
      // The byte that Ctrl-C types, sent through the terminal as a user's key press would be. A
      // terminal has no such key for SIGTERM, so that one goes to the process directly.
      ASSERT_TRUE(s.Send("\x03"));
    } else {
      ASSERT_TRUE(s.Signal(SIGTERM));
    }
    // Far below the service's 30 seconds of silence.
    auto code = s.Wait(10s);
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_NE(*code, 0) << s.Output();
    // By convention a death by signal is reported as 128 plus its number, 130 for SIGINT and 143
    // for SIGTERM. A smaller code means that the command caught the signal and left by itself.
    EXPECT_LT(*code, 128) << "ended by the signal, not by the command: " << s.Output();
    EXPECT_EQ(s.Output().find("Planning complete!"), std::string::npos) << s.Output();
    // The error starts a line of its own, not the reply's or the question's.
    std::string out = s.Output();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    // Takes what follows the last line feed, once the trailing ones are stripped, and asks that it
    // begin with the error. With no line feed at all, rfind gives npos, adding 1 wraps to 0, and
    // the whole output is compared.
    EXPECT_EQ(out.substr(out.rfind('\n') + 1).rfind("planning session error: ", 0), 0u) << s.Output();
  }
}

}  // namespace plan_session_test
