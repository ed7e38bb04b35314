// status against a fake deployment whose services answer in every way.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace status_test {

using nlohmann::json;
using testkit::Reply;

// Runs the status command against fake services and checks the text report, the JSON document, the
// error line and the exit code together. A test sets replies on a fake deployment, passes its
// addresses and a key through the environment, runs the command in process and compares what came
// out; the interrupt test uses a terminal session instead. The fake has to be started before its
// addresses are read, which SetUp does for fake_. A refused key ends with 3, while settings that
// do not load, or a deployment where nothing answers, end with 1.
class Status : public ::testing::Test {
 protected:
  // A fatal failure here makes googletest skip the test body, so no test runs against a fake that
  // did not start.
  void SetUp() override { ASSERT_TRUE(fake_.Start()); }
  // Suits tests that need nothing but arguments and an environment. Those that need files on disk
  // fill in RunOptions themselves to name a sandbox.
  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env) {
    testkit::RunOptions o;
    o.env = std::move(env);
    return testkit::RunInProcess(args, o);
  }
  // googletest builds a new fixture for each test, so replies and logged requests do not carry
  // over from one test to the next.
  testkit::FakeDeployment fake_;
};

// One answer of each kind in a single run: 200 and 404 are "ok", 401 is a warning on its service's
// line, and 500 is an error although the service was reachable.
TEST_F(Status, EveryKindOfAnswer) {
  fake_.On("GET", "/movrindel-pindar", Reply::Json(200, json::object()));
  fake_.On("GET", "/movrindel-ravelin", Reply::Json(401, json::object()));
  fake_.On("GET", "/movrindel-mirel-api", Reply::Json(500, json::object()));
  Reply slow = Reply::Json(200, json::object());
  // The report must call Sorbel unreachable, so the probe has to give up before these eight
  // seconds are over.
  slow.delay = std::chrono::milliseconds(8000);
  fake_.On("GET", "/movrindel-sorbel", slow);
  // Tamsel falls to the fake's default 404; Nimbrel's port refuses.
  std::string refused = testkit::UnusedLoopbackURL();
  // A key of 12 characters is shown as "****" with nothing of it left. The 18-character key of the
  // next test keeps two at each end, "ba****ij".
  auto env = testkit::DeploymentEnv(fake_, "abcdefghijkl");
  // A service's own URL variable overrides the address derived from the deployment, for that
  // service alone.
  env.push_back({"NIMBREL_URL", refused});
  auto r = Run({"status"}, env);
  // Ravelin refused the key: the check fails, after the whole report.
  ASSERT_EQ(r.exit_code, 3) << testkit::Describe(r);
  // The expected text stops after the arrow under Sorbel (the three escaped bytes are its UTF-8
  // form), so the wording of the time-out itself is left open.
  std::string want_head =
      "Configuration\n"
      "  Status:              ok\n"
      "  Pindar:              " +
      fake_.URL("/movrindel-pindar") +
      "\n"
      "\n"
      "Authentication\n"
      "  Status:              error\n"
      "  API Key:             ****\n"
      "Rejected: HTTP 401 from Ravelin.\n"
      "\n"
      "API Services\n"
      "  Pindar:              ok reachable (HTTP 200)\n"
      "  Ravelin:             warning reachable (HTTP 401 - API key rejected)\n"
      "  Tamsel:              ok reachable (HTTP 404)\n"
      "  Mirel:               error reachable (HTTP 500)\n"
      "  Sorbel:              error unreachable\n"
      "    \xe2\x86\x92 ";
  EXPECT_EQ(r.out.substr(0, want_head.size()), want_head) << r.out;
  // Nimbrel is searched for separately because the free wording of Sorbel's failure stands between
  // the two.
  auto nimbrel = r.out.find("  Nimbrel:             error unreachable\n    \xe2\x86\x92 ");
  EXPECT_NE(nimbrel, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("abcdefghijkl"), std::string::npos);
  // Every probe carried the key to its own service.
  auto reqs = fake_.RequestsTo("GET", "/movrindel-pindar");
  // Guards the index below, and shows that the service was probed once, without a second try.
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Authorization"), "Bearer abcdefghijkl");
}

