// The code-review facade against the loopback deployment: what goes out, how
// the replies become records, and the job lookup across pages.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

#include "internal/corvane/errors.h"
#include "internal/corvane/maintain.h"
#include "tests/testkit/shared_fake.h"

namespace corvane {
namespace maintain_test {

using namespace std::chrono_literals;

using testkit::Sent;

// Gives each test its own facade, built on a configuration whose service URL points at the fake
// server. Tests set replies with Serve, call through m(), then read the requests that went out
// with TakeSent.
class MaintainFacade : public testkit::SharedFakeTest {
 protected:
  MaintainFacade() : SharedFakeTest("/nb") {}

  void SetUp() override {
    SharedFakeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before fake_ is used.
    if (HasFatalFailure()) return;
    auto cfg = std::make_shared<config::Config>();
    cfg->NimbrelURL = fake_.URL(root());
    cfg->Timeout = 5s;
    svc_ = NewServices(cfg);
    // m() dereferences this pointer without a check of its own; a fatal failure here keeps the
    // test body from running.
    ASSERT_TRUE(svc_->MaintainPtr());
  }

  MaintainService& m() { return *svc_->MaintainPtr(); }

  std::shared_ptr<Services> svc_;
  core::Context ctx_ = core::Context::Background();
};

// One reply mixes the ways a field can be unset: empty texts, nulls, a line number of 0 and the
// year 1 time. createdAt has both a fraction and an offset, so its conversion shows in the output.
constexpr const char* kIssue =
    R"({"id":"i1","displayId":"ISS-1","ruleId":"r","scanId":"s","name":"N","severity":"high","sizeOfFix":"",)"
    R"("complexityOfFix":"small","confidence":0.85,"filePath":"a.c","lineStart":3,"lineEnd":0,"commitSha":"",)"
    R"("description":"","status":"open","validity":"not_set","fixStatus":"","syncStatus":"",)"
    R"("createdAt":"2025-03-04T05:06:07.123+02:00","updatedAt":"0001-01-01T00:00:00Z",)"
    R"("prStatus":null,"prUrl":null,"changesetId":"cs","fixChatId":null})";
// modelId and targetIssueCount are null, and ruleIds is absent; a scan must still decode from it.
constexpr const char* kScan =
    R"({"id":"s1","projectId":"p","chatId":"c","status":"done","createdAt":"2025-01-01T00:00:00Z",)"
    R"("updatedAt":"2025-01-01T00:00:00Z","modelId":null,"targetIssueCount":null})";
constexpr const char* kSync =
    R"({"id":"y1","projectId":"p","agentRunId":"a","status":"queued","createdAt":"2025-01-01T00:00:00Z",)"
    R"("updatedAt":"2025-01-01T00:00:00Z"})";
// isDraft sits inside metadata here but at the top level of the printed rule, so decoding has to
// lift it out.
constexpr const char* kRule =
    R"({"id":"r1","name":"R","description":"d","category":"c","scanDescription":"","codeDescription":"",)"
    R"("reviewDescription":"","markdown":"","metadata":{"isNew":true,"isDraft":true},"chatId":null,)"
    R"("createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})";

// Pastes docs between the brackets as it is: several records must come already joined by commas,
// and an empty text gives an empty list. totalDocs is 9 and hasPrevPage false on every page,
// whatever the other arguments say.
std::string page(const std::string& docs, int p, int total, bool next) {
  return R"({"docs":[)" + docs + R"(],"page":)" + std::to_string(p) + R"(,"totalPages":)" + std::to_string(total) +
         R"(,"totalDocs":9,"hasNextPage":)" + (next ? "true" : "false") + R"(,"hasPrevPage":false})";
}

