// The live chat session against an agent service that streams its events
// over time: the reply as it arrives, tool lines, the stream's address and
// failures, the suggestions offered afterwards and the tasks and plans made
// of them, and interrupts during a silent stream.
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

namespace chat_session_test {

using namespace std::chrono_literals;
using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kM = "/movrindel-mirel-api";
const std::string kStream = "/rv/api/v1/agents/runs/c1/events/stream";
const std::string& kWait = testkit::kStreamWait;
const std::string& kHold = testkit::kStreamHold;

std::string Event(const std::string& type, const json& payload = nullptr) {
  return testkit::StreamEvent(type, payload);
}

std::string Tool(const std::string& name, json input = nullptr) {
  json p = {{"name", name}};
  if (!input.is_null()) p["input"] = input;
  return Event("tool.start", p);
}

json chatRun(const std::string& status) {
  return {{"id", "c1"},
          {"projectId", kProject},
          {"agentType", "chat"},
          {"status", status},
          {"inputData", {{"initial_message", "hi"}}},
          {"createdAt", "2025-03-01T09:30:00Z"},
          {"updatedAt", "2025-03-01T09:30:00Z"},
          {"chatId", "c1"}};
}

// The agent service: chat creation and read-back (under a base with or
// without "/api"), and the chat's event stream following a script.
class AgentService {
 public:
  explicit AgentService(std::vector<std::string> script, std::string status = "running")
      : script_(std::move(script)), status_(std::move(status)) {
    auto& s = srv_.server;
    s.Post(R"(/rv(?:/api)?/api/v1/agents/runs)", [this](const httplib::Request&, httplib::Response& r) {
      r.status = 201;
      r.set_content(chatRun(status_).dump(), "application/json");
    });
    s.Get(R"(/rv(?:/api)?/api/v1/agents/runs/c1)", [this](const httplib::Request&, httplib::Response& r) {
      r.set_content(chatRun(status_).dump(), "application/json");
    });
    s.Get(kStream, [this](const httplib::Request& q, httplib::Response& r) {
      {
        std::lock_guard<std::mutex> l(mu_);
        ++connections_;
        head_ = q.get_header_value("Authorization") + "|" + q.get_header_value("Accept") + "|" +
                q.get_header_value("Cache-Control");
      }
      if (!redirect_.empty()) {
        r.set_redirect(redirect_, 307);
        return;
      }
      if (stream_status_ != 200) {
        r.status = stream_status_;
        r.set_content(R"({"detail":"no such stream"})", "application/json");
        return;
      }
      if (!stream_type_.empty()) {
        std::string all;
        for (const auto& piece : script_) all += piece == kWait || piece == kHold ? "" : piece;
        r.set_content(all, stream_type_);
        return;
      }
      stream_.Serve(r, script_);
    });
    srv_.Start();
  }

  void Release() { stream_.Release(); }
  void SetStreamStatus(int code) { stream_status_ = code; }
  // The script served whole, under another content type than a stream's.
  void SetStreamType(std::string type) { stream_type_ = std::move(type); }
  void RedirectStream(std::string to) { redirect_ = std::move(to); }
  size_t Connections() {
    std::lock_guard<std::mutex> l(mu_);
    return connections_;
  }
  std::string Head() {
    std::lock_guard<std::mutex> l(mu_);
    return head_;
  }
  std::string URL(const std::string& suffix = "") const { return srv_.URL("/rv" + suffix); }

 private:
  // Declared first so the server stops (ending its streams) before it goes.
  testkit::ScriptedStream stream_{srv_};
  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  std::vector<std::string> script_;
  std::string status_;
  size_t connections_ = 0;
  std::string head_;
  int stream_status_ = 200;
  std::string stream_type_;
  std::string redirect_;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

json kPlanning2Input() { return {{"plan_title", "Retry policy"}, {"prompt", "Add retries"}}; }

// The terminal's last line, without its line end.
std::string LastLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

const std::vector<std::string> kCreate = {"chat", "create", "-p", kProject, "-m", "hi", "--sync"};

class ChatSession : public testfixture::DeploymentTest {
 protected:
  testkit::Pairs Env(const AgentService& svc, testkit::Pairs extra = {}, const std::string& suffix = "") {
    auto env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), {{"RAVELIN_URL", svc.URL(suffix)}, {"NO_COLOR", "1"}});
    return testkit::MergeEnv(env, extra);
  }
  testkit::RunResult RunChat(const AgentService& svc, std::vector<std::string> extraArgs,
                             std::optional<std::string> input, testkit::Pairs env = {},
                             const std::string& suffix = "") {
    std::vector<std::string> args = kCreate;
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    testkit::RunOptions o;
    o.env = Env(svc, env, suffix);
    o.stdin_text = std::move(input);
    return testkit::RunInProcess(args, o);
  }
};

