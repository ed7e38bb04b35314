// A service's words in a failed run's error line, on every path that shows
// it (text mode, JSON mode, debug lines): the run's key in its spellings
// and credentials by their shape are masked; the program's words around
// them, and the service's named values, are shown as written.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace error_line_paths_test {
using nlohmann::json;
using testkit::Reply;

constexpr const char* kRunKey = "rk-9f8e7d6c5b4a/Own+Key";
constexpr const char* kMe = "/movrindel-pindar/api/users/me";
constexpr const char* kProjectID = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

// What a service says, and what of it must not be shown (none: all of it
// is shown as written).
struct Said {
  const char* name;
  std::string words;
  std::vector<std::string> hidden;
};

const std::vector<Said>& Messages() {
  static const std::vector<Said> all = {
      {"the run's key", std::string("echo ") + kRunKey + " back", {"9f8e7d6c5b4a"}},
      {"the run's key JSON-escaped", R"(got "rk-9f8e7d6c5b4a\/Own+Key")", {"9f8e7d6c5b4a"}},
      {"the run's key percent-encoded", "see rk-9f8e7d6c5b4a%2FOwn%2BKey", {"9f8e7d6c5b4a"}},
      {"a bearer credential", "sent Authorization: Bearer EvBr-7766 twice", {"EvBr-7766"}},
      {"the run's key in base64", "sent cmstOWY4ZTdkNmM1YjRhL093bitLZXk= twice", {"cmstOWY4ZTdkNmM1"}},
      {"the run's key as HTML", "got rk-9f8e7d6c5b4a&#x2F;Own&#43;Key back", {"9f8e7d6c5b4a"}},
      {"name=value and name: value", "password=EvPw-Hunter2 then token: EvTok-8899", {}},
      {"spellings of a password's name", "Pwd=LoginPwd-77 PASSWD: LoginPw-66", {}},
  };
  return all;
}

struct Path {
  const char* name;
  std::vector<std::string> flags;
  testkit::Pairs env;
};

const Path kPaths[] = {
    {"text mode", {}, {}},
    {"JSON mode", {"--output-format", "json"}, {}},
    {"debug lines", {}, {{"CORVANE_DEBUG", "true"}}},
};

class ErrorLinePaths : public testfixture::DeploymentTest {
 protected:
  testkit::RunResult RunOn(const Path& path, std::vector<std::string> args) {
    args.insert(args.begin(), path.flags.begin(), path.flags.end());
    testkit::RunOptions o;
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_, kRunKey), path.env);
    return testkit::RunInProcess(args, o);
  }

  // The run failed with `status`, its error line holds `kept` as written,
  // and nothing it printed shows what `said` hides.
  static void Expect(const testkit::RunResult& r, int status, const std::string& kept, const Said& said) {
    EXPECT_EQ(r.exit_code, status) << testkit::Describe(r);
    EXPECT_NE(r.err.find(kept), std::string::npos) << r.err;
    for (const auto& h : said.hidden) EXPECT_EQ((r.out + r.err).find(h), std::string::npos) << h << "\n" << r.err;
    if (said.hidden.empty()) {
      EXPECT_NE(r.err.find(said.words), std::string::npos) << r.err;
    }
  }
};

// The key check's refusal (login) quotes the reply's body.
TEST_F(ErrorLinePaths, ARefusedKeyChecksBody) {
  for (const auto& path : kPaths) {
    for (const auto& said : Messages()) {
      SCOPED_TRACE(std::string(path.name) + ", " + said.name);
      fake_.On("GET", kMe, Reply::Json(401, {{"detail", "token refused; " + said.words}}));
      auto r = RunOn(path, {"login", "--url", fake_.BaseURL(), "--api-key", kRunKey});
      Expect(r, 1, "API key validation failed: failed to fetch current user: status 401, body: ", said);
    }
  }
}

// A generated client's refused reply: its status line and details.
TEST_F(ErrorLinePaths, AGeneratedClientsRefusal) {
  for (const auto& path : kPaths) {
    for (const auto& said : Messages()) {
      SCOPED_TRACE(std::string(path.name) + ", " + said.name);
      fake_.On("GET", std::string("/movrindel-tamsel/api/code/projects/") + kProjectID,
               Reply::Json(403, {{"detail", said.words}}));
      auto r = RunOn(path, {"project", "sync", kProjectID});
      Expect(r, 3, "failed to find project: 403 Forbidden: ", said);
    }
  }
}

}  // namespace error_line_paths_test
