// The runner group against a fake deployment.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace runner_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kRunners = "/movrindel-tamsel/api/utils/runners";

using RunnerCmd = testfixture::DeploymentTest;

const json kFleet = {
    {"runners",
     {{{"name", "gpu-pool"},
       {"userId", "u1"},
       {"status", "online"},
       {"numRegistered", 2},
       {"numOnline", 1},
       {"instances", json::array()}},
      {{"name", "old-box"}, {"userId", nullptr}, {"status", "offline"}, {"numRegistered", 1}, {"numOnline", 0}}}}};

TEST_F(RunnerCmd, OddRunnersDoNotSinkTheList) {
  json busy = {{"name", "busy-box"}, {"status", "busy"}, {"numRegistered", 3}, {"numOnline", 2}};
  json empty = {{"name", "empty-box"}, {"status", ""}, {"numRegistered", 1}, {"numOnline", 0}};
  json none = {{"name", "none-box"}, {"status", nullptr}, {"numRegistered", 1}, {"numOnline", 0}};
  json missing = {{"name", "missing-box"}, {"numRegistered", 1}, {"numOnline", 0}};
  json noWorker = {{"name", "gpu-pool"},
                   {"status", "online"},
                   {"numRegistered", 1},
                   {"numOnline", 1},
                   {"instances", {{{"hostname", "h"}, {"status", "idle"}, {"createdAt", "2025-01-01T00:00:00Z"}}}}};
  json bare = {{"name", "bare-pool"},
               {"status", "online"},
               {"numRegistered", 1},
               {"numOnline", 1},
               {"instances", {{{"hardware", json::object()}}}}};
  const struct {
    const char* name;
    json runner;
    std::string row;  // the table's row for it, blanks run together
    json record;      // its JSON record
  } cases[] = {
      {"a word the client does not know",
       busy,
       "│ busy-box │ busy │ 2/3 │",
       {{"name", "busy-box"}, {"status", "busy"}, {"numOnline", 2}, {"numRegistered", 3}}},
      {"an empty status",
       empty,
       "│ empty-box │ - │ 0/1 │",
       {{"name", "empty-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"a null status", none, "│ none-box │ - │ 0/1 │", {{"name", "none-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"no status",
       missing,
       "│ missing-box │ - │ 0/1 │",
       {{"name", "missing-box"}, {"numOnline", 0}, {"numRegistered", 1}}},
      {"an instance without its worker id",
       noWorker,
       "│ gpu-pool │ ● online │ 1/1 │",
       {{"name", "gpu-pool"}, {"status", "online"}, {"numOnline", 1}, {"numRegistered", 1}}},
      {"an instance with none of its fields, its hardware with none of its own",
       bare,
       "│ bare-pool │ ● online │ 1/1 │",
       {{"name", "bare-pool"}, {"status", "online"}, {"numOnline", 1}, {"numRegistered", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("GET", kRunners, Reply::Json(200, {{"runners", {kFleet["runners"][0], c.runner}}}));
    auto r = Run({"runner", "list"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string rows = std::regex_replace(r.out, std::regex(" +"), " ");
    EXPECT_NE(rows.find(c.row), std::string::npos) << r.out;
    EXPECT_NE(rows.find("│ gpu-pool │ ● online │ 1/2 │"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Total: 2 runners"), std::string::npos) << r.out;
    auto j = Run({"runner", "list"}, true);
    ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
    auto doc = testkit::ParseOneJSON(j.out);
    ASSERT_TRUE(doc) << j.out;
    ASSERT_EQ(doc->size(), 2u) << j.out;
    EXPECT_EQ((*doc)[1], c.record);
  }
}

TEST_F(RunnerCmd, ListPrintsStatusAndOnlineCounts) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("NAME"), std::string::npos);
  EXPECT_NE(r.out.find("● online"), std::string::npos);
  EXPECT_NE(r.out.find("○ offline"), std::string::npos);
  EXPECT_NE(r.out.find("1/2"), std::string::npos);
  EXPECT_NE(r.out.find("0/1"), std::string::npos);
  EXPECT_NE(r.out.find("Total: 2 runners"), std::string::npos);
  EXPECT_EQ(fake_.Count("GET", kRunners), 1u);
}

// Two runners of one name are told apart by their owners, shown only then.
TEST_F(RunnerCmd, RunnersOfOneNameShowTheirOwners) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out.find("OWNER"), std::string::npos) << r.out;

  fake_.On(
      "GET", kRunners,
      Reply::Json(
          200,
          {{"runners",
            {{{"name", "shared"}, {"userId", "u1"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}},
             {{"name", "shared"}, {"userId", "u9"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
  r = Run({"runner", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("OWNER"), std::string::npos) << r.out;
  const auto u1 = r.out.find(" u1 "), u9 = r.out.find(" u9 ");
  EXPECT_NE(u1, std::string::npos) << r.out;
  EXPECT_NE(u9, std::string::npos) << r.out;
}

TEST_F(RunnerCmd, ListInJSONMode) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  auto r = Run({"runner", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json::parse(R"([
    {"name":"gpu-pool","userId":"u1","status":"online","numOnline":1,"numRegistered":2},
    {"name":"old-box","status":"offline","numOnline":0,"numRegistered":1}])"));

  // A reply without "runners" is an empty fleet.
  fake_.On("GET", kRunners, Reply::Json(200, json::object()));
  r = Run({"runner", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "[]\n");
  r = Run({"runner", "list"});
  EXPECT_NE(r.out.find("No runners found."), std::string::npos);
}

TEST_F(RunnerCmd, GroupAliasesAndNoArguments) {
  fake_.On("GET", kRunners, Reply::Json(200, kFleet));
  for (const char* alias : {"runner", "runners", "worker", "workers"}) {
    auto r = Run({alias, "list"}, true);
    EXPECT_EQ(r.exit_code, 0) << alias << " " << testkit::Describe(r);
  }
  auto r = Run({"runner", "list", "extra"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(fake_.Count("GET", kRunners), 4u);
}

TEST_F(RunnerCmd, FailuresGiveTheirExitStatus) {
  for (auto [status, code] : std::vector<std::pair<int, int>>{{401, 3}, {404, 4}, {500, 5}, {409, 1}}) {
    fake_.On("GET", kRunners, Reply::Json(status, {{"detail", "runner service says no"}}));
    auto r = Run({"runner", "list"});
    EXPECT_EQ(r.exit_code, code) << status;
    EXPECT_NE(r.err.find("failed to list runners: failed to fetch runners: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("runner service says no"), std::string::npos) << r.err;
  }
}

}  // namespace runner_test
