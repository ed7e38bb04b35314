// Replies that must not pass for success, and the raw push and pull-request
// operations, against one loopback deployment.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/changesets.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/versions.h"
#include "internal/corvane/wait.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace replies_test {

using namespace std::chrono_literals;
using nlohmann::json;

// The path starts with /tm, the prefix SetUp gives the Tamsel URL; tests put a method before it
// and an operation after it to form a reply key.
const std::string kCS = "/tm/api/code/projects/p1/changesets/cs1";

// A changeset as the service would send it. Only publishedBranchExists follows the argument;
// status stays "unpublished" either way, so a test that needs another status must change the
// record.
json changeset(bool published) {
  return {{"id", "cs1"},
          {"name", "Speed up"},
          {"projectId", "p1"},
          {"status", "unpublished"},
          {"createdAt", "2025-01-02T03:04:05Z"},
          {"updatedAt", "2025-01-02T03:04:05Z"},
          {"createdBy", "u1"},
          {"specIds", {"v1"}},
          {"publishedBranchExists", published}};
}

// One loopback server plays all three services. A test scripts answers with Serve under "METHOD
// path", calls a client and reads the request bodies back with Sent. Each test gets a fresh
// fixture, so no replies or requests carry over.
class Replies : public ::testing::Test {
 protected:
  void SetUp() override {
    // A handler that does nothing leaves the 4xx and 5xx bodies as they were scripted, which the
    // error checks depend on.
    srv_.server.set_error_handler([](const httplib::Request&, httplib::Response&) {});
    auto handle = [this](const httplib::Request& q, httplib::Response& r) {
      // Requests arrive on the server's threads while the test runs on its own, so replies_ and
      // sent_ are touched only under this lock.
      std::lock_guard<std::mutex> l(mu_);
      const std::string key = q.method + " " + q.path;
      // Recorded before the look-up, so a request without a scripted reply is kept as well.
      sent_[key].push_back(q.body);
      auto it = replies_.find(key);
      // An unscripted path answers 404, so a client that calls the wrong address fails its test
      // instead of getting some default success.
      if (it == replies_.end()) {
        r.status = 404;
        r.set_content(R"({"detail":"Not Found"})", "application/json");
        return;
      }
      r.status = it->second.first;
      // An empty scripted body sets no content at all, which gives the truly empty reply that the
      // first test needs.
      if (!it->second.second.empty()) r.set_content(it->second.second, "application/json");
    };
    srv_.server.Get(R"(/.*)", handle);
    srv_.server.Post(R"(/.*)", handle);
    srv_.Start();
    auto cfg = std::make_shared<config::Config>();
    // The three base URLs differ only in their prefix, and that prefix is what keeps the services
    // apart in the reply keys.
    cfg->TamselURL = srv_.URL("/tm");
    cfg->MirelURL = srv_.URL("/mi");
    cfg->NimbrelURL = srv_.URL("/nb");
    cfg->APIKey = "k-1";
    cfg->Timeout = 10s;
    auto f = NewClientFactory(cfg);
    auto conn = f.TamselConnection();
    // The services need a connection, which exists only once the server's URLs are known; hence
    // the optionals, filled here.
    versions_.emplace(conn);
    changesets_.emplace(conn);
    mirel_ = f.Mirel();
    nimbrel_ = f.Maintain();
  }

  // A reply answers every matching request until it is replaced, so one call can cover several
  // operations.
  void Serve(const std::string& key, int status, std::string body) {
    std::lock_guard<std::mutex> l(mu_);
    replies_[key] = {status, std::move(body)};
  }
  // Hands over the bodies and clears them, so at(0) after each call is that call's own request. If
  // none was sent, at(0) throws and the test fails.
  std::vector<std::string> Sent(const std::string& key) {
    std::lock_guard<std::mutex> l(mu_);
    return std::exchange(sent_[key], {});
  }

  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  std::map<std::string, std::vector<std::string>> sent_;
  std::optional<VersionService> versions_;
  std::optional<ChangesetService> changesets_;
  std::shared_ptr<MirelClient> mirel_;
  std::shared_ptr<NimbrelClient> nimbrel_;
  core::Context ctx_ = core::Context::Background();
};

// Drops the value and keeps only success or the error, so calls with different result types fit
// one table.
template <class R>
core::Status St(const R& r) {
  if (!r) return core::Fail(r.error());
  return core::Ok();
}

