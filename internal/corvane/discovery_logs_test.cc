// Discovery and platform-log reads of the Tamsel facade against a loopback
// server: what goes out and how the replies' edges come back.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/corvane/discovery.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace discovery_logs_test {

using namespace std::chrono_literals;

// One request as the server received it. The query is a map, so comparisons ignore parameter
// order, and a repeated parameter would keep only its last value.
struct Seen {
  std::string method;
  std::string path;
  std::map<std::string, std::string> query;
  std::string body;
};

// Each test sets a canned reply, calls a service, then checks the returned value or the requests
// collected in seen_. gtest builds a new fixture per test, so replies and recorded requests do not
// carry over.
class DiscoveryAndLogs : public ::testing::Test {
 protected:
  // Routes are registered before the server starts, and the URL is asked for only after Start,
  // when the server is up. The services come last because their connection is built from that URL.
  void SetUp() override {
    auto handle = [this](const httplib::Request& q, httplib::Response& s) {
      Seen seen{q.method, q.path, {}, q.body};
      for (const auto& [k, v] : q.params) seen.query[k] = v;
      // The handler runs on a server thread, not the test's own, so the recording is locked. The
      // request is stored before the reply is filled in, so it is already in seen_ when the client
      // gets its answer.
      std::lock_guard<std::mutex> l(mu_);
      seen_.push_back(std::move(seen));
      s.status = status_;
      s.set_content(reply_, "application/json");
    };
    // Only GET, POST and PATCH are routed. A test of a delete call needs a route of its own, or
    // the request is never recorded and the canned reply is not used.
    srv_.server.Get(R"(/tamsel/(.*))", handle);
    srv_.server.Post(R"(/tamsel/(.*))", handle);
    srv_.server.Patch(R"(/tamsel/(.*))", handle);
    srv_.Start();
    auto cfg = std::make_shared<config::Config>();
    // The base URL includes the /tamsel prefix, so recorded paths include it too, as in
    // /tamsel/api/logs.
    cfg->TamselURL = srv_.URL("/tamsel");
    cfg->Timeout = 5s;
    auto conn = NewClientFactory(cfg).TamselConnection();
    logs_.emplace(conn);
    discovery_.emplace(conn);
  }

  // Stays in force until the next call of Reply, so several service calls can share one answer.
  // Call it before the request it is meant for.
  void Reply(int status, std::string body) {
    status_ = status;
    reply_ = std::move(body);
  }

  httpx::testing::LoopbackServer srv_;
  std::mutex mu_;
  std::vector<Seen> seen_;
  int status_ = 200;
  std::string reply_ = "{}";
  // Optional because the services can be built only once SetUp has a connection; both then share
  // that one connection.
  std::optional<PlatformLogService> logs_;
  std::optional<DiscoveryService> discovery_;
  core::Context ctx_ = core::Context::Background();
};

// Covers the defaults (limit 100 and direction backward, also used for a limit of -3) and the
// refusal of unknown levels and directions. Level names are case sensitive: "INFO" is refused
// although "info" is in the list.
TEST_F(DiscoveryAndLogs, LogQueriesAndTheirLocalChecks) {
  Reply(200, R"({"entries":[],"count":0})");
  struct Case {
    PlatformLogsParams params;
    std::map<std::string, std::string> query;  // empty with error: nothing sent
    const char* error;
  } cases[] = {
      {{.Service = "api"}, {{"service", "api"}, {"limit", "100"}, {"direction", "backward"}}, nullptr},
      {{.Service = "api", .Level = "warn", .Limit = 500, .Direction = "forward", .Cursor = "c1"},
       {{"service", "api"}, {"level", "warn"}, {"limit", "500"}, {"direction", "forward"}, {"cursor", "c1"}},
       nullptr},
      {{.Service = "api", .Limit = -3}, {{"service", "api"}, {"limit", "100"}, {"direction", "backward"}}, nullptr},
      {{.Service = "api", .Level = "INFO"},
       {},
       R"(invalid level "INFO": expected one of [trace debug info warn error fatal critical unknown])"},
      {{.Service = "api", .Direction = "up"}, {}, R"(invalid direction "up": expected backward or forward)"},
      // The level is judged first.
      {{.Service = "api", .Level = "loud", .Direction = "up"},
       {},
       R"(invalid level "loud": expected one of [trace debug info warn error fatal critical unknown])"},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that the count of one request, or of none, belongs to this case
    // alone.
    seen_.clear();
    auto page = logs_->GetPlatformLogs(ctx_, c.params);
    if (c.error) {
      ASSERT_FALSE(page);
      EXPECT_EQ(page.error().Text(), c.error);
      // Proves the check is local: bad parameters fail before anything reaches the server.
      EXPECT_TRUE(seen_.empty());
      continue;
    }
    ASSERT_TRUE(page) << page.error().Text();
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].path, "/tamsel/api/logs");
    // The whole map is compared, so an unexpected extra parameter fails as surely as a missing
    // one; an unset level or cursor must not be sent at all.
    EXPECT_EQ(seen_[0].query, c.query);
  }
}

