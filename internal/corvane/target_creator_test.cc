// Target-creator runs against a loopback agent service: the request that
// starts one, the result read from the run and its messages, the wait, and
// the parsing of the agent's target list.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <string>
#include <vector>

#include "internal/corvane/agents.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/shown_error_test.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace target_creator_test {

using namespace std::chrono_literals;
using nlohmann::json;

// The service's answer about run r1. Only the status varies between tests; the other fields give
// the client a complete record to read.
json run(const std::string& status) {
  return {{"id", "r1"},
          {"projectId", "p1"},
          {"agentType", "target_creator"},
          {"status", status},
          {"inputData", json::object()},
          {"createdAt", "2025-03-01T09:30:00Z"},
          {"updatedAt", "2025-03-01T09:30:00Z"},
          {"chatId", "r1"}};
}

// Builds the one kind of event that GetTargetCreatorResult takes targets from: a "tool.end" of the
// tool "ShowTargets".
json showTargets(const std::string& value) {
  return {{"eventId", "e"},
          {"type", "tool.end"},
          {"agentRunId", "r1"},
          {"payload", {{"name", "ShowTargets"}, {"output", {{"value", value}}}}}};
}

// A client wired to a loopback server whose answers each test sets through the helpers. Handlers
// run on the server's threads, so the answers, the recorded request and the counter are touched
// only under `mu_`.
class TargetCreator : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = srv_.server;
    s.Post("/rv/api/v1/agents/runs", [this](const httplib::Request& q, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      // Target, content type, authorization and body are kept as one text, so a single comparison
      // covers the whole request.
      sent_ = q.target + " " + q.get_header_value("Content-Type") + " " + q.get_header_value("Authorization") + "\n" +
              q.body;
      r.status = create_status_;
      if (!create_body_.empty()) r.set_content(create_body_, "application/json");
    });
    s.Get("/rv/api/v1/agents/runs/r1", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      ++checks_;
      // The counter was just raised, so check 1 reads entry 0. Past the end the last status
      // repeats: with two entries, check 3 gives min(3, 2) - 1 = 1. The list must hold at least
      // one status.
      const std::string& st = statuses_[std::min(checks_, statuses_.size()) - 1];
      r.set_content(run(st).dump(), "application/json");
      // The callback runs while `mu_` is held. It must not call helpers such as Checks(), which
      // take the same non-recursive lock.
      if (on_check_) on_check_(checks_);
    });
    s.Get("/rv/api/v1/agents/runs/r1/messages", [this](const httplib::Request&, httplib::Response& r) {
      std::lock_guard<std::mutex> l(mu_);
      r.set_content(json{{"docs", messages_}}.dump(), "application/json");
    });
    srv_.Start();
    ClientConfig cfg;
    cfg.BaseURL = srv_.URL("/rv");
    cfg.Timeout = 10s;
    cfg.APIKey = "k-1";
    client_ = NewRavelinClient(cfg);
  }

  // A wait its context ended may leave a request in a handler; the server
  // stops before the state its handlers read goes.
  void TearDown() override { srv_.Stop(); }

  void Reply(int status, std::string body) {
    std::lock_guard<std::mutex> l(mu_);
    create_status_ = status;
    create_body_ = std::move(body);
  }
  // Leaving out the messages gives a run without any. The counter starts again from zero, so each
  // case can compare its own number of checks.
  void Statuses(std::vector<std::string> s, json messages = json::array()) {
    std::lock_guard<std::mutex> l(mu_);
    statuses_ = std::move(s);
    messages_ = std::move(messages);
    checks_ = 0;
  }
  std::string Sent() {
    std::lock_guard<std::mutex> l(mu_);
    return sent_;
  }
  size_t Checks() {
    std::lock_guard<std::mutex> l(mu_);
    return checks_;
  }
  // Called with the number of checks so far, after each.
  void OnCheck(std::function<void(size_t)> f) {
    std::lock_guard<std::mutex> l(mu_);
    on_check_ = std::move(f);
  }

  // Members are destroyed in reverse order, so the server, declared first, would go last. That is
  // why TearDown stops it by hand.
  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  int create_status_ = 201;
  std::string create_body_, sent_;
  std::vector<std::string> statuses_{"running"};
  json messages_ = json::array();
  size_t checks_ = 0;
  std::function<void(size_t)> on_check_;
  std::shared_ptr<RavelinClient> client_;
  core::Context ctx_ = core::Context::Background();
};

