// Which deployment a request goes to, and with which key, when the default
// configuration file and a --config file both have a say: a key is only
// ever sent to the deployment of its own file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace config_pairing_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";
constexpr const char* kNotLoggedIn = "not logged in - run 'corvane login'";
// b.env names a deployment, so no other file's key goes there.
constexpr const char* kNoKeyInB =
    "not logged in - b.env has a deployment but no API key; run 'corvane --config b.env login'";
constexpr const char* kKeyHidden =
    "not logged in - CORVANE_API_KEY is set in the environment but holds no key, which hides any key stored in a "
    "configuration file";
constexpr const char* kKeyWithoutDeployment =
    "configuration error: b.env sets CORVANE_API_KEY but no deployment (CORVANE_BASE_URL or a service URL)";

class ConfigPairing : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto* d : {&a_, &b_}) {
      ASSERT_TRUE(d->Start());
      d->On("GET", kKeys, Reply::Json(200, testkit::Page(json::array())));
      d->On("GET", "/movrindel-tamsel", Reply::Json(200, json::object()));
      d->On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-1"}}));
    }
  }

  // {A} and {B} stand for the two deployments' base URLs, {D} for the
  // default file.
  std::string Fill(std::string text) const {
    for (auto [mark, url] :
         {std::pair{"{A}", a_.BaseURL()}, std::pair{"{B}", b_.BaseURL()}, std::pair{"{D}", sb_.ConfigFile()}}) {
      for (size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, url);
    }
    return text;
  }

  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env = {}) {
    testkit::RunOptions o;
    o.env = std::move(env);
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }

  // "A <key>" or "B <key>" for the one deployment that saw requests, with
  // the key they carried; "none" when neither saw any.
  std::string Received() const {
    std::string got;
    for (auto [name, d] : {std::pair{"A", &a_}, std::pair{"B", &b_}}) {
      for (const auto& r : d->Requests()) {
        std::string key = r.Header("Authorization").value_or("(no key)");
        if (key.starts_with("Bearer ")) key.erase(0, 7);
        std::string one = std::string(name) + " " + key;
        if (got.empty()) {
          got = one;
        } else if (got != one) {
          got += ", " + one;
        }
      }
    }
    return got.empty() ? "none" : got;
  }

  void ClearRequests() {
    a_.ClearRequests();
    b_.ClearRequests();
  }

  testkit::FakeDeployment a_, b_;
  testkit::Sandbox sb_;
};

