// The logs command against a fake deployment: the query a run sends, the
// chronological text, the pages of --all, the admin message, and --follow
// in the real binary until a signal stops it.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "clients/runtime/time.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace logs_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kLogs = "/movrindel-tamsel/api/logs";
constexpr const char* kServices = "/movrindel-tamsel/api/logs/services";

using LogsCmd = testfixture::DeploymentTest;

json entry(const std::string& ts, const std::string& line, const std::string& level = "info") {
  json e = {{"timestamp", ts}, {"line", line}};
  if (!level.empty()) e["level"] = level;
  return e;
}

json logPage(json entries, const std::string& cursor = "") {
  json p = {{"entries", entries}, {"count", entries.size()}};
  if (!cursor.empty()) p["nextCursor"] = cursor;
  return p;
}

TEST_F(LogsCmd, TheQueryFollowsTheFlags) {
  struct Case {
    std::vector<std::string> flags;
    testkit::Pairs query;  // as sent, in any order
  };
  const std::vector<Case> cases = {
      {{}, {{"service", "tamsel"}, {"limit", "100"}, {"direction", "backward"}}},
      {{"--level", "error", "--search", "refused", "--limit", "500", "--cursor", "c7"},
       {{"service", "tamsel"},
        {"level", "error"},
        {"search", "refused"},
        {"limit", "500"},
        {"direction", "backward"},
        {"cursor", "c7"}}},
      {{"--start", "2026-08-07T09:00:00Z", "--end", "2026-08-07T10:00:00+01:00"},
       {{"service", "tamsel"},
        {"start", "2026-08-07T09:00:00Z"},
        {"end", "2026-08-07T10:00:00+01:00"},
        {"limit", "100"},
        {"direction", "backward"}}},
      {{"--since", "0s"}, {{"service", "tamsel"}, {"limit", "100"}, {"direction", "backward"}}},
  };
  fake_.On("GET", kLogs, Reply::Json(200, logPage(json::array())));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.flags));
    fake_.ClearRequests();
    std::vector<std::string> args = {"logs", "tamsel"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.out, "No log lines in this window.\n");
    auto reqs = fake_.RequestsTo("GET", kLogs);
    ASSERT_EQ(reqs.size(), 1u);
    auto sent = reqs[0].query, want = c.query;
    std::sort(sent.begin(), sent.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sent, want);
  }

  // --since: a start that far before now, no end.
  auto before = std::chrono::system_clock::now();
  auto r = Run({"logs", "tamsel", "--since", "30m"});
  auto after = std::chrono::system_clock::now();
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto req = fake_.Requests().back();
  ASSERT_TRUE(req.Query("start")) << req.raw_query;
  EXPECT_FALSE(req.Query("end"));
  auto start = clients::runtime::Time::Parse(*req.Query("start"));
  ASSERT_TRUE(start) << *req.Query("start");
  EXPECT_GE(start->ToSystem(), before - std::chrono::minutes(30) - std::chrono::seconds(1));
  EXPECT_LE(start->ToSystem(), after - std::chrono::minutes(30) + std::chrono::seconds(1));
}

TEST_F(LogsCmd, BadFlagsFailBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    bool json;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--start", "yesterday"}, false, "invalid --start \"yesterday\": expected RFC 3339, e.g. 2026-08-07T09:00:00Z"},
      {{"--end", "10:00"}, false, "invalid --end \"10:00\": expected RFC 3339, e.g. 2026-08-07T09:00:00Z"},
      {{"--level", "INFO"},
       false,
       "invalid level \"INFO\": expected one of [trace debug info warn error fatal critical unknown]"},
      {{"--follow"}, true, "--follow requires text output; in JSON mode paginate with --cursor instead"},
      {{"--since", "1h", "--start", "2026-08-07T09:00:00Z"},
       false,
       "if any flags in the group [since start] are set none of the others can be; [since start] were all set"},
      {{"-f", "--cursor", "c1"},
       false,
       "if any flags in the group [follow cursor] are set none of the others can be; [follow cursor] were all set"},
      {{"--follow", "--all"},
       false,
       "if any flags in the group [follow all] are set none of the others can be; [follow all] were all set"},
      {{"--follow", "--end", "2026-08-07T09:00:00Z"},
       false,
       "if any flags in the group [follow end] are set none of the others can be; [follow end] were all set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    std::vector<std::string> args = {"logs", "tamsel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args, c.json);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(fake_.Requests().size(), 0u);
  auto r = Run({"logs"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("accepts 1 arg(s), received 0"), std::string::npos) << r.err;
}