// The Authentication block claims only what the probes showed: "ok" when a
// service took the key, an error naming each refusal, and a key that no
// answer could tell about is said to be unchecked. A refused key, or a
// deployment that never answered, fails the run after the whole report.
TEST_F(Status, TheKeyIsOkOnlyWhenAServiceTookIt) {
  // One refusal outweighs any acceptance: in "refusals by status" Ravelin answers 200, yet the
  // badge is "error" and the exit code 3. Refusals are grouped by status, and the names inside a
  // group keep the order of the report. Answers of 500 and above say nothing about the key, so
  // that row is a warning and exits with 0.
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> answers;  // path, status; else the default
    int fallback;                                      // 0: nothing listens
    std::string badge, line;                           // below "API Key"
    int exit_code;
    std::string err;
    bool authenticated;
  } cases[] = {
      {"every service takes it", {}, 200, "ok", "", 0, "", true},
      {"a 404 root took the key too", {{"/movrindel-pindar", 200}}, 404, "ok", "", 0, "", true},
      {"every service refuses it",
       {},
       401,
       "error",
       "Rejected: HTTP 401 from Pindar, Ravelin, Tamsel, Mirel, Sorbel and Nimbrel.\n",
       3,
       "API key rejected: HTTP 401 from Pindar, Ravelin, Tamsel, Mirel, Sorbel and Nimbrel - run 'corvane login'\n",
       false},
      {"refusals by status",
       {{"/movrindel-pindar", 403}, {"/movrindel-mirel-api", 403}, {"/movrindel-ravelin", 200}},
       401,
       "error",
       "Rejected: HTTP 403 from Pindar and Mirel; HTTP 401 from Tamsel, Sorbel and Nimbrel.\n",
       3,
       "API key rejected: HTTP 403 from Pindar and Mirel; HTTP 401 from Tamsel, Sorbel and Nimbrel - run 'corvane "
       "login'\n",
       false},
      {"only failures answered",
       {},
       503,
       "warning",
       "Not checked: every service that answered failed (HTTP 500 or above).\n",
       0,
       "",
       false},
      {"nothing answers",
       {},
       0,
       "warning",
       "Not checked: no service answered.\n",
       1,
       "no service answered; the deployment could not be checked\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fake of its own, so that the paths set for one row do not override the
    // default of the next.
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    // A fallback of 0 is no HTTP status, so 200 stands in for it. That reply is not reached,
    // because the base URL of that row points at a port where nothing listens.
    fake.SetDefault(Reply::Json(c.fallback == 0 ? 200 : c.fallback, json::object()));
    for (const auto& [path, status] : c.answers) fake.On("GET", path, Reply::Json(status, json::object()));
    testkit::Pairs env = {{"CORVANE_BASE_URL", c.fallback == 0 ? testkit::UnusedLoopbackURL() : fake.BaseURL()},
                          {"CORVANE_API_KEY", "bad-key-abcdefghij"}};
    auto r = Run({"status"}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << testkit::Describe(r);
    // The final newline is the blank line that ends the block. With the badge "ok" the extra line
    // is empty, so the blank line must follow "API Key" directly; with a warning or an error the
    // explanation comes between them.
    const std::string block =
        "Authentication\n"
        "  Status:              " +
        c.badge + "\n  API Key:             ba****ij\n" + c.line + "\n";
    EXPECT_NE(r.out.find(block), std::string::npos) << r.out;
    // Compared whole, so a row that expects no error text also fails on a stray message.
    EXPECT_EQ(r.err, c.err);

    // The same deployment is asked again in JSON mode. The exit code and the error line must not
    // depend on the output format.
    r = Run({"status", "--output-format", "json"}, env);
    EXPECT_EQ(r.exit_code, c.exit_code) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["authenticated"], c.authenticated);
    // Holds in every row, even when nothing answered: whether the settings load is judged apart
    // from what the probes find.
    EXPECT_EQ((*doc)["config_ok"], true);
    EXPECT_EQ(r.err, c.err);
  }
}