TEST_F(ChatSession, ReplyStreamsAsItArrivesWithToolLinesAndEscapedControls) {
  TESTKIT_NEEDS_PTY();
  AgentService svc(
      {Event("assistant.delta", {{"delta", "Hel"}}), kWait, Event("assistant.delta", {{"delta", "lo\x1b[2J"}}),
       Event("assistant.end"), ": keep-alive\n", "event: message\nid: 3\n",
       "data:" + json{{"type", "assistant.delta"}, {"payload", {{"delta", "IGNORED"}}}}.dump() + "\n",
       Event("assistant.delta", {{"delta", "Looking"}}),
       Tool("read_file", {{"pattern", "*.cc"}, {"path", "src/a.cc"}}) + "\r\n", Tool("edit", {{"file_path", "b.h"}}),
       Tool("grep", {{"pattern", "TODO\x07"}}), Tool("search", {{"query", "cache"}, {"path", 3}}),
       Tool("think", {{"other", "x"}}), Tool("ls"), Event("tool.start", {{"name", 5}}),
       Event("tool.end", {{"name", "ls"}}), Event("assistant.delta", {{"delta", "Done."}}), Event("run.end"), kHold});
  testkit::PtyOptions po;
  po.env = Env(svc);
  auto pty = testkit::PtySession::Start(kCreate, po);
  ASSERT_TRUE(pty) << pty.error().Text();
  auto& s = **pty;
  ASSERT_TRUE(s.ExpectOutput("Streaming chat output...")) << s.Output();
  // The first piece shows while the stream is still open.
  ASSERT_TRUE(s.ExpectOutput("Hel")) << s.Output();
  svc.Release();
  for (const char* want : {"lo\\x1b[2J\r\n\r\n", "Looking[read_file: src/a.cc]\r\n", "[edit: b.h]\r\n",
                           "[grep: TODO\\x07]\r\n", "[search: cache]\r\n", "[think]\r\n", "[ls]\r\nDone."}) {
    ASSERT_TRUE(s.ExpectOutput(want)) << want << "\n" << s.Output();
  }
  // The run's end closes the stream the service keeps open.
  auto code = s.Wait(10s);
  ASSERT_TRUE(code) << code.error().Text();
  EXPECT_EQ(*code, 0) << s.Output();
  EXPECT_FALSE(Has(s.Output(), "IGNORED")) << s.Output();
  EXPECT_FALSE(Has(s.Output(), "\x1b[2J")) << s.Output();
  EXPECT_FALSE(Has(s.Output(), "Next Steps")) << s.Output();
  EXPECT_FALSE(Has(s.Output(), "Session Suggested")) << s.Output();
}

