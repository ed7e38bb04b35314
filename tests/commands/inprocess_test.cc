// The in-process runner: each run sees only its own arguments, environment,
// standard input and working directory, and leaves nothing behind for the
// next run or for the test process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/styles.h"
#include "tests/testkit/testkit.h"

namespace inprocess_test {

using nlohmann::json;
using testkit::Reply;

// Runs commands inside the test process against one fake service and one sandbox directory, both
// owned by the fixture. SetUp starts the fake and registers its replies, then Run packs arguments,
// variables and input into options and hands them to RunInProcess. One test makes a series of runs
// in a fixed order and afterwards reads the requests the fake recorded; the other follows standard
// input, the error stream and the exit status.
constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";
constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";

// The error_code overload returns an empty path when the lookup fails, where the plain one would
// throw and end the test.
std::string Cwd() {
  std::error_code ec;
  return std::filesystem::current_path(ec).string();
}

class InProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
    fake_.On("GET", kProjects,
             Reply::Json(200, {{"docs", json::array()},
                               {"totalDocs", 0},
                               {"limit", 20},
                               {"totalPages", 1},
                               {"hasPrevPage", false},
                               {"hasNextPage", false},
                               {"page", 1},
                               {"pagingCounter", 1}}));
  }
  // Leaving out `in` means no input at all. The runs of one test share sb_, so a file written
  // there is seen by each later run; googletest builds a new fixture, and so a new sandbox, for
  // the next test.
  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env, std::optional<std::string> in = {}) {
    testkit::RunOptions o;
    o.env = std::move(env);
    o.stdin_text = std::move(in);
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }
  testkit::FakeDeployment fake_;
  testkit::Sandbox sb_;
};

TEST_F(InProcess, RunsLeaveNoStateBehind) {
  const std::string cwd = Cwd();
  // The process itself must start without the key, or the same check after each run would say
  // nothing about the run.
  ASSERT_EQ(std::getenv("CORVANE_API_KEY"), nullptr);
  // The configuration file puts its values into the run's environment.
  sb_.WriteFile(".env", "CORVANE_BASE_URL=" + fake_.BaseURL() + "\nCORVANE_API_KEY=file-key-123456\n");

  // The order matters: a step with flags or variables is followed by one without them, so a value
  // that stayed behind would change the later step's output.
  struct Step {
    std::vector<std::string> args;
    testkit::Pairs env;
    int code;
    std::string out_prefix;  // what standard output starts with
  } steps[] = {
      {{"--output-format", "json", "project", "list", "--search", "shop", "--page", "3"}, {}, 0, "{\n  \"docs\": []"},
      // Text again, the flags back at their defaults, the file's key used.
      {{"project", "list"}, {}, 0, "No projects found."},
      {{"config", "show"}, {{"CLICOLOR_FORCE", "1"}}, 0, testkit::styles::kSuccess + "Configuration: OK"},
      {{"config", "show"}, {}, 0, "Configuration: OK\n"},
      {{"bogus"}, {}, 1, ""},
      {{"version"}, {}, 0, "Corvane CLI "},
  };
  for (const auto& s : steps) {
    auto r = Run(s.args, s.env);
    EXPECT_EQ(r.exit_code, s.code) << s.args[0] << " " << testkit::Describe(r);
    // rfind from position 0 is a starts-with test. The empty prefix of "bogus" matches whatever
    // was printed, so that step rests on its exit code.
    EXPECT_EQ(r.out.rfind(s.out_prefix, 0), 0u) << s.args[0] << " " << r.out;
    EXPECT_EQ(Cwd(), cwd);
    EXPECT_EQ(std::getenv("CORVANE_API_KEY"), nullptr);
    EXPECT_EQ(std::getenv("CLICOLOR_FORCE"), nullptr);
  }
  auto reqs = fake_.RequestsTo("GET", kProjects);
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Query("search"), "shop");
  EXPECT_EQ(reqs[0].Query("page"), "3");
  // A missing search and a page of 1 show that "shop" and 3 from the first run were dropped.
  EXPECT_EQ(reqs[1].Query("search"), std::nullopt);
  EXPECT_EQ(reqs[1].Query("page"), "1");
  EXPECT_EQ(reqs[1].Header("Authorization"), "Bearer file-key-123456");
}

TEST_F(InProcess, StandardInputErrorAndExitStatus) {
  // The reply is 200 only for the token without its line end, so exit status 0 proves that the
  // newline was trimmed.
  fake_.On("POST", kKeys, [](const testkit::RecordedRequest& r) {
    auto body = json::parse(r.body);
    return Reply::Json(body["params"]["token"] == "tok-from-stdin" ? 200 : 422,
                       {{"id", "k1"}, {"name", "n"}, {"userId", "u1"}, {"type", "github_pat"}});
  });
  auto env = testkit::DeploymentEnv(fake_);
  auto r = Run({"key", "add", "--name", "n", "--token", "-"}, env, "tok-from-stdin\n");
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Key registered successfully!"), std::string::npos) << r.out;

  // No input at all: one error line, nothing sent.
  fake_.ClearRequests();
  r = Run({"key", "add", "--name", "n", "--token", "-"}, env);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "cannot read the token from standard input: EOF\n");
  EXPECT_EQ(fake_.Count("POST", kKeys), 0u);

  // No reply is registered for the runner list, so it gets this default, and a 404 becomes exit
  // status 4.
  fake_.SetDefault(Reply::Json(404, {{"detail", "gone"}}));
  r = Run({"runner", "list"}, env);
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("gone"), std::string::npos) << r.err;
}

}  // namespace inprocess_test