TEST_F(TargetCreator, CreateSendsTheInputInOrderAndReadsTheRun) {
  // The first case has no model type and an empty provider id, and neither key may appear in its
  // body. The second case sets both.
  const struct {
    CreateTargetCreatorRequest req;
    std::string body;
  } bodies[] = {
      {{"p1", "find hot spots", std::nullopt, std::string()},
       R"({"projectId":"p1","inputData":{"task_type":"target_creator","version":1,"project_id":"p1",)"
       R"("initial_message":"find hot spots"}})"},
      {{"p1", "go", "m-type", "prov-1"},
       R"({"projectId":"p1","inputData":{"task_type":"target_creator","version":1,"project_id":"p1",)"
       R"("initial_message":"go","model_type":"m-type","model_provider_id":"prov-1"}})"},
  };
  // The reply has an unknown key and lacks updatedAt. The first is ignored and the second leaves
  // an empty text. The creation time has no zone, which does no harm because it is copied without
  // being parsed.
  Reply(201, R"({"id":"r1","status":"pending","projectId":"p1","createdAt":"2025-03-01T09:30:00.5","other":[1]})");
  for (const auto& c : bodies) {
    auto r = client_->CreateTargetCreatorRun(ctx_, c.req);
    ASSERT_TRUE(r) << r.error().Text();
    // The "/rv" in front comes from the base URL, which shows that the client appends its path to
    // it instead of replacing it.
    EXPECT_EQ(Sent(), "/rv/api/v1/agents/runs?autoStart=true application/json Bearer k-1\n" + c.body);
    EXPECT_EQ(r->ID, "r1");
    EXPECT_EQ(r->Status, "pending");
    EXPECT_EQ(r->ProjectID, "p1");
    EXPECT_EQ(r->CreatedAt, "2025-03-01T09:30:00.5") << "kept as sent";
    EXPECT_EQ(r->UpdatedAt, "");
  }

  // These replies cover the order of the checks: first the status, then an empty or null body,
  // then the JSON itself, then its shape and the kind of each field.
  const struct {
    int status;
    std::string body;
    std::string error;  // empty: success
  } replies[] = {
      {200, R"({"id":"r2","status":"running"})", ""},
      {202, R"({"id":"r2"})", R"(failed to create target_creator run: status 202, body: {"id":"r2"})"},
      {500, R"({"detail":"boom"})", R"(failed to create target_creator run: status 500, body: {"detail":"boom"})"},
      {201, "", "empty reply from the service"},
      {201, "null", "empty reply from the service"},
      {200, "[1]", "failed to decode response: want an object"},
      {200, R"({"id":7})", "failed to decode response: id is not a text"},
      {200, "{", "failed to decode response: "},
  };
  for (const auto& c : replies) {
    SCOPED_TRACE(c.body);
    Reply(c.status, c.body);
    auto r = client_->CreateTargetCreatorRun(ctx_, {"p1", "m", std::nullopt, std::nullopt});
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error().Text();
      EXPECT_EQ(r->ID, "r2");
      continue;
    }
    ASSERT_FALSE(r);
    // Only the beginning is compared, because for the broken body "{" the parser adds words of its
    // own after the prefix.
    EXPECT_TRUE(r.error().Text().starts_with(c.error)) << r.error().Text();
    // A refused status stays in the error, so the exit status follows it;
    // the body is said once, in the error's own words.
    if (c.status != 200 && c.status != 201) {
      EXPECT_EQ(APIStatusCode(r.error()), c.status);
      EXPECT_EQ(r.error().Text(), c.error);
      EXPECT_EQ(ShownError(r.error()), c.error);
    } else {
      // Failures after an accepted status carry no service status, so the code reads 0 although
      // the server answered 200 or 201.
      EXPECT_EQ(APIStatusCode(r.error()), 0);
    }
  }
}

TEST_F(TargetCreator, ResultFollowsTheRunStatus) {
  // Of these five events two should count. The first sets a.go, the fourth replaces it with
  // src/app.py, and the empty last one changes nothing. The events with no.py have the wrong type
  // or the wrong tool, so that file must not show up.
  const json messages = {
      showTargets("1. a.go (x)"),
      {{"eventId", "e"},
       {"type", "tool.start"},
       {"payload", {{"name", "ShowTargets"}, {"output", {{"value", "1. no.py (x)"}}}}}},
      {{"eventId", "e"},
       {"type", "tool.end"},
       {"payload", {{"name", "Other"}, {"output", {{"value", "1. no.py (x)"}}}}}},
      showTargets("2. src/app.py (hot)\nDescription: slow"),
      showTargets(""),
  };
  const struct {
    std::string status;
    std::vector<std::string> files;
    std::string error;
  } cases[] = {
      {"success", {"src/app.py|python|slow"}, ""},
      {"failed", {}, "Agent run failed"},
      {"running", {}, ""},
      {"pending", {}, ""},
      {"cancelled", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // The same messages are on offer for every status, so the empty lists in the other cases show
    // that targets are taken from successful runs alone.
    Statuses({c.status}, messages);
    auto r = client_->GetTargetCreatorResult(ctx_, "r1");
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->RunID, "r1");
    EXPECT_EQ(r->Status, c.status);
    EXPECT_EQ(r->Error, c.error);
    std::vector<std::string> got;
    for (const auto& f : r->Constructs) got.push_back(f.File + "|" + f.Language + "|" + f.Reason);
    EXPECT_EQ(got, c.files);
  }

  // An unknown status already fails while the run is being read, so it comes back as an error and
  // not as a result with an odd status.
  Statuses({"exploded"});
  auto bad = client_->GetTargetCreatorResult(ctx_, "r1");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("failed to get agent run: ")) << bad.error().Text();
}