// Runs each call against a canned reply and compares the one request it sent. The replies only
// have to decode, since the cases look at nothing but success and what went out.
TEST_F(MaintainFacade, RequestsCarryOnlyWhatIsSet) {
  Serve("/v1/projects/p/issues", 200, page("", 1, 1, false));
  Serve("/v1/issues/i1", 200, kIssue);
  Serve("/v1/issues/fix", 200, R"({"issues":[]})");
  Serve("/v1/projects/p/issue-scans", 200, kScan);
  Serve("/v1/projects/p/issue-syncs", 200, kSync);
  Serve("/v1/projects/p/rules/r1", 200, kRule);
  // Two rules created and three skipped, so that the count checked at the end can't be confused
  // with the one id asked for or with the skipped ones.
  Serve("/v1/projects/p/rules/import-defaults", 200,
        std::string(R"({"created":[)") + kRule + "," + kRule + R"(],"skipped":["a","b","c"]})");
  struct Case {
    const char* name;
    std::function<core::Status()> call;
    Sent want;
  };
  // The calls return results of different types; reducing each to a bare status lets them share
  // one table.
  auto st = [](auto r) { return r ? core::Ok() : core::Fail(r.error()); };
  ListMaintainIssuesParams high;
  high.Severity = "high";
  high.PerPage = 50;
  // A page of -1 and a page size of 0 both count as unset, so the request must fall back to
  // page=1&perPage=10, as with no parameters at all.
  ListMaintainIssuesParams unset;
  unset.Page = -1;
  unset.PerPage = 0;
  CreateMaintainScan scan;
  scan.RuleIDs = {"r1"};
  // Zero must keep the target count out of the body, leaving ruleIds as its only key.
  scan.TargetIssueCount = 0;
  // An empty body in the wanted request means the body is not compared. Unset properties of an
  // update vanish, down to a bare {}, but an empty rule name is still sent, because there the name
  // is the whole point of the call.
  const std::vector<Case> cases = {
      {"list defaults",
       [&] { return st(m().ListIssues(ctx_, "p", {})); },
       {"GET", "/v1/projects/p/issues?page=1&perPage=10", ""}},
      {"list filtered",
       [&] { return st(m().ListIssues(ctx_, "p", high)); },
       {"GET", "/v1/projects/p/issues?page=1&perPage=50&severity=high", ""}},
      {"list unset paging",
       [&] { return st(m().ListIssues(ctx_, "p", unset)); },
       {"GET", "/v1/projects/p/issues?page=1&perPage=10", ""}},
      {"update status only",
       [&] { return st(m().UpdateIssue(ctx_, "i1", {"closed", ""})); },
       {"PATCH", "/v1/issues/i1", R"({"status":"closed"})"}},
      {"update nothing", [&] { return st(m().UpdateIssue(ctx_, "i1", {})); }, {"PATCH", "/v1/issues/i1", "{}"}},
      {"fix without model",
       [&] { return st(m().FixIssues(ctx_, {"i1", "i2"}, "")); },
       {"POST", "/v1/issues/fix", R"({"issueIds":["i1","i2"]})"}},
      {"scan without count",
       [&] { return st(m().CreateScan(ctx_, "p", scan)); },
       {"POST", "/v1/projects/p/issue-scans", R"({"ruleIds":["r1"]})"}},
      {"sync all", [&] { return st(m().SyncIssues(ctx_, "p", {})); }, {"POST", "/v1/projects/p/issue-syncs", "{}"}},
      {"rename to empty",
       [&] { return st(m().UpdateRuleName(ctx_, "p", "r1", "")); },
       {"PATCH", "/v1/projects/p/rules/r1", R"({"name":""})"}},
      {"import",
       [&] { return st(m().ImportDefaultRules(ctx_, "p", {"a"})); },
       {"POST", "/v1/projects/p/rules/import-defaults", R"({"defaultRuleIds":["a"]})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops whatever was recorded before, so the count of one below covers this call alone.
    TakeSent();
    auto s = c.call();
    ASSERT_TRUE(s) << s.error().Text();
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, c.want.method);
    EXPECT_EQ(sent[0].target, c.want.target);
    // Parsing an empty text would throw, hence the guard. Comparing parsed values makes key order
    // and spacing irrelevant.
    if (!c.want.body.empty()) {
      EXPECT_EQ(nlohmann::json::parse(sent[0].body), nlohmann::json::parse(c.want.body));
    }
  }
  // The table checked only the request; here Created must equal the length of the reply's created
  // list.
  auto n = m().ImportDefaultRules(ctx_, "p", {"a"});
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Created, 2);
}

