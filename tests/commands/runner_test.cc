// The runner group against a fake deployment.
#include <gtest/gtest.h>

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

TEST_F(RunnerCmd, UnknownStatusWordsFailTheReply) {
  // The document allows only online and offline; a new word fails the decoding
  // rather than printing something half-understood.
  fake_.On(
      "GET", kRunners,
      Reply::Json(200, {{"runners", {{{"name", "r"}, {"status", "busy"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
  auto r = Run({"runner", "list"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("busy is not a valid RunnerStatusEnum"), std::string::npos) << r.err;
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
