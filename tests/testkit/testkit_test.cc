#include <httplib.h>

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/testkit/testkit.h"

namespace testkit {
namespace {

TEST(FakeDeploymentTest, RecordsRawPathQueryPairsHeadersAndBody) {
  FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  httplib::Client c("127.0.0.1", fake.port());
  c.set_url_encode(false);  // send the target exactly as written
  auto res = c.Post("/movrindel-tamsel/api/projects/a%2Fb?z=1&a=2&a=3&sp=x+y%26&flag",
                    httplib::Headers{{"X-Probe", "yes"}}, "{\"k\":1}", "application/json");
  ASSERT_TRUE(res);

  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const RecordedRequest& r = reqs[0];
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/movrindel-tamsel/api/projects/a%2Fb");
  EXPECT_EQ(r.raw_query, "z=1&a=2&a=3&sp=x+y%26&flag");
  EXPECT_EQ(r.query, (Pairs{{"z", "1"}, {"a", "2"}, {"a", "3"}, {"sp", "x y&"}, {"flag", ""}}));
  EXPECT_EQ(r.QueryAll("a"), (std::vector<std::string>{"2", "3"}));
  EXPECT_EQ(r.Header("x-probe"), "yes");
  EXPECT_EQ(r.body, "{\"k\":1}");
  EXPECT_EQ(fake.Count("POST", "/movrindel-tamsel/api/projects/a%2Fb"), 1u);
}

TEST(FakeDeploymentTest, LastMatchingRouteWinsAndUnmatchedGetsJson404) {
  FakeDeployment fake;
  fake.OnRegex("*", "/movrindel-[a-z-]+/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  fake.On("GET", "/movrindel-pindar/api/users/me", [](const RecordedRequest& r) {
    return Reply::Json(r.Header("Authorization") == "Bearer k" ? 200 : 401, {{"_id", "u2"}});
  });
  ASSERT_TRUE(fake.Start());
  httplib::Client c("127.0.0.1", fake.port());

  auto mine = c.Get("/movrindel-pindar/api/users/me", httplib::Headers{{"Authorization", "Bearer k"}});
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->status, 200);
  EXPECT_EQ(nlohmann::json::parse(mine->body)["_id"], "u2");

  auto other = c.Delete("/movrindel-ravelin/api/users/me");
  ASSERT_TRUE(other);
  EXPECT_EQ(nlohmann::json::parse(other->body)["_id"], "u1");

  auto none = c.Get("/nothing/here");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->status, 404);
  EXPECT_EQ(none->get_header_value("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(none->body)["detail"], "Not Found");
}

TEST(FakeDeploymentTest, ARouteWithAQueryAnswersThatTargetOnly) {
  FakeDeployment fake;
  fake.On("GET", "/svc/scans?page=2&perPage=50", Reply::Json(200, {{"page", 2}}));
  ASSERT_TRUE(fake.Start());
  httplib::Client c("127.0.0.1", fake.port());
  for (const auto& [target, status] : std::vector<std::pair<std::string, int>>{
           {"/svc/scans?page=2&perPage=50", 200}, {"/svc/scans?perPage=50&page=2", 404}, {"/svc/scans", 404}}) {
    auto res = c.Get(target);
    ASSERT_TRUE(res) << target;
    EXPECT_EQ(res->status, status) << target;
  }
}

TEST(RunCorvaneTest, SealedEnvironmentStdinAndExitCode) {
  setenv("CORVANE_API_KEY", "leaked", 1);
  RunOptions opts;
  opts.binary = "/bin/sh";
  opts.env = {{"EXTRA", "x1"}};
  opts.stdin_text = "from stdin\n";
  RunResult r = RunCorvane(
      {"-c", "echo \"home=$HOME key=${CORVANE_API_KEY:-none} extra=$EXTRA pwd=$(pwd)\"; cat; echo oops >&2; exit 3"},
      opts);
  unsetenv("CORVANE_API_KEY");
  EXPECT_EQ(r.exit_code, 3) << Describe(r);
  EXPECT_THAT(r.out, ::testing::HasSubstr("/home key=none extra=x1 pwd="));
  EXPECT_THAT(r.out, ::testing::HasSubstr("/work\nfrom stdin\n"));
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunCorvaneTest, TimeLimitKillsTheWholeGroup) {
  RunOptions opts;
  opts.binary = "/bin/sh";
  opts.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunCorvane({"-c", "sleep 30 & sleep 30"}, opts);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PtySessionTest, PromptAnswerAndExitStatus) {
  PtyOptions opts;
  opts.binary = "/bin/sh";
  auto s = PtySession::Start({"-c", "[ -t 0 ] && printf 'Name: '; read x; echo \"got $x\"; exit 4"}, opts);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Name: ")) << (*s)->Output();
  ASSERT_TRUE((*s)->Send("bob\r"));
  auto m = (*s)->ExpectOutputRegex("got [a-z]+");
  EXPECT_TRUE(m) << m.error().Text();
  auto code = (*s)->Wait();
  ASSERT_TRUE(code) << code.error().Text();
  EXPECT_EQ(*code, 4);
}

TEST(JsonTest, ExactlyOneDocument) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"{\n  \"a\": 1\n}\n", true}, {"[]", true},       {"{} {}", false}, {"", false},
      {"note\n{}", false},          {"{\"a\":", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseOneJSON(c.text).has_value(), c.ok) << c.text;
  }
}

TEST(StripAnsiTest, RemovesStylesAndTitles) {
  EXPECT_EQ(StripAnsi("\x1b[1;38;5;12mTitle\x1b[0m \x1b]0;t\x07ok"), "Title ok");
}

}  // namespace
}  // namespace testkit