// Compares dumped text, so a key that is missing, extra or out of order fails the test.
TEST_F(MaintainFacade, RecordsFromReplies) {
  Serve("/v1/issues/i1", 200, kIssue);
  Serve("/v1/projects/p/rules/r1", 200, kRule);
  Serve("/v1/default-rules", 200,
        page(R"({"id":"d1","name":"D","description":"","category":"c","scanDescription":"","codeDescription":"",)"
             R"("reviewDescription":"","tags":["t"],"appliesTo":["c++"]})",
             1, 1, false));
  // For the expected text below: 05:06:07.123 at +02:00 becomes 03:06:07Z, losing the fraction,
  // and 0.85 passes through a 32-bit float and comes out as 0.8500000238418579.
  auto issue = m().GetIssue(ctx_, "i1");
  ASSERT_TRUE(issue) << issue.error().Text();
  // Null texts and the zero time leave their keys out; times turn to UTC.
  EXPECT_EQ(ToJSON(*issue).dump(),
            R"({"id":"i1","displayId":"ISS-1","ruleId":"r","scanId":"s","name":"N","severity":"high",)"
            R"("complexityOfFix":"small","confidence":0.8500000238418579,"filePath":"a.c","lineStart":3,)"
            R"("status":"open","validity":"not_set","changesetId":"cs","createdAt":"2025-03-04T03:06:07Z"})");
  // The printed rule comes from the canned reply. Its empty descriptions, markdown and times have
  // no field in the record and so don't appear.
  auto rule = m().UpdateRuleName(ctx_, "p", "r1", "R");
  ASSERT_TRUE(rule) << rule.error().Text();
  EXPECT_EQ(ToJSON(*rule).dump(), R"({"id":"r1","name":"R","description":"d","category":"c","isDraft":true})");
  auto streamed = m().StreamDefaultRules(ctx_, 0, 0);
  ASSERT_TRUE(streamed) << streamed.error().Text();
  // The header carries the paging fields and the rules come separately through Each; adding them
  // to a copy of the header gives a full page that ToJSON can print.
  auto defaults = streamed->Header;
  ASSERT_TRUE(streamed->Docs.Each([&](const MaintainRule& r) {
    defaults.Docs.push_back(r);
    return core::Ok();
  }));
  EXPECT_EQ(ToJSON(defaults).dump(),
            R"({"docs":[{"id":"d1","name":"D","category":"c","tags":["t"]}],"page":1,"totalPages":1,)"
            R"("totalDocs":9,"hasNextPage":false,"hasPrevPage":false})");
}

TEST_F(MaintainFacade, EmptyRepliesAndBadIdsFail) {
  // A 200 with no body and one with a JSON null must fail alike, rather than give a record full of
  // defaults.
  for (const char* body : {"", "null"}) {
    SCOPED_TRACE(body);
    Serve("/v1/issues/i1", 200, body);
    Serve("/v1/projects/p/issue-scans", 200, body);
    Serve("/v1/projects/p/rules/import-defaults", 200, body);
    // The lambdas are called on the spot, so the vector holds finished statuses, one for each kind
    // of reply: a record, a page and an import.
    std::vector<core::Status> results = {
        [&]() -> core::Status {
          auto r = m().GetIssue(ctx_, "i1");
          return r ? core::Ok() : core::Fail(r.error());
        }(),
        [&]() -> core::Status {
          auto r = m().ListScans(ctx_, "p", 1, 1);
          return r ? core::Ok() : core::Fail(r.error());
        }(),
        [&]() -> core::Status {
          auto r = m().ImportDefaultRules(ctx_, "p", {});
          return r ? core::Ok() : core::Fail(r.error());
        }(),
    };
    for (const auto& r : results) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Text(), "empty reply from the service");
    }
  }
  // Clears the requests of the loop above, so that the empty check below proves the bad ids were
  // refused before anything was sent.
  TakeSent();
  // Placed in a URL path, an empty id or a dot segment could make the request address another
  // resource than the one meant.
  for (const char* id : {"", ".", ".."}) {
    EXPECT_FALSE(m().GetIssue(ctx_, id)) << id;
    EXPECT_FALSE(m().DeleteRule(ctx_, "p", id)) << id;
    EXPECT_FALSE(m().ListSyncs(ctx_, id, 1, 1)) << id;
  }
  EXPECT_TRUE(TakeSent().empty());
  Serve("/v1/issues/gone", 404, R"({"detail":"Not Found"})");
  auto missing = m().GetIssue(ctx_, "gone");
  ASSERT_FALSE(missing);
  EXPECT_EQ(APIStatusCode(missing.error()), 404);
  // rfind at position 0 is a "starts with" test: the prefix names the operation, and the rest of
  // the message is left open.
  EXPECT_EQ(missing.error().Text().rfind("failed to get issue: ", 0), 0u) << missing.error().Text();
}