// Offsets are applied and the fraction is kept without trailing zeros: 12:00:00.120+02:00 becomes
// 10:00:00.12Z and 00:30:00-01:00 becomes 01:30:00Z. The last entry guards nanosecond precision,
// which a double or a microsecond clock would lose.
TEST_F(DiscoveryAndLogs, LogTimesComeBackInUTC) {
  Reply(200, R"({"entries":[
      {"timestamp":"2025-03-01T12:00:00.120+02:00","line":"a","level":"info"},
      {"timestamp":"2025-03-01T00:30:00-01:00","line":"b","level":null},
      {"timestamp":"2025-03-01T10:00:00.000000001Z","line":"c"}],"count":3})");
  auto page = logs_->GetPlatformLogs(ctx_, {.Service = "api"});
  ASSERT_TRUE(page) << page.error().Text();
  // Compared as text to pin the key order too: level comes before line although the reply has them
  // the other way round, and a null level is left out just like a missing one.
  EXPECT_EQ(ToJSON(*page).dump(), R"({"entries":[{"timestamp":"2025-03-01T10:00:00.12Z","level":"info","line":"a"},)"
                                  R"({"timestamp":"2025-03-01T01:30:00Z","line":"b"},)"
                                  R"({"timestamp":"2025-03-01T10:00:00.000000001Z","line":"c"}],"count":3})");
}

TEST_F(DiscoveryAndLogs, LogFailuresNameTheOperation) {
  Reply(403, R"({"detail":"Forbidden"})");
  auto page = logs_->GetPlatformLogs(ctx_, {.Service = "api"});
  ASSERT_FALSE(page);
  // rfind with position 0 matches only at the start, so this is a prefix test; what follows the
  // prefix is left free to change.
  EXPECT_EQ(page.error().Text().rfind("failed to get platform logs: ", 0), 0u) << page.error().Text();
  auto services = logs_->ListLogServices(ctx_);
  ASSERT_FALSE(services);
  EXPECT_EQ(services.error().Text().rfind("failed to list log services: ", 0), 0u) << services.error().Text();
  // A successful reply without a service list counts as an empty list, not as an error.
  Reply(200, "{}");
  services = logs_->ListLogServices(ctx_);
  ASSERT_TRUE(services) << services.error().Text();
  EXPECT_TRUE(services->empty());
}

// Null versionCount and displayStatus vanish, while an experimentCount of 0 stays. The missing
// skipExecution comes out as false, and the times lose their fraction but keep their offset,
// unlike log times, which are turned into UTC.
TEST_F(DiscoveryAndLogs, RunRepliesKeepOnlyWhatTheyHold) {
  Reply(200, R"({"id":"r1","projectId":"p","userId":"u","status":"running","taskDescription":"t","numVersions":3,
      "versionCount":null,"experimentCount":0,"displayStatus":null,
      "metricsSchema":[{"metricId":"m","source":"bench","higherIsBetter":true,"importance":0.1}],
      "createdAt":"2025-01-02T03:04:05.25Z","updatedAt":"2025-01-02T03:04:05+05:30"})");
  auto run = discovery_->GetDiscoveryRun(ctx_, "r1");
  ASSERT_TRUE(run) << run.error().Text();
  EXPECT_EQ(
      ToJSON(*run).dump(),
      R"({"id":"r1","projectId":"p","userId":"u","status":"running","taskDescription":"t","numVersions":3,)"
      R"("skipExecution":false,"experimentCount":0,)"
      R"("metricsSchema":[{"metricId":"m","source":"bench","higherIsBetter":true,"importance":0.10000000149011612}],)"
      R"("createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T03:04:05+05:30"})");
}