TEST_F(Replies, AnEmptyOrNullBodyIsNoRecord) {
  // Seven operations, each tried with two bodies, make 14 calls. The two pull request forms order
  // their fields differently: the plain one has the head third, the raw one has the base third and
  // the head fourth.
  const struct {
    const char* name;
    std::string key;
    std::function<core::Status()> call;
  } cases[] = {
      {"global prompts", "GET /tm/api/code/ai/globalprompts",
       [&] { return St(versions_->ListGlobalPrompts(ctx_, "scoring")); }},
      {"validation results", "POST /tm/api/code/versions/validation/list",
       [&] { return St(versions_->GetValidationResults(ctx_, GetValidationResultsRequest{{"v1"}})); }},
      {"spec scores", "POST /tm/api/code/versions/scores/list",
       [&] { return St(versions_->GetSpecScores(ctx_, {{"v1"}, {}, {}})); }},
      {"task logs", "GET /mi/v1/tasks/t1/messages", [&] { return St(mirel_->GetTaskMessages(ctx_, "t1")); }},
      {"pull request", "POST " + kCS + "/create-git-provider-pr",
       [&] { return St(changesets_->CreatePullRequest(ctx_, "p1", "cs1", {"T", "B", "h", "", "", false})); }},
      {"raw pull request", "POST " + kCS + "/create-git-provider-pr",
       [&] { return St(changesets_->CreatePullRequestRaw(ctx_, "p1", "cs1", {"T", "B", "main", "h", "", false})); }},
      {"raw push", "POST " + kCS + "/push-to-git-provider",
       [&] { return St(changesets_->PushChangesetToGitRaw(ctx_, "p1", "cs1", {"b", "sha", "", ""})); }},
  };
  // The changeset itself reads well, so a failure below can come only from the reply under test.
  Serve("GET " + kCS, 200, changeset(true).dump());
  for (const auto& c : cases) {
    for (const char* body : {"", "null"}) {
      SCOPED_TRACE(std::string(c.name) + " <" + body + ">");
      Serve(c.key, 200, body);
      auto st = c.call();
      ASSERT_FALSE(st);
      EXPECT_NE(st.error().Text().find("empty reply from the service"), std::string::npos) << st.error().Text();
      // The HTTP exchange was a 200, so the error must not look like one with an API status; 0
      // stands for none.
      EXPECT_EQ(APIStatusCode(st.error()), 0);
    }
  }
}

