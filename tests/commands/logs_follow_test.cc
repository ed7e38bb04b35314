// logs --follow against a fake deployment whose window changes around a line
// without a readable time: each line prints once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/time.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace logs_follow_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kLogs = "/movrindel-tamsel/api/logs";

using LogsFollow = testfixture::DeploymentTest;

json entry(const std::string& ts, const std::string& line) {
  return {{"timestamp", ts}, {"line", line}, {"level", "info"}};
}

json logPage(json entries) { return {{"entries", entries}, {"count", entries.size()}}; }

// The service keeps a line without a time where it came; the timed line
// before it leaves the window a poll after the line after it came.
TEST_F(LogsFollow, AnUntimedLinePrintsOnceWhenTheLineBeforeItLeaves) {
  const auto at = [](int s) { return "2026-08-07T09:00:" + std::to_string(s) + "Z"; };
  const json a = entry(at(21), "a"), c = entry(at(22), "c"), f = entry(at(25), "f");
  const struct {
    const char* name;
    json first;  // the first page, newest first
    std::vector<json> polls;
    std::string want;  // printed, the time column dropped
  } cases[] = {
      {"after a first page of older lines",
       json::array({entry(at(20), "z")}),
       {json::array({a, c, entry("", "x")}), json::array({a, c, entry("", "x"), f}),
        json::array({a, entry("", "x"), f})},
       "z a c x f"},
      {"on the first page",
       json::array({entry("garbage", "x"), c, a}),
       {json::array({a, c, entry("garbage", "x"), f}), json::array({a, entry("garbage", "x"), f})},
       "x a c f"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto first = cs.first;
    const auto polls = cs.polls;
    fake_.On("GET", kLogs, [=](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward") return Reply::Json(200, logPage(first));
      const auto n = static_cast<size_t>(calls->fetch_add(1));
      if (n >= polls.size()) return Reply::Json(500, {{"detail", "logs down"}});
      return Reply::Json(200, logPage(polls[n]));
    });
    auto r = Run({"logs", "tamsel", "--follow"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("logs down"), std::string::npos) << r.err;
    EXPECT_EQ(testfixture::LastWords(r.out), cs.want) << r.out;
  }
}

// The first page is empty and the lines are of the last hour: a line
// without a time is the one printed before while it is the only one with
// its text in a poll, as the lines around it leave or a late one stands
// before it; a second one in a poll prints.
TEST_F(LogsFollow, AnUntimedLinePrintsOnceAsTheLinesAroundItChange) {
  const auto at = [](int s) {
    return core::Time::FromSystem(std::chrono::system_clock::now() - std::chrono::minutes(30) + std::chrono::seconds(s))
        .Format();
  };
  const json u2 = entry("", "u2"), t7 = entry(at(0), "t7"), t8 = entry(at(3), "t8"), u9 = entry("", "u9");
  const json u12 = entry("garbage", "u12"), t15 = entry(at(0), "t15"), t17 = entry(at(7), "t17");
  const json t1 = entry(at(0), "t1"), u = entry("", "u"), t2 = entry(at(1), "t2");
  const struct {
    const char* name;
    std::vector<json> polls;
    std::string want;
  } cases[] = {
      {"the lines around it left", {json::array({u2, t7, t8, u9}), json::array({t7, u9})}, "u2 t7 t8 u9"},
      {"a late line before it", {json::array({u12}), json::array({t15, u12, t17})}, "u12 t15 t17"},
      {"a second one", {json::array({t1, u}), json::array({t1, u, t2, u})}, "t1 u t2 u"},
  };
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.name);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto polls = cs.polls;
    fake_.On("GET", kLogs, [=](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward") return Reply::Json(200, logPage(json::array()));
      const auto n = static_cast<size_t>(calls->fetch_add(1));
      if (n >= polls.size()) return Reply::Json(500, {{"detail", "logs down"}});
      return Reply::Json(200, logPage(polls[n]));
    });
    auto r = Run({"logs", "tamsel", "--follow"});
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_EQ(testfixture::LastWords(r.out), cs.want) << r.out;
  }
}

}  // namespace logs_follow_test