// One service is down, yet the run exits with 0 and counts as authenticated, since the others
// answered 200 with the key.
TEST_F(Status, JSONDocument) {
  fake_.SetDefault(Reply::Json(200, json::object()));
  auto env = testkit::DeploymentEnv(fake_);
  env.push_back({"NIMBREL_URL", testkit::UnusedLoopbackURL()});
  auto r = Run({"status", "--output-format", "json"}, env);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["config_ok"], true);
  EXPECT_EQ((*doc)["authenticated"], true);
  // When the settings load, the member is left out, not written as null or as an empty text.
  EXPECT_FALSE(doc->contains("config_error"));
  ASSERT_EQ((*doc)["services"].size(), 6u);
  // Comparing the whole object also proves that a reachable service has no "error" member.
  EXPECT_EQ(
      (*doc)["services"][0],
      json({{"name", "Pindar"}, {"url", fake_.URL("/movrindel-pindar")}, {"reachable", true}, {"http_status", 200}}));
  // The services keep the order of the text report, which puts Nimbrel last, at index 5.
  const json& nimbrel = (*doc)["services"][5];
  EXPECT_EQ(nimbrel["reachable"], false);
  EXPECT_FALSE(nimbrel.contains("http_status"));
  EXPECT_TRUE(nimbrel.contains("error"));
  // The order of members is checked in the raw text, because nlohmann::json sorts the keys of a
  // parsed object and the original order is lost.
  EXPECT_LT(r.out.find("\"authenticated\""), r.out.find("\"config_ok\""));
  EXPECT_LT(r.out.find("\"config_ok\""), r.out.find("\"services\""));
}

TEST_F(Status, MissingKeyReportsAndFails) {
  auto r = Run({"status"}, {{"CORVANE_BASE_URL", fake_.BaseURL()}});
  EXPECT_EQ(r.exit_code, 1);
  // The report is complete even when the settings are bad. The last heading has no rows under it,
  // since there are no services to probe.
  EXPECT_EQ(r.out,
            "Configuration\n"
            "  Status:              error\n"
            "configuration error: CORVANE_API_KEY: required but not set\n"
            "\n"
            "Authentication\n"
            "  Status:              error\n"
            "Set CORVANE_API_KEY in your .env file or environment.\n"
            "\n"
            "API Services\n");
  EXPECT_EQ(r.err, "configuration invalid: configuration error: CORVANE_API_KEY: required but not set\n");
  // Without a key nothing may be sent, even though the deployment's address is known.
  EXPECT_EQ(fake_.Requests().size(), 0u);

  // With an empty environment the problems are gathered, five of them, instead of stopping at the
  // first.
  r = Run({"status", "--output-format", "json"}, {});
  EXPECT_EQ(r.exit_code, 1);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["config_ok"], false);
  EXPECT_EQ((*doc)["authenticated"], false);
  EXPECT_TRUE((*doc)["services"].is_null());
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ((*doc)["config_error"].get<std::string>().rfind("configuration errors (5):\n", 0), 0u);
  EXPECT_NE(r.err.find("configuration invalid: configuration errors (5):"), std::string::npos);
}