TEST_F(DiscoveryAndLogs, RequestBodiesSendDefaultsAndOnlyGivenFields) {
  // Wraps each call as a bool function so that calls with different result types fit one table;
  // the result itself is ignored below.
  struct Case {
    std::function<bool()> call;
    const char* body;
  } cases[] = {
      {[&] {
         return bool(
             discovery_->CreateDiscoveryRun(ctx_, {.ProjectID = "p", .TaskDescription = "t", .NumVersions = -1}));
       },
       R"({"mode":"automatic","numVersions":10,"projectId":"p","skipExecution":false,"taskDescription":"t"})"},
      {[&] {
         return bool(discovery_->CreateDiscoveryRun(
             ctx_, {.ProjectID = "p", .TaskDescription = "t", .NumVersions = 3, .Mode = "manual"}));
       },
       R"({"mode":"manual","numVersions":3,"projectId":"p","skipExecution":false,"taskDescription":"t"})"},
      {[&] { return bool(discovery_->UpdateDiscoveryRun(ctx_, "r1", {})); }, "{}"},
      {[&] { return bool(discovery_->UpdateDiscoveryMetricsSchema(ctx_, "r1", {})); }, R"({"metricsSchema":[]})"},
      {[&] { return bool(discovery_->ExecuteDiscoveryBaseline(ctx_, "r1")); }, "{}"},
      {[&] { return bool(discovery_->UpdateDiscoveryVersion(ctx_, "v1", {.FitnessScore = 0.0})); },
       R"({"fitnessScore":0.0})"},
      {[&] { return bool(discovery_->UpdateDiscoveryVersion(ctx_, "v1", {.ExecutionExitCode = 0})); },
       R"({"executionExitCode":0})"},
      {[&] { return bool(discovery_->CreateDiscoveryExperiment(ctx_, "r1", {.Title = "a", .Hypothesis = "b"})); },
       R"({"createdBy":"agent","hypothesis":"b","status":"draft","title":"a"})"},
      {[&] {
         return bool(discovery_->CreateDiscoveryExperiment(
             ctx_, "r1", {.Title = "a", .Hypothesis = "b", .Status = "queued", .CreatedBy = "user"}));
       },
       R"({"createdBy":"user","hypothesis":"b","status":"queued","title":"a"})"},
  };
  for (const auto& c : cases) {
    seen_.clear();
    c.call();  // the canned reply fits no record; only the request matters here
    ASSERT_EQ(seen_.size(), 1u) << c.body;
    // Both sides are parsed before comparing, so key order and spacing do not matter, but an extra
    // or missing key does.
    EXPECT_EQ(nlohmann::json::parse(seen_[0].body), nlohmann::json::parse(c.body)) << seen_[0].body;
  }
}

TEST_F(DiscoveryAndLogs, ListingsSendOnlyTheirOwnFilters) {
  Reply(
      200,
      R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})");
  // Status and ExperimentID are set on purpose, to show which listings drop them. PerPage stays 0
  // to bring out the default of 10.
  ListDiscoveryParams filter{.Status = "running", .ExperimentID = "e1", .Page = 2};
  auto runs = discovery_->ListDiscoveryRuns(ctx_, "", filter);
  ASSERT_TRUE(runs) << runs.error().Text();
  // The reply has no limit, so it is written as 0, and docs is written as [] although there are no
  // records.
  EXPECT_EQ(ToJSON(*runs).dump(),
            R"({"docs":[],"totalDocs":0,"limit":0,"totalPages":0,"page":1,"pagingCounter":1,"hasPrevPage":false,)"
            R"("hasNextPage":false})");
  auto versions = discovery_->ListDiscoveryVersions(ctx_, "r1", filter);
  ASSERT_TRUE(versions) << versions.error().Text();
  ASSERT_EQ(seen_.size(), 2u);
  // The runs listing sends status and the empty project id but no experiment id; the versions
  // listing, given the same filter, sends only the paging.
  EXPECT_EQ(seen_[0].query, (std::map<std::string, std::string>{
                                {"projectId", ""}, {"status", "running"}, {"page", "2"}, {"perPage", "10"}}));
  EXPECT_EQ(seen_[1].query, (std::map<std::string, std::string>{{"page", "2"}, {"perPage", "10"}}));
}

// Values of the wrong type or null must be dropped without failing the call: first in a dispatch
// reply, then in a version's metric values, then in an experiment and its review notes.
TEST_F(DiscoveryAndLogs, LooseReplyValuesAreDropped) {
  Reply(200, R"({"processId":7,"runId":null,"taskName":"baseline"})");
  auto d = discovery_->ExecuteDiscoveryBaseline(ctx_, "r1");
  ASSERT_TRUE(d) << d.error().Text();
  EXPECT_EQ(ToJSON(*d).dump(), R"({"taskName":"baseline"})");

  Reply(200, R"({"id":"v","discoveryRunId":"r","versionNumber":1,"lifecycle":"generated","executionStatus":"success",
      "experimentId":"e","metricValues":{"ns":12.5,"note":"fast","ok":true,"n":null},"fitnessScore":null})");
  auto v = discovery_->GetDiscoveryVersion(ctx_, "v");
  ASSERT_TRUE(v) << v.error().Text();
  EXPECT_EQ(ToJSON(*v).dump(),
            R"({"id":"v","discoveryRunId":"r","versionNumber":1,"lifecycle":"generated","executionStatus":"success",)"
            R"("experimentId":"e","metricValues":{"ns":12.5}})");

  // The experiment's own null confidence disappears while the note's 0.5 stays, so the two
  // confidences are handled independently.
  Reply(200, R"({"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"draft","confidence":null,
      "reviewNotes":[{"model":"m","confidence":0.5,"critique":null}]})");
  auto e = discovery_->GetDiscoveryExperiment(ctx_, "e");
  ASSERT_TRUE(e) << e.error().Text();
  EXPECT_EQ(ToJSON(*e).dump(), R"({"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"draft",)"
                               R"("reviewNotes":[{"model":"m","confidence":0.5}]})");
}

}  // namespace discovery_logs_test
}  // namespace corvane