TEST_F(TargetCreator, WaitEndsOnAFinalStatusOrTheContext) {
  // Each case lists the statuses in the order they are served and ends with a final one. The
  // expected count equals the length of the list, so the wait may neither stop early nor check
  // once more after the end.
  const struct {
    std::vector<std::string> statuses;
    std::string status;
    size_t checks;
  } cases[] = {
      {{"pending", "cancelled"}, "cancelled", 2},
      {{"running", "running", "success"}, "success", 3},
      {{"failed"}, "failed", 1},
  };
  for (const auto& c : cases) {
    Statuses(c.statuses);
    auto r = client_->WaitForTargetCreatorResult(ctx_, "r1", 5ms);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->Status, c.status);
    // No messages were set, so even the successful run ends with an empty list, which is not an
    // error.
    EXPECT_TRUE(r->Constructs.empty());
    EXPECT_EQ(Checks(), c.checks);
  }

  Statuses({"exploded"});
  // An error while checking ends the wait at once; it is not retried on the next tick.
  EXPECT_FALSE(client_->WaitForTargetCreatorResult(ctx_, "r1", 5ms));

  // A run that never ends: only the caller's context stops the wait. It is
  // cancelled at the third check, however long the checks take.
  Statuses({"running"});
  auto [ctx, cancel] = core::Context::WithCancel(ctx_);
  // The callback holds its own copy of `cancel` and is called from the server's thread, inside the
  // handler of the third check. Whether the client notices during that request or in the sleep
  // after it, no fourth check follows.
  OnCheck([cancel = cancel](size_t n) {
    if (n == 3) cancel();
  });
  auto stopped = client_->WaitForTargetCreatorResult(ctx, "r1", 5ms);
  // Setting the callback takes the same lock as the handlers, so this also waits for a check that
  // is still being handled.
  OnCheck(nullptr);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(ctx.Done());
  EXPECT_EQ(Checks(), 3u);

  // A zero interval is refused before any request; without that the loop would poll with no pause.
  EXPECT_FALSE(client_->WaitForTargetCreatorResult(ctx_, "r1", 0ms));
}

TEST(ShowTargetsOutput, Parsing) {
  // Each row is one agent output and the targets expected from it. A trailing bar, as in
  // "lib/x.ts|javascript|", stands for an empty reason. The line "2. b.go" has no note, so it
  // opens no target and joins the rationale of the one before.
  const struct {
    std::string name;
    std::vector<std::string> lines;
    std::vector<std::string> want;  // file|language|reason
  } cases[] = {
      {"two targets",
       {"1. src/app.py (hot loop)", "Description: slow parser", "Rationale: quadratic", "scan of every token",
        "Current optimization: none", "2. lib/x.ts (io)"},
       {"src/app.py|python|slow parser | quadratic scan of every token", "lib/x.ts|javascript|"}},
      {"a description after a rationale replaces the reason",
       {"1. a.go (x)", "Description: one", "Rationale: two", "Description: three", "ignored now"},
       {"a.go|go|three"}},
      {"an empty rationale then more", {"  1. M.java (x)  ", "Rationale:", "more"}, {"M.java|java| more"}},
      {"lines before the first target are ignored",
       {"Description: early", "Rationale: early", "noise", "1. b.js (y)"},
       {"b.js|javascript|"}},
      {"a numbered line without a note opens nothing",
       {"1. a.go (x)", "Rationale: r", "2. b.go", "3. c.rs (z)", "Description:  d  "},
       {"a.go|go|r 2. b.go", "c.rs||d"}},
      {"endings compare exactly",
       {"1. A.PY (x)", "2. dir.py/file (x)", "3. .ts (x)"},
       {"A.PY||", "dir.py/file||", ".ts|javascript|"}},
      {"prefixes are case-sensitive",
       {"1. a.go (x)", "description: no", "rationale: no", "Rationale: yes", "current optimization: kept"},
       {"a.go|go|yes current optimization: kept"}},
      {"nothing", {""}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    // Every line gets a line break, so the parser also meets the empty piece behind the last one.
    // The row "nothing" becomes a single line break.
    for (const auto& l : c.lines) text += l + "\n";
    std::vector<std::string> got;
    for (const auto& f : parseShowTargetsOutput(text)) got.push_back(f.File + "|" + f.Language + "|" + f.Reason);
    EXPECT_EQ(got, c.want);
  }
}

}  // namespace target_creator_test
}  // namespace corvane