TEST_F(Status, CtrlCStopsTheProbes) {
  TESTKIT_NEEDS_PTY();
  // The replies would come after two minutes; the stop is told by ending
  // well before them, however busy the machine.
  Reply slow = Reply::Json(200, json::object());
  // The limits below are kept under these 120 seconds: the wait ends at 90 and the measured time
  // must be below 60. An exit inside them cannot have come from a reply.
  slow.delay = std::chrono::seconds(120);
  fake_.SetDefault(slow);
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  auto s = testkit::PtySession::Start({"status"}, o);
  ASSERT_TRUE(s);
  // Interrupted once a probe is waiting for its reply.
  const auto asked = std::chrono::steady_clock::now();
  // The loop ends with the first logged request or after 60 seconds. The assertion after it tells
  // the two apart, so the signal is not sent before a probe is under way.
  while (fake_.Requests().empty() && std::chrono::steady_clock::now() - asked < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(fake_.Requests().empty()) << (*s)->Output();
  // Measured from just before the signal, which leaves out the time the command took to start up.
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE((*s)->Signal(SIGINT));
  auto code = (*s)->Wait(std::chrono::seconds(90));
  ASSERT_TRUE(code);
  // The command must come to its own end with status 1 and name the cancellation in its output,
  // not merely disappear.
  EXPECT_EQ(*code, 1) << (*s)->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60)) << (*s)->Output();
  EXPECT_NE((*s)->Output().find("context canceled"), std::string::npos) << (*s)->Output();
}