// FindScan must stop as soon as it finds the id, and must also end when the pages stop bringing
// anything new, even if they promise more.
TEST_F(MaintainFacade, JobLookupWalksPagesBounded) {
  auto scan = [](const char* id, const char* status) {
    return std::string(R"({"id":")") + id + R"(","projectId":"p","chatId":"c","status":")" + status +
           R"(","createdAt":"2025-01-01T00:00:00Z","updatedAt":"2025-01-01T00:00:00Z"})";
  };
  // The page number is part of the route, so every page can have its own reply.
  const std::string base = "/v1/projects/p/issue-scans?page=";
  struct Case {
    const char* name;
    std::vector<std::string> pages;  // page 1, 2, ...
    const char* id;
    bool found;
    std::size_t requests;
  };
  // The request count shows where the walk stopped. In "repeated page" the second page holds only
  // the scan already seen, so the walk ends after 2 requests although the reply claims 5 pages and
  // a next one.
  const std::vector<Case> cases = {
      {"third page, finished",
       {page(scan("a", "done"), 1, 3, true), page(scan("b", "done"), 2, 3, true), page(scan("x", "done"), 3, 3, false)},
       "x",
       true,
       3},
      {"absent, last page", {page(scan("a", "done"), 1, 2, true), page(scan("b", "done"), 2, 2, false)}, "x", false, 2},
      {"empty page", {page(scan("a", "done"), 1, 5, true), page("", 2, 5, true)}, "x", false, 2},
      {"repeated page", {page(scan("a", "done"), 1, 5, true), page(scan("a", "done"), 2, 5, true)}, "x", false, 2},
      // The next-page flag, not the page count, says there is more.
      {"next claimed past the total",
       {page(scan("a", "done"), 1, 1, true), page(scan("x", "done"), 2, 1, false)},
       "x",
       true,
       2},
      {"no page count", {page(scan("a", "done"), 1, 0, true), page(scan("x", "done"), 2, 0, false)}, "x", true, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, page 3 of the first case, which holds "x", would stay served and could turn a
    // later "absent" case into a hit.
    fake_.ClearRoutes();
    for (std::size_t i = 0; i < c.pages.size(); ++i)
      Serve(base + std::to_string(i + 1) + "&perPage=50", 200, c.pages[i]);
    TakeSent();
    auto got = FindScan(ctx_, m(), "p", c.id);
    ASSERT_TRUE(got) << got.error().Text();
    // Two layers: the outer result reports a failed request, the inner optional whether the scan
    // exists. An absent scan is therefore not an error.
    ASSERT_EQ(got->has_value(), c.found);
    if (c.found) {
      EXPECT_TRUE(MaintainJobFinished((*got)->Status));
    }
    EXPECT_EQ(TakeSent().size(), c.requests);
  }
  EXPECT_FALSE(MaintainJobFinished("in_progress"));
  EXPECT_TRUE(MaintainJobFinished("failed"));
}

}  // namespace maintain_test
}  // namespace corvane
