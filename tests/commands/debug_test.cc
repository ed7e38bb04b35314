// --debug on the checks login and status make before any command runs: the
// facade records the exchanges and the command prints them to standard
// error, escaped, never with the key; without the flag nothing is printed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace debug_test {

using testkit::Reply;

constexpr const char* kKey = "good-key-123456";

TEST(DebugLog, ChecksHandTheirExchangesToTheCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "" is the fake's base URL
    std::vector<std::string> has;   // in standard error; none: no debug output at all
  } cases[] = {
      {"status",
       {"status", "--debug"},
       {"[DEBUG] GET /movrindel-tamsel HTTP/1.1", "[DEBUG] HTTP/1.1 200 OK", "up\\x1b[2J\\u009b1m"}},
      {"login",
       {"login", "--url", "", "--api-key", kKey, "--debug"},
       {"[DEBUG] GET /movrindel-pindar/api/users/me HTTP/1.1", "user-7"}},
      {"status without the flag", {"status"}, {}},
      {"login without the flag", {"login", "--url", "", "--api-key", kKey}, {}},
  };
  for (auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    // ESC and the one-byte C1 form of its "[" (U+009B) both steer a terminal.
    fake.SetDefault(Reply::Text(200, "up\x1b[2J\u009b1m", "text/plain"));
    fake.On("GET", "/movrindel-pindar/api/users/me", Reply::Text(200, R"({"_id":"user-7"})", "application/json"));
    testkit::Sandbox sb;
    testkit::RunOptions o;
    o.sandbox = &sb;
    o.env = testkit::DeploymentEnv(fake, kKey);
    for (auto& a : c.args) {
      if (a.empty()) a = fake.BaseURL();
    }
    auto r = testkit::RunInProcess(c.args, o);
    ASSERT_EQ(r.exit_code, 0) << c.name << " " << testkit::Describe(r);
    for (const auto& h : c.has) EXPECT_NE(r.err.find(h), std::string::npos) << c.name << ": " << h << "\n" << r.err;
    if (c.has.empty()) {
      EXPECT_EQ(r.err.find("[DEBUG]"), std::string::npos) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << c.name;
    EXPECT_EQ(r.err.find("\u009b"), std::string::npos) << c.name;
  }
}

// Secrets the program sent never show in a dump, wherever the service puts
// them: echoed in a 422 under a key the redactor does not know, in a text
// body, or in a reply too deep to read (then the body is withheld).
TEST(DebugLog, SecretsTheProgramSentAreMaskedEverywhere) {
  const std::string token = "ghp_tokenvalue12345";
  const std::vector<std::string> key_add = {"key", "add", "--name", "k", "--token", token, "--debug"};
  struct Case {
    const char* name;
    Reply reply;
    std::string has;                     // in standard error
    std::vector<std::string> args = {};  // none: key_add
  } cases[] = {
      {"422 input",
       Reply::Text(422,
                   R"({"detail":[{"msg":"bad","loc":["body","name"],"input":{"echo":")" + token + R"(","key":")" +
                       std::string(kKey) + R"("}}]})",
                   "application/json"),
       R"("echo":"[REDACTED]")"},
      {"text body", Reply::Text(500, "token " + token + " and key " + kKey + " refused", "text/plain"),
       "token [REDACTED] and key [REDACTED] refused"},
      {"too deep",
       Reply::Text(500, std::string(100000, '[') + "\"" + token + "\"" + std::string(100000, ']'), "application/json"),
       "[body withheld: not readable as JSON"},
      // Provider credentials: their secret members are masked, the others kept.
      {"credentials echoed",
       Reply::Text(200, R"({"_id":"p1","note":"AKIA-access-1 )" + token + R"( in us-east-1"})", "application/json"),
       "[REDACTED] [REDACTED] in us-east-1",
       {"profile", "create", "--name", "x", "--provider", "bedrock", "--debug", "--credentials",
        R"({"type":"aws_iam","access_key":"AKIA-access-1","secret_key":")" + token + R"(","region":"us-east-1"})"}},
  };
  for (const auto& c : cases) {
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    fake.SetDefault(c.reply);
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake, kKey);
    // The binary itself: the dumps go straight to its standard error.
    auto r = testkit::RunCorvane(c.args.empty() ? key_add : c.args, o);
    EXPECT_NE(r.err.find(c.has), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find(token), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find("AKIA-access-1"), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
    EXPECT_EQ(r.err.find(kKey), std::string::npos) << c.name << "\n" << r.err.substr(0, 2000);
  }
}

}  // namespace debug_test