TEST_F(ChatSession, StreamAddressHeadersAndFailures) {
  const struct {
    const char* name;
    std::string suffix;
    int streamStatus;
    testkit::Pairs env;
    int exit;
    std::vector<std::string> want;
  } cases[] = {
      {"base without /api", "", 200, {}, 0, {"answer"}},
      {"base ending in /api", "/api", 200, {}, 0, {"answer"}},
      // The status alone: the body ("no such stream") stays out of the line.
      {"refused stream", "", 401, {}, 3, {"chat streaming error: chat stream returned status 401\n"}},
      {"forbidden stream", "", 403, {}, 3, {"chat streaming error: chat stream returned status 403\n"}},
      {"missing run", "", 404, {}, 4, {"chat streaming error: chat stream returned status 404\n"}},
      {"failing service", "", 503, {}, 5, {"chat streaming error: chat stream returned status 503\n"}},
      {"odd status", "", 409, {}, 1, {"chat streaming error: chat stream returned status 409\n"}},
      {"debug lines",
       "",
       200,
       {{"CORVANE_DEBUG", "true"}},
       0,
       {"[DEBUG] SSE Stream URL: http://127.0.0.1:", "/rv/api/v1/agents/runs/c1/events/stream\n",
        "[DEBUG] Event: assistant.delta | Payload: {\"delta\":\"answer\"}", "[DEBUG] Event: run.end | Payload: null"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentService svc({Event("assistant.delta", {{"delta", "answer"}}), Event("run.end")});
    svc.SetStreamStatus(c.streamStatus);
    auto r = RunChat(svc, {}, std::nullopt, c.env, c.suffix);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    for (const auto& w : c.want) EXPECT_TRUE(Has(r.out + r.err, w)) << w << "\n" << testkit::Describe(r);
    EXPECT_FALSE(Has(r.err, "no such stream")) << testkit::Describe(r);
    EXPECT_EQ(svc.Connections(), 1u);
    EXPECT_EQ(svc.Head(), "Bearer test-key-123456|text/event-stream|no-cache");
    EXPECT_FALSE(Has(r.out + r.err, "test-key-123456")) << testkit::Describe(r);
  }

  // Silence beyond the configured time-out ends the stream.
  AgentService quiet({Event("assistant.delta", {{"delta", "x"}}), kHold});
  auto r = RunChat(quiet, {}, std::nullopt, {{"CORVANE_TIMEOUT", "1s"}});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_TRUE(Has(r.err, "chat streaming error: error reading stream: ")) << r.err;
  EXPECT_TRUE(Has(r.err, "no data received for 1s")) << r.err;
}

// The reply streams in pieces, and a secret that a piece boundary cuts is
// still masked whole: the printer holds back what may be part of one.
TEST_F(ChatSession, AReplyInPiecesMasksASecretCutAcrossThem) {
  const std::string key = "stream-key-0123456789abcdef";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> hidden;
    std::string shown;
  } cases[] = {
      {"the key in two pieces",
       {"see stream-key-01", "23456789abcdef now"},
       {"stream-key", "23456789abcdef"},
       "see [REDACTED] now"},
      {"the key in three pieces",
       {"a stre", "am-key-0123", "456789abcdef b"},
       {"stre", "0123", "abcdef"},
       "a [REDACTED] b"},
      {"the key at the end", {"it is stream-key-0123", "456789abcdef"}, {"stream-key", "456789"}, "it is [REDACTED]"},
      {"a URL password in two pieces",
       {"clone https://bob:pw-str", "eam-secret@host/r done"},
       {"pw-str", "eam-secret"},
       "clone https://bob:xxxxx@host/r done"},
      {"a bearer token in two pieces",
       {"sent Authorization: Bearer tok-abc", "def-xyz now"},
       {"tok-abc", "def-xyz"},
       "sent Authorization: "},
      {"nothing secret", {"Hel", "lo wor", "ld."}, {"[REDACTED]", "xxxxx"}, "Hello world."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script;
    for (const auto& p : c.pieces) script.push_back(Event("assistant.delta", {{"delta", p}}));
    script.push_back(Event("run.end"));
    AgentService svc(script);
    auto r = RunChat(svc, {}, std::nullopt, {{"CORVANE_API_KEY", key}});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_TRUE(Has(r.out, c.shown)) << c.shown << "\n" << r.out;
    for (const auto& h : c.hidden) EXPECT_FALSE(Has(r.out + r.err, h)) << h << "\n" << r.out;
  }
}

// The run's key cut by the reply's pieces, in any spelling, with and without
// debug lines (which show each piece again): no piece shows what the next
// completes, and no line shows 12 of its characters.
TEST_F(ChatSession, TheKeyCutByTheRepliesPiecesShowsNowhere) {
  const std::string key = "KEYzq81-Hidden/Own+Key=9x";
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::string shown;  // the reply without debug lines
  } cases[] = {
      {"raw", {"see KEYzq81-Hi", "dden/Own+Key=9x now"}, "see [REDACTED] now"},
      {"percent-encoded", {"see KEYzq81-Hidden%2FOwn%2B", "Key%3D9x now"}, "see [REDACTED] now"},
      {"JSON-escaped in an escape", {R"(see KEYzq81-Hidden\u002)", R"(fOwn+Key=9x now)"}, "see [REDACTED] now"},
      {"JSON-escaped at its backslash", {R"(see KEYzq81-Hidden\)", R"(/Own+Key=9x now)"}, "see [REDACTED] now"},
      {"a zero-width space inside", {"see KEYzq81-Hid\u200B", "den/Own+Key=9x now"}, "see [REDACTED] now"},
      {"the stream ends inside it", {"see KEYzq81-Hid", "den/Own+Ke"}, "see [REDACTED]"},
      {"wrapped over two lines", {"see KEYzq81-Hidden/Own+\n", "Key=9x now"}, "see [REDACTED] now"},
  };
  const std::vector<std::string> parts = {"KEYzq81", "Hidden", "Own+Key", "Hidden%2F", "9x", "Hid\u200Bden"};
  for (const auto& c : cases) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (debug ? ", debug lines" : ""));
      std::vector<std::string> script;
      for (const auto& p : c.pieces) script.push_back(Event("assistant.delta", {{"delta", p}}));
      script.push_back(Event("run.end"));
      AgentService svc(script);
      testkit::Pairs env = {{"CORVANE_API_KEY", key}};
      if (debug) env.emplace_back("CORVANE_DEBUG", "true");
      auto r = RunChat(svc, {}, std::nullopt, env);
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      for (const auto& h : parts) EXPECT_FALSE(Has(r.out + r.err, h)) << h << "\n" << r.out;
      if (debug) {
        EXPECT_TRUE(Has(r.out, "[DEBUG] Event: assistant.delta | Payload: {\"delta\":\"see [REDACTED]")) << r.out;
      } else {
        EXPECT_TRUE(Has(r.out, c.shown)) << r.out;
      }
    }
  }
}