TEST_F(ConfigPairing, KeyGoesOnlyToItsOwnDeployment) {
  // The default file (the user's) and b.env, given with --config.
  const std::string both_a = "CORVANE_BASE_URL={A}\nCORVANE_API_KEY=KA-key-0001\nCORVANE_TIMEOUT=30s\n";
  const std::string url_a = "CORVANE_BASE_URL={A}\nCORVANE_TIMEOUT=30s\n";
  const std::string neither = "CORVANE_TIMEOUT=30s\n";
  const std::string both_b = "CORVANE_BASE_URL={B}\nCORVANE_API_KEY=KB-key-0002\n";
  const std::string key_b = "CORVANE_API_KEY=KB-key-0002\n";
  const std::string url_b = "CORVANE_BASE_URL={B}\n";
  const std::string prefs = "CORVANE_TIMEOUT=40s\nCORVANE_MODEL_TYPE=m1\n";
  const std::string key_only = "CORVANE_API_KEY=KB-key-0002\nCORVANE_TIMEOUT=30s\n";
  const testkit::Pairs none;
  const testkit::Pairs env_key = {{"CORVANE_API_KEY", "KE-key-0003"}};
  const testkit::Pairs env_url = {{"TAMSEL_URL", "{B}/movrindel-tamsel"}};
  const testkit::Pairs env_base = {{"CORVANE_BASE_URL", "{B}"}};
  const std::string moved_by = "configuration error: ";
  auto moved = [](std::string var, std::string file) {
    return "configuration error: " + var + " from the environment names another deployment than the one " + file +
           " stores its key for; set CORVANE_API_KEY too, or unset " + var;
  };
  struct Case {
    std::string dflt, config;  // config: "" runs without --config
    testkit::Pairs env;
    std::string want;  // what Received() gives, or the error's start
  } cases[] = {
      {both_a, both_b, none, "B KB-key-0002"},
      {both_a, both_b, env_key, "B KE-key-0003"},
      {both_a, key_b, none, kKeyWithoutDeployment},
      {both_a, key_b, env_key, kKeyWithoutDeployment},
      {both_a, url_b, none, kNoKeyInB},
      {both_a, url_b, env_key, "B KE-key-0003"},
      {both_a, prefs, none, "A KA-key-0001"},
      {both_a, prefs, env_key, "A KE-key-0003"},

      {url_a, both_b, none, "B KB-key-0002"},
      {url_a, both_b, env_key, "B KE-key-0003"},
      {url_a, key_b, none, kKeyWithoutDeployment},
      {url_a, key_b, env_key, kKeyWithoutDeployment},
      {url_a, url_b, none, kNoKeyInB},
      {url_a, url_b, env_key, "B KE-key-0003"},
      {url_a, prefs, none, kNotLoggedIn},
      {url_a, prefs, env_key, "A KE-key-0003"},

      {neither, both_b, none, "B KB-key-0002"},
      {neither, both_b, env_key, "B KE-key-0003"},
      {neither, key_b, none, kKeyWithoutDeployment},
      {neither, key_b, env_key, kKeyWithoutDeployment},
      {neither, url_b, none, kNoKeyInB},
      {neither, url_b, env_key, "B KE-key-0003"},
      {neither, prefs, none, kNotLoggedIn},
      {neither, prefs, env_key, kNotLoggedIn},

      // A deployment from the environment is the user's own pairing.
      {both_a, key_b, env_url, "B KB-key-0002"},

      // A key stored with its deployment never follows the environment's
      // deployment elsewhere; the environment's own key may.
      {both_a, "", env_base, moved("CORVANE_BASE_URL", "{D}")},
      {both_a, "", env_url, moved("TAMSEL_URL", "{D}")},
      {both_a, "", {{"CORVANE_BASE_URL", "{A}/"}, {"TAMSEL_URL", "{A}/movrindel-tamsel"}}, "A KA-key-0001"},
      {both_a,
       "",
       {{"NIMBREL_URL", "{B}/n"}, {"PINDAR_URL", "{A}/movrindel-pindar"}, {"MIREL_URL", "{B}/movrindel-mirel-api"}},
       moved("MIREL_URL", "{D}")},
      {both_a, "", {{"CORVANE_BASE_URL", "{B}"}, {"CORVANE_API_KEY", "KE-key-0003"}}, "B KE-key-0003"},
      {both_a, "", {{"CORVANE_BASE_URL", "{B}"}, {"CORVANE_API_KEY", ""}}, kKeyHidden},
      {url_a, both_b, {{"CORVANE_BASE_URL", "{A}"}}, moved("CORVANE_BASE_URL", "b.env")},
      {url_a, both_b, {{"CORVANE_BASE_URL", "{A}"}, {"CORVANE_API_KEY", "KE-key-0003"}}, "A KE-key-0003"},
      {both_a, prefs, env_url, moved("TAMSEL_URL", "{D}")},
      // A URL the loader refuses is named as such, not as a move.
      {both_a, "", {{"PINDAR_URL", "ftp://x"}}, "configuration error: PINDAR_URL: URL scheme must be http or https"},
      {key_only, "", env_base, "B KB-key-0002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("default file:\n" + c.dflt + "b.env:\n" + c.config);
    sb_.WriteFile(sb_.ConfigFile(), Fill(c.dflt));
    std::vector<std::string> flag;
    if (!c.config.empty()) {
      sb_.WriteFile("b.env", Fill(c.config));
      flag = {"--config", "b.env"};
    }
    auto with_flag = [&](std::vector<std::string> args) {
      args.insert(args.begin(), flag.begin(), flag.end());
      return args;
    };
    testkit::Pairs env;
    for (const auto& [k, v] : c.env) env.push_back({k, Fill(v)});
    const std::string want = Fill(c.want);
    ClearRequests();
    auto r = Run(with_flag({"key", "list"}), env);
    const bool sent = want.starts_with("A ") || want.starts_with("B ");
    if (sent) {
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(Received(), want);
    } else {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err.rfind(want, 0), 0u) << r.err;
      EXPECT_EQ(Received(), "none");
    }

    // config show lists the deployment the request went to, and the
    // preferences still layer: the default file's first.
    auto show = Run(with_flag({"--output-format", "json", "config", "show"}), env);
    if (!sent) {
      EXPECT_EQ(show.exit_code, 1) << testkit::Describe(show);
      if (want.starts_with(moved_by)) {
        // As every load error: named by config show and status, no probe sent.
        EXPECT_NE(show.err.find("configuration invalid: " + want), std::string::npos) << show.err;
        auto status = Run(with_flag({"--output-format", "json", "status"}), env);
        EXPECT_EQ(status.exit_code, 1) << testkit::Describe(status);
        auto doc = testkit::ParseOneJSON(status.out);
        ASSERT_TRUE(doc) << status.out;
        EXPECT_EQ((*doc)["config_ok"], false);
        EXPECT_EQ(doc->value("config_error", std::string()).rfind(want, 0), 0u) << status.out;
        EXPECT_EQ(Received(), "none");
      }
      continue;
    }
    ASSERT_EQ(show.exit_code, 0) << testkit::Describe(show);
    auto doc = testkit::ParseOneJSON(show.out);
    ASSERT_TRUE(doc) << show.out;
    const auto& server = c.want[0] == 'A' ? a_ : b_;
    EXPECT_EQ((*doc)["endpoints"]["pindar"], server.URL("/movrindel-pindar"));
    EXPECT_EQ((*doc)["preferences"]["timeout"], "30s");
    if (c.config == prefs) {
      EXPECT_EQ((*doc)["preferences"]["model_type"], "m1") << show.out;
    }
  }
}

