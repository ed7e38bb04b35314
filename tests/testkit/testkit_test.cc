#include <httplib.h>

#ifdef _WIN32
#include <tlhelp32.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/core/context.h"
#include "internal/httpx/httpx.h"
#include "internal/platform/platform.h"
#include "tests/testkit/shared_fake.h"
#include "tests/testkit/testkit.h"

namespace testkit {
namespace {

#ifdef _WIN32
constexpr const char* kConfigHomeVariable = "APPDATA";
#else
constexpr const char* kConfigHomeVariable = "XDG_CONFIG_HOME";
#endif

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

// The threads of this process, the calling one included.
size_t ThreadsOfThisProcess() {
  size_t n = 0;
#ifdef _WIN32
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap == INVALID_HANDLE_VALUE) return 0;
  THREADENTRY32 e{};
  e.dwSize = sizeof e;
  for (BOOL more = Thread32First(snap, &e); more; more = Thread32Next(snap, &e))
    n += e.th32OwnerProcessID == GetCurrentProcessId() ? 1 : 0;
  CloseHandle(snap);
#else
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
#endif
  return n;
}

size_t threads_before_the_deployment = 0;

// Registered before the deployment starts, so it runs after the test kit's
// own exit handlers, just before the process ends.
void ExitCountingThreadsLeft() {
  const size_t now = ThreadsOfThisProcess();
  if (now > threads_before_the_deployment) {
    std::fprintf(stderr, "%zu threads more at the end than before the deployment started\n",
                 now - threads_before_the_deployment);
    std::_Exit(1);
  }
  std::_Exit(0);
}

// Wine, ending a process while one of its threads is inside a socket call,
// can end that thread holding a lock of Wine's own and then wait on it for
// ever: the shared deployment, having served a client that keeps its
// connection, has no thread left once the program exits.
TEST(SharedClientFakeTest, NoThreadOfItsOwnOutlivesTheProgram) {
  // A fresh process of its own: the deployment starts inside the test.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        threads_before_the_deployment = ThreadsOfThisProcess();
        std::atexit(ExitCountingThreadsLeft);
        FakeDeployment& fake = SharedClientFake();
        fake.SetDefault(Reply::Text(200, "ok"));
        auto req = httpx::NewRequest("GET", fake.URL("/x"));
        if (!req) std::_Exit(2);
        auto r =
            httpx::Client(httpx::DefaultTransport(), std::chrono::seconds(60)).Do(core::Context::Background(), *req);
        if (!r || r->body != "ok") std::_Exit(3);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RunCorvaneTest, SealedEnvironmentStdinAndExitCode) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /bin/sh; SealedEnvironmentOnEverySystem covers Windows";
#endif
  ASSERT_TRUE(platform::Setenv("CORVANE_API_KEY", "leaked"));
  RunOptions opts;
  opts.binary = "/bin/sh";
  opts.env = {{"EXTRA", "x1"}};
  opts.stdin_text = "from stdin\n";
  RunResult r = RunCorvane(
      {"-c", "echo \"home=$HOME key=${CORVANE_API_KEY:-none} extra=$EXTRA pwd=$(pwd)\"; cat; echo oops >&2; exit 3"},
      opts);
  ASSERT_TRUE(platform::Unsetenv("CORVANE_API_KEY"));
  EXPECT_EQ(r.exit_code, 3) << Describe(r);
  EXPECT_THAT(r.out, ::testing::HasSubstr("/home key=none extra=x1 pwd="));
  EXPECT_THAT(r.out, ::testing::HasSubstr("/work\nfrom stdin\n"));
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunCorvaneTest, TimeLimitKillsTheWholeGroup) {
#ifdef _WIN32
  GTEST_SKIP() << "needs /bin/sh; TimeLimitKillsWhatTheProgramStarted covers Windows";
#endif
  RunOptions opts;
  opts.binary = "/bin/sh";
  opts.timeout = std::chrono::milliseconds(300);
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunCorvane({"-c", "sleep 120 & sleep 120"}, opts);
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.exit_code, -1);
  // Far below the two minutes the group would run, however busy the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