// The Authentication block asks for a key only when the key is what is
// missing; under another load error it points at that error.
TEST_F(Status, AuthenticationHintFollowsTheLoadError) {
  // These are the two hints a row can expect. A missing key asks for the key even when a URL is
  // wrong as well; with a key present, the hint points at the configuration error instead.
  const std::string ask = "Set CORVANE_API_KEY in your .env file or environment.\n";
  const std::string see = "Not checked: the configuration above could not be loaded.\n";
  const std::string base = fake_.BaseURL();
  struct Case {
    const char* name;
    testkit::Pairs env;
    std::vector<std::string> args;
    std::string hint;
  } cases[] = {
      {"no key", {{"CORVANE_BASE_URL", base}}, {"status"}, ask},
      {"no key, a URL wrong too", {{"CORVANE_BASE_URL", base}, {"PINDAR_URL", "ftp://x"}}, {"status"}, ask},
      {"a bad time-out",
       {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", "k-123456789"}, {"CORVANE_TIMEOUT", "2x"}},
       {"status"},
       see},
      {"a wrong URL",
       {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", "k-123456789"}, {"PINDAR_URL", "ftp://x"}},
       {"status"},
       see},
      {"a missing --config file",
       {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", "k-123456789"}},
       {"--config", "missing.env", "status"},
       see},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args, c.env);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    // The hint has to follow the status line directly, so no "API Key" line may appear when the
    // settings did not load.
    EXPECT_NE(r.out.find("Authentication\n  Status:              error\n" + c.hint), std::string::npos) << r.out;
  }
}

// Without a key the Authentication block says what stood in its place: the
// sample's placeholder (never echoed), or another program's .env in the
// working folder that shadows the user's own file.
TEST_F(Status, NoKeyNamesWhatWasRead) {
  const std::string base = fake_.BaseURL();
  const std::string sample = "cvpat_your_api_key_here";
  const std::string login = "is the built-in sample's placeholder, not a key; run 'corvane login'\n";
  {
    SCOPED_TRACE("placeholder in the environment");
    auto r = Run({"status"}, {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", sample}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("  Status:              error\nCORVANE_API_KEY in the environment " + login),
              std::string::npos)
        << r.out;
    // The placeholder is searched for in both streams, since the error line could repeat it as
    // easily as the report.
    EXPECT_EQ((r.out + r.err).find(sample), std::string::npos);
  }
  {
    SCOPED_TRACE("placeholder in the user's file");
    testkit::Sandbox box;
    box.WriteFile(box.ConfigFile(), "CORVANE_BASE_URL=" + base + "\nCORVANE_API_KEY=" + sample + "\n");
    testkit::RunOptions o;
    // The options hold a pointer to the sandbox, so the box must outlive the run. Here the message
    // has to name the file the placeholder came from.
    o.sandbox = &box;
    auto r = testkit::RunInProcess({"status"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.out.find("CORVANE_API_KEY in " + box.ConfigFile() + " " + login), std::string::npos) << r.out;
    EXPECT_EQ((r.out + r.err).find(sample), std::string::npos);
  }
  {
    SCOPED_TRACE("another program's .env in the working folder");
    testkit::Sandbox box;
    // The user's file holds working settings, while the .env beside the command holds none that
    // belong to corvane.
    box.WriteFile(box.ConfigFile(), "CORVANE_BASE_URL=" + base + "\nCORVANE_API_KEY=k-123456789\n");
    box.WriteFile(".env", "DATABASE_URL=postgres://db\nPORT=3000\n");
    testkit::RunOptions o;
    o.sandbox = &box;
    // It is passed over: the user's settings are the run's.
    auto r = testkit::RunInProcess({"status"}, o);
    // No replies are set on fake_ here, so each probe gets its default 404. That counts as
    // reachable with the key accepted, hence 0.
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find("Authentication\n  Status:              ok\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("k-123456789"), std::string::npos);
  }
  {
    SCOPED_TRACE("another program's .env and no user file");
    testkit::Sandbox box;
    box.WriteFile(".env", "DATABASE_URL=postgres://db\nPORT=3000\n");
    testkit::RunOptions o;
    o.sandbox = &box;
    auto r = testkit::RunInProcess({"status"}, o);
    EXPECT_EQ(r.exit_code, 1);
    // Both places are named, the file that was read and the one that does not exist, before the
    // usual request for a key.
    EXPECT_NE(r.out.find("  Status:              error\nNo settings found: " + box.Path(".env") +
                         " holds no corvane settings, and " + box.ConfigFile() +
                         " does not exist.\nSet CORVANE_API_KEY in your .env file or environment.\n"),
              std::string::npos)
        << r.out;
  }
}

// The Configuration block, the JSON document and the error line say the
// placeholder too, as the Authentication block does, rather than that the
// key is not set.
TEST_F(Status, ThePlaceholderKeyIsNamedInTheConfigurationBlock) {
  const std::string base = fake_.BaseURL();
  const std::string sample = "cvpat_your_api_key_here";
  const std::string said = "configuration error: CORVANE_API_KEY: set to the built-in sample's placeholder in ";
  const std::string login = ", not a key; run 'corvane login'";
  struct Case {
    const char* name;
    testkit::Pairs env;
    std::string file;  // the user's file, when written
    std::string where;
  };
  // Declared before the table because the second row takes the path of its settings file. Both
  // rows share the box, so the environment row comes first, while no settings file has been
  // written yet.
  testkit::Sandbox box;
  const Case cases[] = {
      {"in the environment", {{"CORVANE_BASE_URL", base}, {"CORVANE_API_KEY", sample}}, "", "the environment"},
      {"in the user's file", {}, "CORVANE_BASE_URL=" + base + "\nCORVANE_API_KEY=" + sample + "\n", box.ConfigFile()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.file.empty()) box.WriteFile(box.ConfigFile(), c.file);
    // Inside this loop the name json is the flag and hides the nlohmann type of the same name.
    for (bool json : {false, true}) {
      testkit::RunOptions o;
      o.sandbox = &box;
      o.env = c.env;
      std::vector<std::string> args = {"status"};
      // The option stands before the command here and after it in the other tests; both places
      // must work.
      if (json) args = {"--output-format", "json", "status"};
      auto r = testkit::RunInProcess(args, o);
      EXPECT_EQ(r.exit_code, 1);
      // One text serves the report, the JSON member and the error line, so the three cannot drift
      // apart.
      const std::string text = said + c.where + login;
      if (json) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        EXPECT_EQ((*doc)["config_error"], text);
      } else {
        EXPECT_NE(r.out.find("Configuration\n  Status:              error\n" + text + "\n"), std::string::npos)
            << r.out;
      }
      EXPECT_EQ(r.err, "configuration invalid: " + text + "\n");
      // The key is set, if only to the placeholder, so the wording for an absent key would
      // mislead.
      EXPECT_EQ((r.out + r.err).find("required but not set"), std::string::npos);
      EXPECT_EQ((r.out + r.err).find(sample), std::string::npos);
    }
  }
}

}  // namespace status_test