// The sequence a new user tries: log in to B with its own file, while the
// default file still names A (logged out there, so only its key is gone).
TEST_F(ConfigPairing, LoginWithItsOwnFileStaysWithIt) {
  sb_.WriteFile(sb_.ConfigFile(), Fill("CORVANE_BASE_URL={A}\nCORVANE_API_KEY=KA-key-0001\n"));
  auto r = Run({"logout"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  r = Run({"--config", "b.env", "login", "--url", b_.BaseURL(), "--api-key", "KB-key-0002"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  ClearRequests();

  r = Run({"--config", "b.env", "key", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(Received(), "B KB-key-0002");

  r = Run({"--config", "b.env", "config", "show"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Tamsel:              " + b_.URL("/movrindel-tamsel") + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find(a_.BaseURL()), std::string::npos) << r.out;

  ClearRequests();
  r = Run({"--config", "b.env", "--output-format", "json", "status"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["authenticated"], true);
  ASSERT_EQ((*doc)["services"].size(), 6u) << r.out;
  for (const auto& s : (*doc)["services"])
    EXPECT_EQ(s["url"].get<std::string>().rfind(b_.BaseURL(), 0), 0u) << s.dump();
  EXPECT_EQ(a_.Requests().size(), 0u);

  // Without --config the default file is in force, and it has no key.
  r = Run({"key", "list"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_EQ(r.err.rfind(kNotLoggedIn, 0), 0u) << r.err;
}

// A --config name that finds no file is reported, never replaced by the
// default file's deployment and key; the commands that write the file make it.
TEST_F(ConfigPairing, NamedFileMustBeThere) {
  sb_.WriteFile(sb_.ConfigFile(), Fill("CORVANE_BASE_URL={A}\nCORVANE_API_KEY=KA-key-0001\n"));
  ASSERT_TRUE(std::filesystem::create_directory(sb_.Path("dir.env")));
  struct Case {
    std::string path, want;
  } cases[] = {
      {"prd.env", "configuration error: prd.env does not exist"},
      {"dir.env", "failed to read dir.env: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ClearRequests();
    auto r = Run({"--config", c.path, "key", "list"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.err, c.want + "\n");
    EXPECT_EQ(Received(), "none");
    r = Run({"--config", c.path, "config", "show"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.err, "configuration invalid: " + c.want + "\n");
    r = Run({"--config", c.path, "status"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "configuration invalid: " + c.want + "\n");
    EXPECT_EQ(Received(), "none");
    r = Run({"--config", c.path, "version"});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  }
  // A link to a file is that file.
  std::error_code linked;
  std::filesystem::create_symlink(sb_.ConfigFile(), sb_.Path("link.env"), linked);
  if (!linked) {
    ClearRequests();
    auto r = Run({"--config", "link.env", "key", "list"});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(Received(), "A KA-key-0001");
  }

  std::vector<std::vector<std::string>> writers = {
      {"login", "--url", b_.BaseURL(), "--api-key", "KB-key-0002"},
      {"logout"},
      {"config", "set", "CORVANE_TIMEOUT", "30s"},
  };
#ifndef _WIN32
  writers.push_back({"config", "edit"});  // POSIX's true stands in for the editor
#endif
  for (auto args : writers) {
    SCOPED_TRACE(args.size() > 1 ? args[0] + " " + args[1] : args[0]);
    std::remove(sb_.Path("new.env").c_str());
    args.insert(args.begin(), {"--config", "new.env"});
    auto r = Run(args, {{"EDITOR", "true"}});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_TRUE(sb_.ReadFile("new.env").has_value());
  }
}

}  // namespace config_pairing_test