// The same driver through a child that behaves alike everywhere: the
// variables it sees, its folder, arguments that need quoting on Windows.
TEST(RunCorvaneTest, SealedEnvironmentOnEverySystem) {
  ASSERT_TRUE(platform::Setenv("CORVANE_API_KEY", "leaked"));
  Sandbox sb;
  RunOptions opts;
  opts.binary = testkit::ProbeBinary();
  opts.sandbox = &sb;
  opts.env = {{"EXTRA", "x1"}, {"", "ignored"}, {"EXTRA", "x2"}};
  opts.stdin_text = "from stdin\nline two\n";
  const std::vector<std::string> odd = {"two words", "quote\"inside", "trailing\\", "\\\"", ""};
  std::vector<std::string> args = {"report", "HOME", "CORVANE_API_KEY", "EXTRA"};
  args.push_back(kConfigHomeVariable);
  args.insert(args.end(), odd.begin(), odd.end());
  RunResult r = RunCorvane(args, opts);
  ASSERT_TRUE(platform::Unsetenv("CORVANE_API_KEY"));
  EXPECT_EQ(r.exit_code, 3) << Describe(r);
  for (size_t i = 0; i < args.size(); ++i) {
    EXPECT_THAT(r.out, ::testing::HasSubstr("arg[" + std::to_string(i + 1) + "]=" + args[i] + "\n")) << Describe(r);
  }
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nHOME=" + sb.Home() + "\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nCORVANE_API_KEY unset\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nEXTRA=x2\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\n" + std::string(kConfigHomeVariable) + "=" + sb.ConfigHome() + "\n"));
  auto folder = r.out.find("folder=");
  ASSERT_NE(folder, std::string::npos) << r.out;
  auto end = r.out.find('\n', folder);
  std::string seen = r.out.substr(folder + 7, end - folder - 7);
  // Equivalent on POSIX also when the temporary folder is reached through a link.
  EXPECT_TRUE(seen == sb.WorkDir() || std::filesystem::equivalent(seen, sb.WorkDir()))
      << seen << " vs " << sb.WorkDir();
  EXPECT_EQ(r.out.substr(end + 1), "from stdin\nline two\n");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(RunCorvaneTest, TimeLimitKillsWhatTheProgramStarted) {
  Sandbox sb;
  const std::string marker = sb.root() + "/tmp/survivor";
  RunOptions opts;
  opts.binary = testkit::ProbeBinary();
  opts.sandbox = &sb;
  // Long enough for a loaded machine (or Wine's cmd) to start the grandchild;
  // the child itself would run for two minutes.
  opts.timeout = std::chrono::seconds(20);
  auto start = std::chrono::steady_clock::now();
  RunResult r = RunCorvane({"tree", marker}, opts);
  EXPECT_TRUE(r.timed_out) << Describe(r);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(80));
  ASSERT_TRUE(std::filesystem::exists(marker + ".started")) << "the grandchild had not started by the time limit";
  // A grandchild still alive writes the file once told to; one that the
  // limit ended never does. A loaded machine can only make it late, so
  // that a fault may go unseen in a run, never that a sound run fails.
  std::ofstream(marker + ".go") << "go\n";
  for (int i = 0; i < 100 && !std::filesystem::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "a process the program started outlived the time limit";
}

TEST(RunCorvaneTest, AMissingProgramIsReported) {
  RunResult r = RunCorvane({}, {.binary = Sandbox().root() + "/no-such-program"});
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_THAT(r.err, ::testing::HasSubstr("testkit: cannot run ")) << Describe(r);
}

TEST(PtySessionTest, PromptAnswerAndExitStatus) {
  TESTKIT_NEEDS_PTY();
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
