// What the writers of a configuration file (config set, login, logout)
// keep of it: the key with its own deployment, every update when they run
// at once, a file made read-only, and its line ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/lock.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace config_writers_test {

using nlohmann::json;
using testkit::Reply;

class ConfigWriters : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    fake_.On("GET", "/movrindel-tamsel", Reply::Json(200, json::object()));
    fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-1"}}));
    fake_.On("GET", "/movrindel-tamsel/api/utils/keys", Reply::Json(200, testkit::Page(json::array())));
  }
  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env = {}) {
    testkit::RunOptions o;
    o.env = std::move(env);
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }
  // {F} stands for the fake deployment's base URL.
  std::string Fill(std::string text) const {
    for (size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, fake_.BaseURL());
    return text;
  }
  testkit::FakeDeployment fake_;
  testkit::Sandbox sb_;
};

// A value naming another deployment takes the key out in the same write, so
// the key never goes there; the same deployment, another key, a file without
// a key or on the sample's development deployment keep it.
TEST_F(ConfigWriters, SetMovingTheDeploymentTakesTheKeyOut) {
  const std::string note = "Note: the stored API key was for http://a.test and was removed; run 'corvane login'\n";
  const std::string sample_urls =
      "PINDAR_URL=http://dev.corvane.example/movrindel-pindar\n"
      "RAVELIN_URL=http://dev.corvane.example/movrindel-ravelin\n"
      "TAMSEL_URL=http://dev.corvane.example/movrindel-tamsel\n"
      "MIREL_URL=http://dev.corvane.example/movrindel-mirel-api\n"
      "SORBEL_BASE_URL=http://dev.corvane.example/movrindel-sorbel\n";
  struct Case {
    std::string before, key, value, after;
    bool noted;
  } cases[] = {
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "CORVANE_BASE_URL", "{F}",
       "CORVANE_BASE_URL={F}\n", true},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "TAMSEL_URL", "{F}/movrindel-tamsel",
       "CORVANE_BASE_URL=http://a.test\n\nTAMSEL_URL={F}/movrindel-tamsel", true},
      {"TAMSEL_URL=http://a.test/movrindel-tamsel\nCORVANE_API_KEY=k-123456789\n", "MIREL_URL", "{F}/m",
       "TAMSEL_URL=http://a.test/movrindel-tamsel\n\nMIREL_URL={F}/m", true},
      // The same deployment, a trailing "/" alike.
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "CORVANE_BASE_URL", "http://a.test/",
       "CORVANE_BASE_URL=http://a.test/\nCORVANE_API_KEY=k-123456789\n", false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "TAMSEL_URL", "http://a.test/movrindel-tamsel",
       "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n\nTAMSEL_URL=http://a.test/movrindel-tamsel",
       false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "CORVANE_TIMEOUT", "5s",
       "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n\nCORVANE_TIMEOUT=5s", false},
      // No key for a deployment: none at all, the sample's placeholder, a key
      // stored without a deployment, or one beside the sample's URLs.
      {"CORVANE_BASE_URL=http://a.test\n", "CORVANE_BASE_URL", "{F}", "CORVANE_BASE_URL={F}\n", false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=cvpat_your_api_key_here\n", "CORVANE_BASE_URL", "{F}",
       "CORVANE_BASE_URL={F}\nCORVANE_API_KEY=cvpat_your_api_key_here\n", false},
      {"CORVANE_API_KEY=k-123456789\n", "CORVANE_BASE_URL", "{F}",
       "CORVANE_API_KEY=k-123456789\n\nCORVANE_BASE_URL={F}", false},
      {"CORVANE_API_KEY=k-123456789\n" + sample_urls, "CORVANE_BASE_URL", "{F}",
       "CORVANE_API_KEY=k-123456789\n\nCORVANE_BASE_URL={F}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before + "set " + c.key + " " + c.value);
    sb_.WriteFile(sb_.ConfigFile(), c.before);
    auto r = Run({"config", "set", c.key, Fill(c.value)});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()), Fill(c.after));
    EXPECT_EQ(r.err, c.noted ? note : "");
    EXPECT_EQ(r.out.find("Note:"), std::string::npos) << r.out;
  }

  // The next command is not logged in, and sends the old key nowhere.
  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n");
  ASSERT_EQ(Run({"config", "set", "CORVANE_BASE_URL", fake_.BaseURL()}).exit_code, 0);
  fake_.ClearRequests();
  auto r = Run({"key", "list"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_EQ(r.err.rfind("not logged in - run 'corvane login'", 0), 0u) << r.err;
  EXPECT_EQ(fake_.Requests().size(), 0u);

  // With --config the note names the login that fills that file.
  sb_.WriteFile("own.env", "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n");
  r = Run({"--config", "own.env", "--output-format", "json", "config", "set", "CORVANE_BASE_URL", "http://b.test"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.err,
            "Note: the stored API key was for http://a.test and was removed; run 'corvane --config own.env login'\n");
  EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
}

// The sample's placeholder is no key: nothing is sent with it and status
// does not count it, from a file or from the environment.
TEST_F(ConfigWriters, PlaceholderKeyIsNoKey) {
  const testkit::Pairs in_env = {{"CORVANE_BASE_URL", fake_.BaseURL()}, {"CORVANE_API_KEY", "cvpat_your_api_key_here"}};
  for (const auto& env : {testkit::Pairs{}, in_env}) {
    sb_.WriteFile(sb_.ConfigFile(), Fill("CORVANE_BASE_URL={F}\nCORVANE_API_KEY=cvpat_your_api_key_here\n"));
    fake_.ClearRequests();
    auto r = Run({"key", "list"}, env);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("not logged in"), std::string::npos) << r.err;
    r = Run({"--output-format", "json", "status"}, env);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["authenticated"], false);
    for (const auto& req : fake_.Requests()) EXPECT_FALSE(req.Header("Authorization")) << req.path;
  }
}