TEST_F(LogsCmd, LinesPrintOldestFirstInUTC) {
  // Newest first, as the service sends them: reversed whole, so that lines
  // of one second print in the order they were logged.
  fake_.On("GET", kLogs,
           Reply::Json(200, logPage({entry("2026-08-07T12:00:02.120+02:00", "third\n\n", "error"),
                                     entry("2026-08-07T10:00:01Z", "second a", ""),
                                     entry("2026-08-07T10:00:01Z", "second b", "warn"),
                                     entry("2026-08-07T10:00:00.5Z", "first")},
                                    "next-1")));
  auto r = Run({"logs", "tamsel"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out,
            "2026-08-07T10:00:00.5Z  INFO     first\n"
            "2026-08-07T10:00:01Z  WARN     second b\n"
            "2026-08-07T10:00:01Z  -        second a\n"
            "2026-08-07T10:00:02.12Z  ERROR    third\n"
            "\n"
            "More lines available: --cursor next-1 (or --all)\n");
  EXPECT_NE(r.err.find("Fetching tamsel logs..."), std::string::npos) << r.err;

  // JSON: the page as the service ordered it, times in UTC.
  r = Run({"logs", "tamsel"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["entries"][0], json::parse(R"({"timestamp":"2026-08-07T10:00:02.12Z","level":"error",
                                                   "line":"third\n\n"})"));
  EXPECT_EQ((*doc)["entries"][1], json::parse(R"({"timestamp":"2026-08-07T10:00:01Z","line":"second a"})"));
  EXPECT_EQ((*doc)["count"], 4);
  EXPECT_EQ((*doc)["nextCursor"], "next-1");
}

TEST_F(LogsCmd, AllFollowsCursorsUntilTheyEndAndFailsOnALoop) {
  struct Case {
    const char* name;
    std::vector<std::string> cursors;  // nextCursor of each page; the last page's is repeated when asked again
    std::vector<std::string> sent;     // cursor of each request ("" for none)
    std::vector<size_t> empty = {};    // pages that hold no lines
    bool incomplete = false;           // a cursor met again while the page says there is more
  };
  const std::vector<Case> cases = {
      {"three pages", {"c1", "c2", ""}, {"", "c1", "c2"}},
      {"a cursor handed back again", {"c1", "c1"}, {"", "c1"}, {}, true},
      {"a cycle of two", {"c1", "c2", "c1"}, {"", "c1", "c2"}, {}, true},
      // A page without lines still hands on its cursor.
      {"an empty first page with a cursor", {"c1", ""}, {"", "c1"}, {0}},
      {"an empty page between", {"c1", "c2", ""}, {"", "c1", "c2"}, {1}},
      {"empty pages to the end", {"c1", "c2", ""}, {"", "c1", "c2"}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    auto calls = std::make_shared<std::atomic<int>>(0);
    fake_.On("GET", kLogs, [calls, c](const testkit::RecordedRequest&) {
      size_t n = std::min<size_t>(calls->fetch_add(1), c.cursors.size() - 1);
      std::string ts = "2026-08-07T10:00:0" + std::to_string(9 - n) + "Z";
      bool empty = std::find(c.empty.begin(), c.empty.end(), n) != c.empty.end();
      return Reply::Json(
          200, logPage(empty ? json::array() : json::array({entry(ts, "page " + std::to_string(n))}), c.cursors[n]));
    });
    auto r = Run({"logs", "tamsel", "--all"}, true);
    auto reqs = fake_.RequestsTo("GET", kLogs);
    std::vector<std::string> sent;
    for (const auto& q : reqs) sent.push_back(q.Query("cursor").value_or(""));
    EXPECT_EQ(sent, c.sent);
    if (c.incomplete) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_NE(r.err.find("the list is incomplete: page " + std::to_string(c.sent.size()) +
                           " handed back cursor \"c1\", met before"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(r.out, "");
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["entries"].size(), c.sent.size() - c.empty.size());
    EXPECT_EQ((*doc)["count"], c.sent.size() - c.empty.size());
    EXPECT_FALSE(doc->contains("nextCursor")) << r.out;
  }

  // Text: an empty first page that carries a cursor is no empty window.
  fake_.ClearRequests();
  fake_.On("GET", kLogs, [](const testkit::RecordedRequest& q) {
    if (!q.Query("cursor")) return Reply::Json(200, logPage(json::array(), "c1"));
    return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:01Z", "later")})));
  });
  auto empty = Run({"logs", "tamsel", "--all"});
  ASSERT_EQ(empty.exit_code, 0) << testkit::Describe(empty);
  EXPECT_EQ(empty.out, "2026-08-07T10:00:01Z  INFO     later\n");
  EXPECT_EQ(fake_.Count("GET", kLogs), 2u);

  // Text: every page's lines oldest first and no hint.
  fake_.ClearRequests();
  fake_.On("GET", kLogs, [](const testkit::RecordedRequest& q) {
    if (!q.Query("cursor"))
      return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:05Z", "newest")}), "c1"));
    return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:01Z", "oldest")})));
  });
  auto r = Run({"logs", "tamsel", "--all"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "2026-08-07T10:00:01Z  INFO     oldest\n2026-08-07T10:00:05Z  INFO     newest\n");
}

// JSON mode writes a page's lines as they are read, but only once all of
// them have decoded: a bad last line leaves standard output empty.
TEST_F(LogsCmd, JSONPrintsNothingWhenTheLastLineDoesNotDecode) {
  json entries = json::array();
  for (int i = 0; i < 30; ++i) entries.push_back(entry("2026-08-07T09:00:0" + std::to_string(i % 10) + "Z", "l"));
  json bad = entries;
  bad[29]["line"] = 7;
  fake_.On("GET", kLogs, Reply::Json(200, logPage(bad, "c2")));
  auto r = Run({"logs", "tamsel"}, true);
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("failed to get platform logs: "), std::string::npos) << r.err;

  fake_.On("GET", kLogs, Reply::Json(200, logPage(entries, "c2")));
  auto good = Run({"logs", "tamsel"}, true);
  ASSERT_EQ(good.exit_code, 0) << testkit::Describe(good);
  auto doc = testkit::ParseOneJSON(good.out);
  ASSERT_TRUE(doc) << good.out;
  EXPECT_EQ((*doc)["entries"].size(), 30u);
  EXPECT_EQ((*doc)["entries"][29], entry("2026-08-07T09:00:09Z", "l"));
  EXPECT_EQ((*doc)["nextCursor"], "c2");
}

// An entry whose time does not read, or that has none, prints first with
// its time as sent, in the order logged (the page read newest first); the
// others follow in order.
TEST_F(LogsCmd, AnEntryWithoutAReadableTimePrintsFirst) {
  json null_time = entry("", "null time");
  null_time["timestamp"] = nullptr;
  json no_time = entry("", "no time", "warn");
  no_time.erase("timestamp");
  fake_.On("GET", kLogs,
           Reply::Json(200, logPage({entry("2026-08-07T10:00:02Z", "later"), entry("garbage", "odd", "error"),
                                     null_time, entry("2026-08-07T10:00:00Z", "earlier"), no_time})));
  auto r = Run({"logs", "tamsel"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out,
            "  WARN     no time\n"
            "  INFO     null time\n"
            "garbage  ERROR    odd\n"
            "2026-08-07T10:00:00Z  INFO     earlier\n"
            "2026-08-07T10:00:02Z  INFO     later\n");
  r = Run({"logs", "tamsel"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  ASSERT_EQ((*doc)["entries"].size(), 5u) << r.out;
  EXPECT_EQ((*doc)["entries"][1], entry("garbage", "odd", "error"));
  EXPECT_EQ((*doc)["entries"][2]["timestamp"], "");

  // Following: each poll's odd entry prints once, where the service put it
  // among the poll's lines, and the follow goes on to the next poll (ended
  // here by a failing one).
  const std::vector<json> polls = {
      {entry("2026-08-07T10:00:01Z", "B"), entry("garbage", "odd 1")},
      {entry("2026-08-07T10:00:01Z", "B"), entry("garbage", "odd 1"), null_time, entry("2026-08-07T10:00:02Z", "C")},
  };
  auto calls = std::make_shared<std::atomic<int>>(0);
  fake_.On("GET", kLogs, [calls, polls](const testkit::RecordedRequest& q) {
    if (q.Query("direction") != "forward")
      return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:00Z", "A")})));
    size_t n = calls->fetch_add(1);
    if (n >= polls.size()) return Reply::Json(500, {{"detail", "logs down"}});
    return Reply::Json(200, logPage(polls[n]));
  });
  auto f = Run({"logs", "tamsel", "--follow"});
  EXPECT_EQ(f.exit_code, 5) << testkit::Describe(f);
  EXPECT_NE(f.err.find("logs down"), std::string::npos) << f.err;
  EXPECT_EQ(f.out,
            "2026-08-07T10:00:00Z  INFO     A\n"
            "2026-08-07T10:00:01Z  INFO     B\n"
            "garbage  INFO     odd 1\n"
            "  INFO     null time\n"
            "2026-08-07T10:00:02Z  INFO     C\n");
}

// Following a service that sorts lines without a readable time after every
// timed one: each such line prints once, after the lines the service put
// before it, however many newer lines later polls put before it.
TEST_F(LogsCmd, FollowPrintsALineWithoutATimeOnceBehindAServiceThatSortsItLast) {
  const auto at = [](int s) { return "2026-08-07T10:00:0" + std::to_string(s) + "Z"; };
  const std::vector<json> polls = {
      json::array({entry(at(1), "B"), entry("garbage", "odd 1")}),
      json::array({entry(at(1), "B"), entry(at(2), "C"), entry("garbage", "odd 1")}),
      json::array(
          {entry(at(1), "B"), entry(at(2), "C"), entry(at(3), "D"), entry("garbage", "odd 1"), entry("", "odd 2")}),
  };
  auto calls = std::make_shared<std::atomic<int>>(0);
  const json first = json::array({entry(at(0), "A")});
  fake_.On("GET", kLogs, [calls, polls, first](const testkit::RecordedRequest& q) {
    if (q.Query("direction") != "forward") return Reply::Json(200, logPage(first));
    size_t n = calls->fetch_add(1);
    if (n >= polls.size()) return Reply::Json(500, {{"detail", "logs down"}});
    return Reply::Json(200, logPage(polls[n]));
  });
  auto r = Run({"logs", "tamsel", "--follow"});
  EXPECT_EQ(r.exit_code, 5) << testkit::Describe(r);
  EXPECT_EQ(r.out,
            "2026-08-07T10:00:00Z  INFO     A\n"
            "2026-08-07T10:00:01Z  INFO     B\n"
            "garbage  INFO     odd 1\n"
            "2026-08-07T10:00:02Z  INFO     C\n"
            "2026-08-07T10:00:03Z  INFO     D\n"
            "  INFO     odd 2\n");
}

// Following a service whose times repeat, or do not read, for many polls,
// each bringing the previous poll's lines back with new ones: every line
// prints once, in order. (What the follow remembers, and what it does past
// that, the printer's own tests show on many more lines.)
TEST_F(LogsCmd, FollowPrintsEachLineOnceWhateverTheTimes) {
  // Each poll's new lines, and the last few hundred of the poll before.
  constexpr int kPolls = 8, kPerPoll = 600, kAgain = 300;
  struct Case {
    const char* name;
    std::string time;  // of every line
  };
  for (const Case& c :
       {Case{"the same time on every line", "2030-01-01T00:00:00Z"}, Case{"times that do not read", "not a time"}}) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const std::string time = c.time;
    fake_.On("GET", kLogs, [calls, time](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward") return Reply::Json(200, logPage(json::array()));
      const int n = calls->fetch_add(1);
      if (n >= kPolls) return Reply::Json(500, {{"detail", "logs down"}});
      // The new lines first, as a service sending the newest first would.
      json entries = json::array();
      for (int i = n * kPerPoll; i < (n + 1) * kPerPoll; ++i) entries.push_back(entry(time, "l" + std::to_string(i)));
      for (int i = std::max(0, n * kPerPoll - kAgain); i < n * kPerPoll; ++i) {
        entries.push_back(entry(time, "l" + std::to_string(i)));
      }
      // A type with parameters, which the fake server leaves uncompressed:
      // compressing these replies would take most of the test's time.
      return Reply::Text(200, logPage(entries).dump(), "application/json; charset=utf-8");
    });
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.timeout = std::chrono::minutes(5);
    auto r = testkit::RunInProcess({"logs", "tamsel", "--follow"}, o);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("logs down"), std::string::npos);
    const std::string prefix = time + "  INFO     l";
    size_t at = 0;
    int want = 0;
    for (size_t end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1, ++want) {
      ASSERT_EQ(r.out.substr(at, end - at), prefix + std::to_string(want)) << "line " << want;
    }
    EXPECT_EQ(want, kPolls * kPerPoll);
  }
}

// A line and its twin (the same level and text at the same time) on either
// side of a page boundary within one poll both print, whether their time is
// newer than the poll's start or the very time it started from; the polls
// after bring them back and print nothing again.
TEST_F(LogsCmd, FollowPrintsTwinsAcrossAPageBoundary) {
  const json h = entry("2026-08-07T10:00:02Z", "GET /health 200");
  const struct {
    const char* name;
    std::vector<std::vector<json>> polls;  // each poll's two pages
    std::string want;
  } cases[] = {
      {"advancing times",
       {{json::array({entry("2026-08-07T10:00:01Z", "x"), h}), json::array({h})}, {json::array({h}), json::array({h})}},
       "2026-08-07T10:00:00Z  INFO     A\n2026-08-07T10:00:01Z  INFO     x\n2026-08-07T10:00:02Z  INFO     GET "
       "/health 200\n2026-08-07T10:00:02Z  INFO     GET /health 200\n"},
      {"repeating times",
       {{json::array({h}), json::array()},
        {json::array({h, h}), json::array({h})},
        {json::array({h}), json::array({h, h})}},
       "2026-08-07T10:00:00Z  INFO     A\n2026-08-07T10:00:02Z  INFO     GET /health 200\n2026-08-07T10:00:02Z  INFO  "
       "   GET /health 200\n2026-08-07T10:00:02Z  INFO     GET /health 200\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto polls = c.polls;
    fake_.On("GET", kLogs, [calls, polls](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward")
        return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:00Z", "A")})));
      const bool second = q.Query("cursor").value_or("") == "p2";
      const size_t n = second ? calls->load() - 1 : calls->fetch_add(1);
      if (n >= polls.size()) return Reply::Json(500, {{"detail", "logs down"}});
      return Reply::Json(200, second ? logPage(polls[n][1]) : logPage(polls[n][0], "p2"));
    });
    auto r = Run({"logs", "tamsel", "--follow"});
    EXPECT_EQ(r.exit_code, 5) << testkit::Describe(r);
    EXPECT_EQ(r.out, c.want);
  }
}

// Following through what a service does to its polls: a line stamped before
// an earlier page's newest on a later page of the same poll, a poll that
// brings nothing, lines without a time on the first page, a line that
// reached the service a few seconds late, a poll that fails once, and more
// pages at one time than a poll reads. Each line the service sent prints
// once; the follow ends only when the polls keep failing.
TEST_F(LogsCmd, FollowPrintsEachLineOnceThroughWhatTheServiceDoes) {
  const auto at = [](int s) { return "2026-08-07T10:00:" + std::string(s < 10 ? "0" : "") + std::to_string(s) + "Z"; };
  const json down = json("down");  // a page answered 503
  struct Case {
    const char* name;
    json first;                            // the first page, as sent (newest first)
    std::vector<std::vector<json>> polls;  // each poll's pages, in order
    std::string want;                      // printed, the time column dropped
    int pageBound = 0;                     // pages a poll reads at most; 0: the default
    std::string wantErr = "";
    std::string firstCursor = "";  // the first page's next cursor
  } cases[] = {
      {"a late line on a later page",
       json::array({entry(at(5), "A")}),
       {{json::array({entry(at(5), "A")}), json::array({entry(at(3), "B"), entry(at(6), "C")})}},
       "A B C"},
      {"an empty poll forgets nothing",
       json::array({entry(at(1), "Y"), entry(at(1), "X")}),
       {{json::array()}, {json::array({entry(at(1), "X"), entry(at(1), "Y")})}},
       "X Y"},
      {"lines without a time on the first page",
       json::array({entry("", "continuation"), entry(at(1), "A")}),
       {{json::array({entry(at(1), "A"), entry("", "continuation")})},
        {json::array({entry(at(1), "A"), entry("", "continuation"), entry(at(2), "B")})}},
       "continuation A B"},
      {"a line that reached the service late",
       json::array({entry(at(10), "A")}),
       {{json::array({entry(at(10), "A")})}, {json::array({entry(at(10), "A"), entry(at(7), "late")})}},
       "A late"},
      {"a poll that fails once",
       json::array({entry(at(5), "A")}),
       {{down}, {json::array({entry(at(5), "A"), entry(at(6), "B")})}},
       "A B",
       0,
       "trying again (2 of 4)"},
      {"more pages at one time than a poll reads",
       json::array({entry(at(0), "A")}),
       {{json::array({entry(at(1), "s0")}), json::array({entry(at(1), "s1")}), json::array({entry(at(1), "s2")}),
         json::array({entry(at(1), "s3")}), json::array({entry(at(1), "s4")})}},
       "A s0 s1 s2 s3 s4",
       3},
      // A line without a time, kept where it came, as the lines around it
      // change: it prints once.
      {"the lines before a first page's line without a time dropped",
       json::array({entry("garbage", "U"), entry(at(40), "B"), entry(at(30), "A")}),
       {{json::array({entry("garbage", "U"), entry(at(50), "N")})}},
       "U A B N",
       0,
       "",
       "c1"},
      {"the line before a line without a time dropped",
       json::array({entry(at(0), "A")}),
       {{json::array({entry("garbage", "V"), entry(at(1), "C"), entry("garbage", "U")})},
        {json::array({entry("garbage", "U"), entry(at(3), "D")})}},
       "A V C U D"},
      {"a late line before a line without a time",
       json::array({entry(at(0), "A")}),
       {{json::array({entry(at(1), "X"), entry("garbage", "U"), entry(at(15), "N")})},
        {json::array({entry(at(12), "L"), entry("garbage", "U"), entry(at(15), "N")})}},
       "A X U N L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    // The poll a request without a cursor begins; a cursor "pK" asks for page
    // K of the poll under way.
    auto poll = std::make_shared<std::atomic<int>>(-1);
    auto failed = std::make_shared<std::atomic<bool>>(false);
    const auto first = c.first;
    const auto polls = c.polls;
    const json downPage = down;
    const auto firstCursor = c.firstCursor;
    fake_.On("GET", kLogs, [=](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward") return Reply::Json(200, logPage(first, firstCursor));
      const auto cursor = q.Query("cursor").value_or("");
      const int n = cursor.empty() ? poll->fetch_add(1) + 1 : poll->load();
      const size_t k = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
      if (n >= static_cast<int>(polls.size())) return Reply::Json(500, {{"detail", "logs down"}});
      const auto& pages = polls[n];
      if (pages[k] == downPage && !failed->exchange(true)) return Reply::Json(503, {{"detail", "restarting"}});
      if (pages[k] == downPage) return Reply::Json(200, logPage(json::array()));
      return Reply::Json(200, logPage(pages[k], k + 1 < pages.size() ? "p" + std::to_string(k + 1) : ""));
    });
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    if (c.pageBound > 0) o.walk_bounds = corvane::WalkBounds{.pages = c.pageBound};
    auto r = testkit::RunInProcess({"logs", "tamsel", "--follow"}, o);
    EXPECT_EQ(r.exit_code, 5) << r.err;
    EXPECT_NE(r.err.find("logs down"), std::string::npos) << r.err;
    EXPECT_EQ(testfixture::LastWords(r.out), c.want) << r.out;
    if (!c.wantErr.empty()) {
      EXPECT_NE(r.err.find(c.wantErr), std::string::npos) << r.err;
    }
  }
}

// A poll asks from a stated look-back before the newest line printed; a
// request the service turns down is not asked again.
TEST_F(LogsCmd, FollowAsksFromALookBack) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  fake_.On("GET", kLogs, [calls](const testkit::RecordedRequest& q) {
    if (q.Query("direction") != "forward")
      return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:30Z", "A")})));
    if (calls->fetch_add(1) > 0) return Reply::Json(400, {{"detail", "enough"}});
    return Reply::Json(200, logPage(json::array()));
  });
  auto r = Run({"logs", "tamsel", "--follow"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("enough"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("trying again"), std::string::npos) << r.err;
  std::vector<std::string> starts;
  for (const auto& q : fake_.RequestsTo("GET", kLogs)) {
    if (q.Query("direction") == "forward") starts.push_back(q.Query("start").value_or(""));
  }
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_EQ(starts[0], "2026-08-07T10:00:20Z");
  EXPECT_EQ(starts[1], "2026-08-07T10:00:20Z");
  // Not before the window asked for, nor before a first page that left
  // older lines out.
  for (const auto& [flags, want] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--start", "2026-08-07T10:00:25Z"}, "2026-08-07T10:00:25Z"}, {{"--limit", "1"}, "2026-08-07T10:00:30Z"}}) {
    fake_.ClearRequests();
    calls->store(0);
    const bool cut = flags[0] == "--limit";
    fake_.On("GET", kLogs, [calls, cut](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward")
        return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:30Z", "A")}), cut ? "c1" : ""));
      if (calls->fetch_add(1) > 0) return Reply::Json(400, {{"detail", "enough"}});
      return Reply::Json(200, logPage(json::array()));
    });
    std::vector<std::string> args = {"logs", "tamsel", "--follow"};
    args.insert(args.end(), flags.begin(), flags.end());
    Run(args);
    auto reqs = fake_.RequestsTo("GET", kLogs);
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[1].Query("start").value_or(""), want) << flags[0];
  }
}

// A level word the client does not know is shown as sent (upper case, as
// every level is), not taken for a page that does not decode.
TEST_F(LogsCmd, ALevelTheClientDoesNotKnowIsShown) {
  fake_.On("GET", kLogs,
           Reply::Json(200, logPage({entry("2026-08-07T10:00:00Z", "caps", "WARN"),
                                     entry("2026-08-07T10:00:01Z", "new word", "notice"),
                                     entry("2026-08-07T10:00:02Z", "known", "error")})));
  auto r = Run({"logs", "tamsel"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out,
            "2026-08-07T10:00:00Z  WARN     caps\n"
            "2026-08-07T10:00:01Z  NOTICE   new word\n"
            "2026-08-07T10:00:02Z  ERROR    known\n");
  r = Run({"logs", "tamsel"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["entries"][0]["level"], "WARN");
  EXPECT_EQ((*doc)["entries"][1]["level"], "notice");
}

TEST_F(LogsCmd, NonAdminsAreToldWhy) {
  fake_.On("GET", kLogs, Reply::Json(403, {{"detail", "admin only"}}));
  fake_.On("GET", kServices, Reply::Json(403, {{"detail", "admin only"}}));
  for (const auto& args : std::vector<std::vector<std::string>>{{"logs", "tamsel"}, {"logs", "services"}}) {
    for (bool json_mode : {false, true}) {
      auto r = Run(args, json_mode);
      EXPECT_EQ(r.exit_code, 3) << testkit::Describe(r);
      EXPECT_NE(r.err.find("platform logs are restricted to admin users: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("admin only"), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
}

TEST_F(LogsCmd, ServicesAreListedById) {
  fake_.On("GET", kServices,
           Reply::Json(200, {{"services",
                              {{{"id", "tamsel"}, {"name", "Tamsel API"}, {"description", "main service"}},
                               {{"id", "kafka"}, {"name", "Kafka"}, {"description", nullptr}}}}}));
  auto r = Run({"logs", "services"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out,
            "Platform log services\n\n"
            "  kafka                    Kafka\n"
            "  tamsel                   Tamsel API — main service\n"
            "\n"
            "View logs with: corvane logs <service-id>\n");
  r = Run({"logs", "services"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(*testkit::ParseOneJSON(r.out), json::parse(R"([{"id":"kafka","name":"Kafka"},
                            {"id":"tamsel","name":"Tamsel API","description":"main service"}])"));
  EXPECT_EQ(fake_.Count("GET", kLogs), 0u);
}

// The run's own key cut across two lines, of one page, of two pages of
// --all, or of two pages of a follow's poll: neither line shows any of it.
// Cut across two polls, the later line shows none of it. Lines around it
// show as they are.
TEST_F(LogsCmd, TheRunsKeyCutAcrossLinesIsMaskedInBoth) {
  const std::string key = "Kq7Zp2Lm9Xw4Rt6Yv8Nb3Hs5";
  const auto at = [](int s) { return "2026-08-07T10:00:0" + std::to_string(s) + "Z"; };
  for (size_t cut : {3u, 5u, 12u, 19u, 22u}) {
    const json before = entry(at(1), "see " + key.substr(0, cut)), after = entry(at(2), key.substr(cut) + " now");
    const json other = entry(at(3), "ordinary line");
    const struct {
      const char* name;
      std::vector<std::string> flags;
      std::vector<json> first;               // the first page's pages, as sent (newest first)
      std::vector<std::vector<json>> polls;  // each poll's pages
      bool firstLineShown;                   // whether the line before may show what it holds
    } paths[] = {
        {"one page", {}, {json::array({other, after, before})}, {}, false},
        {"pages of --all", {"--all"}, {json::array({other, after}), json::array({before})}, {}, false},
        {"pages of a poll",
         {"--follow"},
         {json::array({entry(at(0), "A")})},
         {{json::array({before}), json::array({after, other})}},
         false},
        {"two polls", {"--follow"}, {json::array({before})}, {{json::array({after, other})}}, true},
    };
    for (const auto& p : paths) {
      SCOPED_TRACE(std::string(p.name) + ", cut at " + std::to_string(cut));
      auto poll = std::make_shared<std::atomic<int>>(-1);
      const auto first = p.first;
      const auto polls = p.polls;
      fake_.On("GET", kLogs, [=](const testkit::RecordedRequest& q) {
        const auto cursor = q.Query("cursor").value_or("");
        const size_t k = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
        const auto next = [](size_t k, size_t n) { return k + 1 < n ? "p" + std::to_string(k + 1) : std::string(); };
        if (q.Query("direction") != "forward") return Reply::Json(200, logPage(first[k], next(k, first.size())));
        const int n = cursor.empty() ? poll->fetch_add(1) + 1 : poll->load();
        if (n >= static_cast<int>(polls.size())) return Reply::Json(400, {{"detail", "enough"}});
        return Reply::Json(200, logPage(polls[n][k], next(k, polls[n].size())));
      });
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake_, key);
      std::vector<std::string> args = {"logs", "tamsel"};
      args.insert(args.end(), p.flags.begin(), p.flags.end());
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, p.polls.empty() ? 0 : 1) << testkit::Describe(r);
      const size_t second = r.out.find(at(2));
      ASSERT_NE(second, std::string::npos) << r.out;
      EXPECT_NE(r.out.find("INFO     [REDACTED] now\n", second), std::string::npos) << r.out;
      EXPECT_NE(r.out.find("INFO     ordinary line\n"), std::string::npos) << r.out;
      // No three characters of the key in a row where the key was cut.
      for (size_t i = 0; i + 3 <= key.size(); ++i) {
        const size_t shown = r.out.find(key.substr(i, 3), p.firstLineShown ? second : 0);
        EXPECT_EQ(shown, std::string::npos) << key.substr(i, 3) << "\n" << r.out;
      }
      if (!p.firstLineShown) {
        EXPECT_NE(r.out.find("INFO     see [REDACTED]\n"), std::string::npos) << r.out;
      }
    }
  }
}

// The run's own key in base64 cut across two lines, of one page or of two
// pages of --all: each line masks its side of it and keeps the words
// beside it. A part of a key that holds a mark, cut short by an ellipsis,
// is masked as any part is.
TEST_F(LogsCmd, TheRunsKeyInBase64CutAcrossLinesAndAPartWithAMarkAreMasked) {
  const auto at = [](int s) { return "2026-08-07T10:00:0" + std::to_string(s) + "Z"; };
  const struct {
    std::string key;
    std::vector<std::string> lines;  // oldest first
    std::vector<std::string> want;
  } cases[] = {
      {"Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0",
       {"QQ1 S3E3bVoyeFA5d0xyNFRuOF", "ZiM2NZaDZKZDFGczVHYTA= QQ2", "ordinary line"},
       {"QQ1 [REDACTED]", "[REDACTED] QQ2", "ordinary line"}},
      // Cut after its first character, and a word on the line before.
      {"Kq7mZ2xP9wLr4Tn8Vb3cYh6Jd1Fs5Ga0",
       {"QQ1", "see S", "3E3bVoyeFA5d0xyNFRuOFZiM2NZaDZKZDFGczVHYTA= QQ2"},
       {"QQ1", "see [REDACTED]", "[REDACTED] QQ2"}},
      {"Pw7q@m2xRabc", {"retry with Pw7q@m2xR... failed", "ok"}, {"retry with [REDACTED]... failed", "ok"}},
      {"r:4-Xtys", {"retry with r:4-Xt... failed"}, {"retry with [REDACTED]... failed"}},
  };
  for (const auto& c : cases) {
    for (bool all : {false, true}) {
      SCOPED_TRACE(c.lines[0] + (all ? ", pages of --all" : ", one page"));
      // Newest first, each line a page of its own with --all.
      std::vector<json> pages;
      json one = json::array();
      for (size_t i = c.lines.size(); i-- > 0;) {
        const json e = entry(at(static_cast<int>(i) + 1), c.lines[i]);
        one.push_back(e);
        pages.push_back(json::array({e}));
      }
      if (!all) pages = {one};
      fake_.On("GET", kLogs, [pages](const testkit::RecordedRequest& q) {
        const auto cursor = q.Query("cursor").value_or("");
        const size_t k = cursor.empty() ? 0 : std::stoul(cursor.substr(1));
        return Reply::Json(200, logPage(pages[k], k + 1 < pages.size() ? "p" + std::to_string(k + 1) : ""));
      });
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake_, c.key);
      std::vector<std::string> args = {"logs", "tamsel"};
      if (all) args.push_back("--all");
      auto r = testkit::RunInProcess(args, o);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      std::vector<std::string> shown;
      for (size_t from = 0, lead; (lead = r.out.find("INFO     ", from)) != std::string::npos;) {
        const size_t end = r.out.find('\n', lead);
        shown.push_back(r.out.substr(lead + 9, end - lead - 9));
        from = end;
      }
      EXPECT_EQ(shown, c.want) << r.out;
    }
  }
}

// The real binary on a terminal: each poll brings back the last line seen
// (same time stamp) with new lines, some sharing that time stamp; every line
// prints once, and a signal ends the follow with status 0.
TEST_F(LogsCmd, FollowPrintsEachLineOnceUntilStopped) {
  TESTKIT_NEEDS_PTY();
  const std::vector<json> polls = {
      {entry("2026-08-07T10:00:00Z", "A"), entry("2026-08-07T10:00:01Z", "B")},
      {entry("2026-08-07T10:00:01Z", "B"), entry("2026-08-07T10:00:01Z", "C \x1b[31mred"),
       entry("2026-08-07T10:00:02Z", "D")},
      {entry("2026-08-07T10:00:02Z", "D"), entry("2026-08-07T10:00:02Z", "E")},
  };
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    fake_.ClearRequests();
    auto calls = std::make_shared<std::atomic<int>>(0);
    fake_.On("GET", kLogs, [calls, polls](const testkit::RecordedRequest& q) {
      if (q.Query("direction") != "forward")
        return Reply::Json(200, logPage(json::array({entry("2026-08-07T10:00:00Z", "A")})));
      size_t n = std::min<size_t>(calls->fetch_add(1), polls.size() - 1);
      return Reply::Json(200, logPage(polls[n]));
    });
    testkit::PtyOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.env.emplace_back("NO_COLOR", "1");
    auto s = testkit::PtySession::Start({"logs", "tamsel", "--follow"}, o);
    ASSERT_TRUE(s);
    ASSERT_TRUE((*s)->ExpectOutput("Following tamsel logs (Ctrl-C to stop)..."));
    ASSERT_TRUE((*s)->ExpectOutput("  INFO     E", std::chrono::seconds(20))) << (*s)->Output();
    // One more poll that brings nothing new.
    while (calls->load() < 4) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE((*s)->Signal(sig));
    auto code = (*s)->Wait(std::chrono::seconds(10));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0) << (*s)->Output();
    const std::string& out = (*s)->Output();
    for (const std::string line : {"INFO     A", "INFO     B", "INFO     C \\x1b[31mred", "INFO     D", "INFO     E"}) {
      auto at = out.find(line);
      EXPECT_NE(at, std::string::npos) << line << "\n" << out;
      EXPECT_EQ(out.find(line, at + 1), std::string::npos) << line << " printed twice\n" << out;
    }
    EXPECT_LT(out.find("INFO     C"), out.find("INFO     D"));
    // Each poll starts a look-back of 10 seconds before the newest time
    // printed, reading forward.
    std::vector<std::string> starts;
    for (const auto& q : fake_.RequestsTo("GET", kLogs)) {
      if (q.Query("direction") == "forward") starts.push_back(q.Query("start").value_or(""));
    }
    ASSERT_GE(starts.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(starts.begin(), starts.begin() + 4),
              (std::vector<std::string>{"2026-08-07T09:59:50Z", "2026-08-07T09:59:51Z", "2026-08-07T09:59:52Z",
                                        "2026-08-07T09:59:52Z"}));
  }
}

}  // namespace logs_test