TEST_F(Replies, AFailedPullRequestIsAFailure) {
  Serve("GET " + kCS, 200, changeset(true).dump());
  const std::string pr = "POST " + kCS + "/create-git-provider-pr";
  // All four replies come with HTTP 200; the verdict is in the status text alone. "created" and
  // "success" both pass, and the service's message is appended to the error only when there is
  // one.
  const struct {
    std::string reply;
    std::string error;  // empty: success
  } cases[] = {
      {R"({"status":"created","pullRequestUrl":"https://git/pr/1"})", ""},
      {R"({"status":"success","pullRequestUrl":"https://git/pr/1"})", ""},
      {R"({"status":"failed","pullRequestUrl":"","message":"branch protected"})",
       R"(the pull request was not created (status "failed"): branch protected)"},
      {R"({"status":"cancelled","pullRequestUrl":""})", R"(the pull request was not created (status "cancelled"))"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Serve(pr, 200, c.reply);
    auto cs = changesets_->CreatePullRequest(ctx_, "p1", "cs1", {"T", "B", "h", "", "", false});
    auto raw = changesets_->CreatePullRequestRaw(ctx_, "p1", "cs1", {"T", "B", "main", "h", "", false});
    if (c.error.empty()) {
      ASSERT_TRUE(cs) << cs.error().Text();
      ASSERT_TRUE(raw) << raw.error().Text();
      EXPECT_EQ(raw->PRUrl, "https://git/pr/1");
      continue;
    }
    ASSERT_FALSE(cs);
    EXPECT_EQ(cs.error().Text(), c.error);
    ASSERT_FALSE(raw);
    // The raw form reports the same refusal with its own words in front.
    EXPECT_EQ(raw.error().Text(), "failed to create PR: " + c.error);
  }
}

TEST_F(Replies, RawPushAndPullRequestBodiesAndRecords) {
  const std::string push = "POST " + kCS + "/push-to-git-provider";
  Serve(push, 200, R"({"status":"success","branch":"b","mergeConflict":false,"mergeConflictFiles":[],"message":"ok"})");
  auto p = changesets_->PushChangesetToGitRaw(ctx_, "p1", "cs1", {"feature", "abc", "", "gitlab"});
  ASSERT_TRUE(p) << p.error().Text();
  // The branch and merge conflict members of the reply do not appear in the printed record.
  EXPECT_EQ(ToJSON(*p).dump(), R"({"status":"success","message":"ok"})");
  // The empty commit message is left out of the request, not sent as "". Comparing parsed JSON
  // ignores key order.
  EXPECT_EQ(json::parse(Sent(push).at(0)),
            json({{"branchName", "feature"}, {"versionSha", "abc"}, {"provider", "gitlab"}}));
  Serve(push, 200, R"({"status":"failed","branch":"b","mergeConflict":false,"mergeConflictFiles":[],"message":null})");
  p = changesets_->PushChangesetToGitRaw(ctx_, "p1", "cs1", {"feature", "abc", "msg", ""});
  // Unlike the pull request calls, a raw push with status "failed" is still a result, so its
  // caller has to look at the status.
  ASSERT_TRUE(p) << "the raw push reports the service's verdict as it is";
  // A null message is treated like a missing one and leaves no key.
  EXPECT_EQ(ToJSON(*p).dump(), R"({"status":"failed"})");
  // An empty provider goes out as "github".
  EXPECT_EQ(json::parse(Sent(push).at(0))["provider"], "github");
  Serve(push, 409, R"({"detail":"busy"})");
  p = changesets_->PushChangesetToGitRaw(ctx_, "p1", "cs1", {"feature", "abc", "", ""});
  ASSERT_FALSE(p);
  // The status code must survive the wrapping in "failed to push to git: ".
  EXPECT_EQ(APIStatusCode(p.error()), 409);
  EXPECT_TRUE(p.error().Text().starts_with("failed to push to git: ")) << p.error().Text();

  const std::string pr = "POST " + kCS + "/create-git-provider-pr";
  Serve(pr, 200, R"({"status":"created","pullRequestUrl":"https://git/pr/2"})");
  auto r = changesets_->CreatePullRequestRaw(ctx_, "p1", "cs1", {"T", "", "main", "feature", "bitbucket", true});
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(ToJSON(*r).dump(), R"({"prUrl":"https://git/pr/2","status":"created"})");
  // The empty body is sent as "", and the request's last field, true here, has no key in what is
  // sent.
  EXPECT_EQ(json::parse(Sent(pr).at(0)),
            json({{"title", "T"}, {"body", ""}, {"head", "feature"}, {"base", "main"}, {"provider", "bitbucket"}}));
  // The printed form does differ from the sent one: here the empty body is dropped. Comparing the
  // dumped text also fixes the key order.
  EXPECT_EQ(ToJSON(CreatePRRequest{"T", "", "main", "feature", "github", false}).dump(),
            R"({"title":"T","base":"main","head":"feature","provider":"github"})");
  EXPECT_EQ(ToJSON(PushToGitRequest{"b", "s", "m", "github"}).dump(),
            R"({"branchName":"b","versionSha":"s","commitMessage":"m","provider":"github"})");
}

TEST_F(Replies, TheWaitForAPublishedChangesetHandsBackTheLastRead) {
  Serve("GET " + kCS, 200, changeset(false).dump());
  std::optional<Changeset> last;
  // With a timeout of zero the changeset is still read once before the wait gives up, and that
  // read is what lands in last.
  auto r = changesets_->AwaitChangesetPublished(ctx_, "p1", "cs1", 0s, &last);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(ErrWaitTimeout())) << r.error().Text();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->ID, "cs1");
  EXPECT_FALSE(last->PublishedBranchExists);

  Serve("GET " + kCS, 503, R"({"detail":"down"})");
  // Filled beforehand, so the check below proves that the call empties it and did not merely leave
  // it alone.
  last = Changeset{};
  r = changesets_->AwaitChangesetPublished(ctx_, "p1", "cs1", 0s, &last);
  ASSERT_FALSE(r);
  // A failed read surfaces with its own status and not as a timeout.
  EXPECT_EQ(APIStatusCode(r.error()), 503);
  EXPECT_FALSE(last) << "a failed read leaves nothing read";
}

TEST_F(Replies, ImportingDefaultRulesWithoutAChoiceAsksForAll) {
  const std::string key = "POST /nb/v1/projects/p1/rules/import-defaults";
  Serve(key, 200, R"({"created":[],"skipped":[]})");
  ASSERT_TRUE(nimbrel_->ImportDefaultRules(ctx_, "p1", {}));
  // No choice must be sent as null; an empty array would be a different request, one that names no
  // rules.
  EXPECT_EQ(json::parse(Sent(key).at(0)), json::parse(R"({"defaultRuleIds":null})"));
  ASSERT_TRUE(nimbrel_->ImportDefaultRules(ctx_, "p1", {"r2", "r1"}));
  // The chosen ids go out in the caller's order, not sorted.
  EXPECT_EQ(json::parse(Sent(key).at(0)), json::parse(R"({"defaultRuleIds":["r2","r1"]})"));
}

}  // namespace replies_test
}  // namespace corvane