// A failed end's message is the service's text in the error line: shown as
// the service wrote it, but for credentials known by their shape.
TEST_F(ChatSession, AFailedEndsMessageIsShownAsServiceText) {
  const struct {
    const char* name;
    std::string message;
    std::vector<std::string> hidden;
  } cases[] = {
      {"name=value pairs", "password=EvPw-Hunter2 then token: EvTok-8899", {}},
      {"a quoted secret field", R"(echo {"api_key":"EvKey-4455"} back)", {}},
      {"a bearer credential", "sent Authorization: Bearer EvBr-7766 twice", {"EvBr-7766"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentService svc({Event("run.end", {{"status", "failed"}, {"message", c.message}})});
    auto r = RunChat(svc, {}, std::nullopt);
    EXPECT_NE(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.err.find("the chat ended with status failed: "), std::string::npos) << r.err;
    for (const auto& h : c.hidden) EXPECT_EQ(r.err.find(h), std::string::npos) << h << "\n" << r.err;
    if (c.hidden.empty()) {
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
  }
}

// The failed end's message in the error line, with debug lines and without:
// the run's own key in its spellings is masked; the program's words around
// it, and the service's named values, are shown as written.
TEST_F(ChatSession, AFailedEndsMessageHidesTheRunsKeyOnEveryPath) {
  const std::string key = "rk-7c6b5a49d3e2/Run+Key";
  const struct {
    const char* name;
    std::string message;
    std::vector<std::string> hidden;
  } cases[] = {
      {"the run's key", "sent " + key + " twice", {"7c6b5a49d3e2"}},
      {"the run's key JSON-escaped", R"(sent "rk-7c6b5a49d3e2\/Run+Key")", {"7c6b5a49d3e2"}},
      {"the run's key percent-encoded", "sent rk-7c6b5a49d3e2%2FRun%2BKey", {"7c6b5a49d3e2"}},
      {"the run's key in base64", "sent cmstN2M2YjVhNDlkM2UyL1J1bitLZXk= twice", {"cmstN2M2YjVhNDlk"}},
      {"the run's key as HTML", "sent rk-7c6b5a49d3e2&#47;Run&plus;Key", {"7c6b5a49d3e2"}},
  };
  for (const auto& c : cases) {
    for (bool debug : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (debug ? ", debug lines" : ""));
      AgentService svc({Event("run.end", {{"status", "failed"}, {"message", c.message}})});
      testkit::Pairs env = {{"CORVANE_API_KEY", key}};
      if (debug) env.emplace_back("CORVANE_DEBUG", "true");
      auto r = RunChat(svc, {}, std::nullopt, env);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_NE(r.err.find("chat streaming error: the chat ended with status failed: "), std::string::npos) << r.err;
      for (const auto& h : c.hidden) EXPECT_FALSE(Has(r.out + r.err, h)) << h << "\n" << r.err;
    }
  }
}

TEST_F(ChatSession, DebugLinesShowNoSecretOfAnEvent) {
  auto script = testkit::SecretEvents("test-key-123456");
  script.push_back(Event("run.end"));
  for (bool json_mode : {false, true}) {
    SCOPED_TRACE(json_mode);
    AgentService svc(script);
    std::vector<std::string> args = kCreate;
    if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = Env(svc, {{"CORVANE_DEBUG", "true"}});
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    for (const auto& secret : testkit::kSecretTexts) {
      EXPECT_FALSE(Has(r.out + r.err, secret)) << secret << "\n" << testkit::Describe(r);
    }
    EXPECT_FALSE(Has(r.out + r.err, "test-key-123456")) << testkit::Describe(r);
    if (json_mode) {
      EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      EXPECT_EQ(svc.Connections(), 0u);
      continue;
    }
    for (const auto& want : testkit::kMaskedTexts) {
      EXPECT_TRUE(Has(r.out, want)) << want << "\n" << r.out;
    }
  }
}

// A debug line starts on a line of its own, after the reply's open line.
TEST_F(ChatSession, ADebugLineFollowsTheOpenReplyOnItsOwnLine) {
  AgentService svc({Event("assistant.delta", {{"delta", "Half"}}), Event("run.end")});
  testkit::RunOptions o;
  o.env = Env(svc, {{"CORVANE_DEBUG", "true"}});
  auto r = testkit::RunInProcess(kCreate, o);
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_TRUE(Has(r.out, "Half\n[DEBUG] Event: run.end")) << r.out;
}

TEST_F(ChatSession, AnEventOfMoreThanAMebibyteIsReadWhole) {
  const std::string big(1100 * 1024, 'x');
  AgentService svc({Event("assistant.delta", {{"delta", "A"}}), Event("assistant.delta", {{"delta", big}}),
                    Event("assistant.delta", {{"delta", "B"}}), Tool("SuggestCodingSession", kPlanning2Input()),
                    Event("run.end")});
  auto r = RunChat(svc, {}, "3\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Has(r.out, "A" + big + "B[SuggestCodingSession]\n")) << r.out.size();
  EXPECT_TRUE(Has(r.out, "Coding Session Suggested")) << r.err;
  EXPECT_EQ(r.err.find("skipped"), std::string::npos) << r.err;
}

TEST_F(ChatSession, AnAgentsErrorIsShownAndAFailedEndFails) {
  const struct {
    const char* name;
    std::vector<std::string> script;
    bool terminal;
    int exit;
    std::string err;  // a line of standard error
    std::string out;  // the end of standard output
  } cases[] = {
      {"an error event, then an end without a status",
       {Event("assistant.delta", {{"delta", "Half"}}), Event("error", {{"message", "model overloaded"}}),
        Event("run.end")},
       false,
       0,
       "Agent error: model overloaded\n",
       "Half\n"},
      {"a run error, escaped on a terminal",
       {Event("run.error", {{"error", "boom\x1b[2J\xc2\x9b"}}), Event("run.end", {{"status", "completed"}})},
       true,
       0,
       "Agent error: boom\\x1b[2J\\u009b\n",
       "Streaming chat output...\n\n"},
      {"a failed end",
       {Event("assistant.delta", {{"delta", "Half"}}), Tool("SuggestCodingSession", kPlanning2Input()),
        Event("run.end", {{"status", "failed"}, {"message", "model overloaded"}})},
       false,
       1,
       "chat streaming error: the chat ended with status failed: model overloaded\n",
       "[SuggestCodingSession]\n"},
      {"an error end",
       {Event("session.end", {{"status", "error"}})},
       false,
       1,
       "chat streaming error: the chat ended with status error\n",
       "\n"},
      {"a cancelled end",
       {Event("run.end", {{"status", "cancelled"}})},
       false,
       1,
       "chat streaming error: the chat ended with status cancelled\n",
       "\n"},
      {"a canceled end, in capitals",
       {Event("run.end", {{"status", "Canceled"}})},
       false,
       1,
       "chat streaming error: the chat ended with status Canceled\n",
       "\n"},
      {"no end event at all", {Event("assistant.delta", {{"delta", "Half"}})}, false, 0, "", "Half\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentService svc(c.script);
    std::vector<std::string> args = kCreate;
    testkit::RunOptions o;
    o.env = Env(svc);
    o.stdin_text = "1\n";
    o.terminal = c.terminal;
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_TRUE(c.err.empty() || Has(r.err, c.err)) << testkit::Describe(r);
    EXPECT_TRUE(r.out.ends_with(c.out)) << testkit::Describe(r);
    EXPECT_TRUE(c.exit == 0 || !Has(r.out, "Session Suggested")) << r.out;
  }
}

TEST_F(ChatSession, AReplyOfAnotherKindIsRefusedAndOddEventsAreNotLost) {
  {
    AgentService svc({Event("assistant.delta", {{"delta", "answer"}}), Event("run.end")});
    svc.SetStreamType("application/json");
    auto r = RunChat(svc, {}, std::nullopt);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_TRUE(Has(r.err, R"(chat stream answered with content type "application/json", not an event stream)"))
        << r.err;
    EXPECT_FALSE(Has(r.out, "answer")) << r.out;
  }
  // An unreadable event is reported on standard error and the reply goes on;
  // a line that is no event is skipped without a word, in debug mode too.
  AgentService svc({Event("assistant.delta", {{"delta", "Hel"}}),
                    "data: {\"type\":\"assistant.delta\",\"payload\":{\"delta\":\"\xff\"}}\n\n", "data: [7]\n\n",
                    "data: not json\n\n", "data: {\"payload\":{\"delta\":\"IGNORED\"}}\n\n",
                    Event("assistant.delta", {{"delta", "lo"}}), Event("run.end")});
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug);
    auto r = RunChat(svc, {}, std::nullopt, debug ? testkit::Pairs{{"CORVANE_DEBUG", "true"}} : testkit::Pairs{});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_TRUE(Has(r.out, "Hel")) << r.out;
    EXPECT_TRUE(Has(r.out, "lo")) << r.out;
    EXPECT_TRUE(Has(r.err,
                    "an event of the chat stream could not be read: invalid JSON at offset 45: ill-formed "
                    "UTF-8 in a string\n"))
        << testkit::Describe(r);
    EXPECT_FALSE(Has(r.err, "json.exception")) << r.err;
    EXPECT_FALSE(Has(r.out, "could not be read")) << r.out;
    EXPECT_FALSE(Has(r.out + r.err, "\xff")) << "the bad bytes are not echoed";
    for (const char* never : {"[7]", "not json", "IGNORED", "Unknown"}) {
      EXPECT_FALSE(Has(r.out + r.err, never)) << never << "\n" << testkit::Describe(r);
    }
    EXPECT_EQ(Has(r.out, "[DEBUG] Event: assistant.delta | Payload: {\"delta\":\"lo\"}"), debug) << r.out;
  }
}

TEST_F(ChatSession, TheKeyStaysWithTheAgentServiceAcrossARedirect) {
  httpx::testing::LoopbackServer elsewhere;
  std::mutex mu;
  std::string auth = "<none>";
  elsewhere.server.Get("/s", [&](const httplib::Request& q, httplib::Response& r) {
    {
      std::lock_guard<std::mutex> l(mu);
      auth = q.get_header_value("Authorization");
    }
    r.set_content(Event("assistant.delta", {{"delta", "moved"}}) + Event("run.end"), "text/event-stream");
  });
  elsewhere.Start();
  AgentService svc({});
  svc.RedirectStream(elsewhere.URL("/s"));
  auto r = RunChat(svc, {}, std::nullopt);
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_TRUE(Has(r.out, "moved")) << r.out;
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(auth, "");
}

TEST_F(ChatSession, NoStreamUnlessTextModeAndTheChatIsActive) {
  const struct {
    const char* name;
    std::string status;
    bool json;
    std::string want;
  } cases[] = {
      {"finished chat", "success", false, "Next Steps"},
      {"JSON mode", "running", true, "\"id\": \"c1\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AgentService svc({Event("run.end")}, c.status);
    std::vector<std::string> args = kCreate;
    if (c.json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = Env(svc);
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_TRUE(Has(r.out, c.want)) << r.out;
    EXPECT_FALSE(Has(r.out, "Streaming chat output...")) << r.out;
    EXPECT_EQ(svc.Connections(), 0u);
  }
}

const json kPlanning1 = {{"title", "Split the cache"},
                         {"description", "Two layers"},
                         {"rationale", "hot path"},
                         {"prompt", "Split the cache in two"},
                         {"projectId", "p-agent"}};
const json kPlanning2 = {{"plan_title", "Retry policy"}, {"prompt", "Add retries"}};

json taskDoc() {
  json a = json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    a[k] = false;
  }
  return {{"id", "t1"},
          {"name", "Task t1"},
          {"taskType", "agent"},
          {"taskStatus", "todo"},
          {"agentStatus", "running"},
          {"status", "pending"},
          {"projectId", kProject},
          {"userId", "u1"},
          {"position", 1},
          {"createdAt", "2025-03-01T09:30:00"},
          {"updatedAt", "2025-03-01T09:30:00"},
          {"affordances", a}};
}

json planDoc() {
  return {{"id", "pl1"},
          {"userId", "u1"},
          {"projectId", kProject},
          {"planningPrompt", "p"},
          {"name", "Split plan"},
          {"status", "in_progress"},
          {"createdAt", "2025-03-01T09:30:00"},
          {"updatedAt", "2025-03-01T09:30:00"},
          {"affordances", testkit::PlanAffordances()}};
}

json taskBody(const std::string& project, const std::string& prompt, json extra = json::object()) {
  json b = {{"taskType", "agent"}, {"prompt", prompt},  {"projectId", project},
            {"size", 1},           {"autoStart", true}, {"forceStart", false}};
  b.update(extra);
  return b;
}

json planBody(const std::string& project, const std::string& name, const std::string& prompt,
              json extra = json::object()) {
  json b = {{"projectId", project}, {"name", name}, {"planningPrompt", prompt}, {"triggerPlanning", true}};
  b.update(extra);
  return b;
}

TEST_F(ChatSession, SuggestionsAreOfferedAndAnswered) {
  const std::string sixty = std::string(49, 'a') + "\xc3\xa9" + std::string(9, 'b');
  const struct {
    const char* name;
    std::vector<std::string> script;
    std::optional<std::string> input;
    testkit::Pairs env;
    std::vector<json> tasks, plans;
    std::vector<std::string> want;
  } cases[] = {
      {"two planning suggestions, plan then task; the stream ends without run.end",
       {Tool("SuggestPlanningSession", kPlanning1), Tool("suggest_planning_session", kPlanning2)},
       "1\n2\n",
       {{"CORVANE_MODEL_TYPE", "m-type"}},
       {taskBody(kProject, "Add retries", {{"modelType", "m-type"}})},
       {planBody("p-agent", "Split the cache", "Split the cache in two", {{"modelType", "m-type"}})},
       {"[SuggestPlanningSession]\n[suggest_planning_session]\n", "Planning Session Suggested (1/2)",
        "  Title:", "Split the cache", "Two layers\n\n**Rationale:** hot path\n",
        "  1. Start Planning - Create a plan to break this down into steps\n"
        "  2. Start Coding - Create a standalone task instead\n  3. Skip - Do nothing for now\n\n> ",
        "Planning Session Suggested (2/2)", "Plan created!", "View tasks: corvane task list --project p-agent",
        "Task created and started!", "View progress: corvane task get t1"}},
      {"one coding suggestion answered 1 is a task",
       {Tool("SuggestCodingSession", {{"task_title", "Fix it"}, {"rationale", "only why"}}), Event("run.end")},
       "1\n",
       {},
       {taskBody(kProject, "only why")},
       {},
       {"Coding Session Suggested\n",
        "  1. Start Coding - Create a standalone task to implement this\n"
        "  2. Start Planning - Create a plan to break this down into steps\n"}},
      {"coding answered 2 is a plan named by the prompt's first bytes",
       {Tool("suggest_coding_session", {{"prompt", sixty}})},
       "2\n",
       {},
       {},
       {planBody(kProject, std::string(49, 'a') + "...", sixty)},
       {"Plan created!"}},
      {"the words choose the kind",
       {Tool("SuggestCodingSession", kPlanning2), Tool("SuggestPlanningSession", kPlanning2)},
       " start planning \ncoding\n",
       {},
       {taskBody(kProject, "Add retries")},
       {planBody(kProject, "Retry policy", "Add retries")},
       {"Coding Session Suggested (1/2)", "Planning Session Suggested (2/2)"}},
      {"capitals, 3 and the end of input skip",
       {Tool("SuggestPlanningSession", kPlanning1), Tool("SuggestPlanningSession", kPlanning2),
        Tool("SuggestCodingSession", kPlanning2)},
       "Start Planning\n3\n",
       {},
       {},
       {},
       {"Skipped. You can create a task or plan later using:\n"
        "  corvane task create --project p-agent --prompt \"...\"\n"
        "  corvane plan create --project p-agent --prompt \"...\"\n",
        std::string("  corvane plan create --project ") + kProject + " --prompt \"...\""}},
      {"an input with only a project makes no suggestion",
       {Tool("SuggestCodingSession", {{"projectId", "p-agent"}, {"title", 7}})},
       "1\n",
       {},
       {},
       {},
       {"[SuggestCodingSession]\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    fake_.On("POST", kM + "/v1/tasks", Reply::Json(201, taskDoc()));
    fake_.On("POST", kM + "/v1/mirels", Reply::Json(201, planDoc()));
    fake_.On("GET", kM + "/v1/mirels/pl1", Reply::Json(200, planDoc()));
    AgentService svc(c.script);
    auto r = RunChat(svc, {}, c.input, c.env);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    for (const auto& w : c.want) EXPECT_TRUE(Has(r.out, w)) << w << "\n" << testkit::Describe(r);
    std::vector<json> tasks, plans;
    for (const auto& q : fake_.RequestsTo("POST", kM + "/v1/tasks")) tasks.push_back(json::parse(q.body));
    for (const auto& q : fake_.RequestsTo("POST", kM + "/v1/mirels")) plans.push_back(json::parse(q.body));
    EXPECT_EQ(tasks, c.tasks);
    EXPECT_EQ(plans, c.plans);
    if (c.want.size() == 1 && c.tasks.empty() && c.plans.empty()) {
      EXPECT_FALSE(Has(r.out, "Session Suggested")) << r.out;
    }
  }
}

TEST_F(ChatSession, AFailedCreationIsReportedAndTheNextSuggestionFollows) {
  fake_.On("POST", kM + "/v1/tasks", Reply::Json(500, {{"detail", "tasks down"}}));
  fake_.On("POST", kM + "/v1/mirels", Reply::Json(503, {{"detail", "plans down"}}));
  AgentService svc({Tool("SuggestCodingSession", kPlanning2), Tool("SuggestCodingSession", kPlanning1),
                    Tool("SuggestCodingSession", kPlanning1), Event("run.end")});
  auto r = RunChat(svc, {}, "1\n2\n\n");
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_TRUE(Has(r.err, "Failed to create task: 500 Internal Server Error: tasks down\n")) << r.err;
  EXPECT_TRUE(Has(r.err, "Failed to create plan: 503 Service Unavailable: plans down\n")) << r.err;
  EXPECT_TRUE(Has(r.out, "Coding Session Suggested (3/3)")) << r.out;
  EXPECT_TRUE(Has(r.out, "Skipped.")) << r.out;

  // Without interaction nothing is offered.
  AgentService quiet({Tool("SuggestCodingSession", kPlanning2), Event("run.end")});
  auto skip = RunChat(quiet, {"--skip-interaction"}, "1\n");
  EXPECT_EQ(skip.exit_code, 0) << testkit::Describe(skip);
  EXPECT_FALSE(Has(skip.out, "Session Suggested")) << skip.out;
}

TEST_F(ChatSession, InterruptEndsASilentStreamOrAnOpenQuestion) {
  TESTKIT_NEEDS_PTY();
  const struct {
    int sig;
    std::vector<std::string> script;
    const char* waitFor;
    const char* error;
  } cases[] = {
      {SIGINT, {Event("assistant.delta", {{"delta", "thinking"}}), kHold}, "thinking", "chat streaming error: "},
      {SIGTERM, {Event("assistant.delta", {{"delta", "thinking"}}), kHold}, "thinking", "chat streaming error: "},
      {SIGINT,
       {Tool("SuggestCodingSession", kPlanning2), Event("run.end")},
       "3. Skip - Do nothing for now\r\n\r\n> ",
       "context canceled"},
  };
  for (const auto& c : cases) {
    const int sig = c.sig;
    SCOPED_TRACE(c.waitFor);
    AgentService svc(c.script);
    testkit::PtyOptions po;
    po.env = Env(svc);
    auto pty = testkit::PtySession::Start(kCreate, po);
    ASSERT_TRUE(pty) << pty.error().Text();
    auto& s = **pty;
    ASSERT_TRUE(s.ExpectOutput(c.waitFor)) << s.Output();
    if (sig == SIGINT) {
      ASSERT_TRUE(s.Send("\x03"));
    } else {
      ASSERT_TRUE(s.Signal(SIGTERM));
    }
    // Far below the service's 30 seconds of silence.
    auto code = s.Wait(10s);
    ASSERT_TRUE(code) << code.error().Text();
    EXPECT_NE(*code, 0) << s.Output();
    EXPECT_LT(*code, 128) << "ended by the signal, not by the command: " << s.Output();
    EXPECT_FALSE(Has(s.Output(), "Skipped.")) << s.Output();
    // The error starts a line of its own, not the reply's or the question's.
    EXPECT_EQ(LastLine(s.Output()).rfind(c.error, 0), 0u) << s.Output();
  }
}

}  // namespace chat_session_test