// Writers running at once each see the other's change: every update lands.
TEST_F(ConfigWriters, WritersAtOnceLoseNoUpdate) {
  struct Rounds {
    int rounds, writers;
  };
#ifdef _WIN32
  const Rounds plan[] = {{10, 2}};  // each start under Wine is slow
#else
  const Rounds plan[] = {{30, 2}, {5, 8}};
#endif
  const std::string path = sb_.Path("shared.env");
  for (const auto& p : plan) {
    for (int round = 0; round < p.rounds; ++round) {
      sb_.WriteFile(path, "CORVANE_TIMEOUT=30s\n");
      std::vector<testkit::RunResult> results(p.writers);
      std::vector<std::thread> threads;
      for (int w = 0; w < p.writers; ++w) {
        threads.emplace_back([&, w] {
          testkit::RunOptions o;
          o.sandbox = &sb_;
          results[w] = testkit::RunCorvane(
              {"--config", path, "config", "set", "K" + std::to_string(w), "v" + std::to_string(round)}, o);
        });
      }
      for (auto& t : threads) t.join();
      std::string content = sb_.ReadFile(path).value_or("");
      for (int w = 0; w < p.writers; ++w) {
        EXPECT_EQ(results[w].exit_code, 0) << testkit::Describe(results[w]);
        EXPECT_NE(content.find("K" + std::to_string(w) + "=v" + std::to_string(round)), std::string::npos)
            << p.writers << " writers, round " << round << ":\n"
            << content;
      }
    }
  }
}

// A writer that cannot have the lock in time says so, naming the file, and
// writes nothing.
TEST_F(ConfigWriters, LockHeldElsewhereFailsTheWriteNamingTheFile) {
  const std::string path = sb_.Path("held.env");
  const std::string before = "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n";
  sb_.WriteFile(path, before);
  auto held = platform::LockExclusive(core::Context::Background(), path + ".lock", std::chrono::milliseconds(0));
  ASSERT_TRUE(held) << held.error().Text();
  std::vector<std::vector<std::string>> writers = {{"--config", path, "config", "set", "A", "1"},
                                                   {"--config", path, "logout"}};
  std::vector<testkit::RunResult> results(writers.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < writers.size(); ++i) threads.emplace_back([&, i] { results[i] = Run(writers[i]); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(path + " is being changed by another run; gave up after 10s"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(sb_.ReadFile(path), before);
}

// A file its owner made read-only is refused by every writer, as a write in
// place would be, and stays as it was, mode included.
TEST_F(ConfigWriters, ReadOnlyFileIsRefusedAndLeftAlone) {
  const std::string path = sb_.Path("ro.env");
  const std::string before = Fill("CORVANE_BASE_URL={F}\nCORVANE_API_KEY=k-123456789\n");
  const std::string denied = "open " + path + ": permission denied";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"config", "set", "CORVANE_TIMEOUT", "5s"}, "failed to set configuration: failed to write .env file: " + denied},
      {{"logout"}, "failed to write " + path + ": " + denied},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"}, "failed to write " + path + ": " + denied},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    sb_.WriteFile(path, before, 0400);
    std::vector<std::string> args = {"--config", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_TRUE(r.err.ends_with(c.message + "\n")) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sb_.ReadFile(path), before);
    auto perms = std::filesystem::status(path).permissions();
    EXPECT_EQ(perms & std::filesystem::perms::owner_write, std::filesystem::perms::none);
    if (testkit::kFileModes) {
      EXPECT_EQ(testkit::ModeOf(path), 0400u);
    }
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  }
}

// A word after config that names no subcommand is a mistyped one.
TEST_F(ConfigWriters, ConfigWithAnUnknownWordFails) {
  for (bool json : {false, true}) {
    std::vector<std::string> args = {"config", "sett", "CORVANE_TIMEOUT", "5s"};
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    auto r = Run(args, {{"CORVANE_BASE_URL", fake_.BaseURL()}, {"CORVANE_API_KEY", "k-123456789"}});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "unknown command \"sett\" for \"corvane config\"\n");
    EXPECT_FALSE(std::filesystem::exists(sb_.ConfigFile()));
  }
}

}  // namespace config_writers_test
