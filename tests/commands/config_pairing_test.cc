// Which deployment a request goes to, and with which key, when the default
// configuration file and a --config file both have a say: a key is only
// ever sent to the deployment of its own file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/config/config.h"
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

  testkit::Pairs Fill(const testkit::Pairs& env) const {
    testkit::Pairs out;
    for (const auto& [k, v] : env) out.push_back({k, Fill(v)});
    return out;
  }

  // Writes `config` to b.env when it is not empty; gives what puts
  // "--config b.env" in front of a command line then, and nothing else.
  std::function<std::vector<std::string>(std::vector<std::string>)> WithConfig(const std::string& config) {
    std::vector<std::string> flag;
    if (!config.empty()) {
      sb_.WriteFile("b.env", Fill(config));
      flag = {"--config", "b.env"};
    }
    return [flag](std::vector<std::string> args) {
      args.insert(args.begin(), flag.begin(), flag.end());
      return args;
    };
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
    auto with_flag = WithConfig(c.config);
    const testkit::Pairs env = Fill(c.env);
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

// A base URL from the environment names the run's deployment: the service
// URLs of a file below it (the sample config set writes, a file of another
// deployment's URLs, a --config file) are set aside, once noted, while a
// service URL from the environment, or from the file that names the base
// URL, still points its service elsewhere. Every request, status's probes
// and config show agree on where each service is.
TEST_F(ConfigPairing, EnvironmentBaseURLOutranksTheFilesServiceURLs) {
  const std::string services_a =
      "PINDAR_URL={A}/movrindel-pindar\nRAVELIN_URL={A}/movrindel-ravelin\nTAMSEL_URL={A}/movrindel-tamsel\n"
      "MIREL_URL={A}/movrindel-mirel-api\nSORBEL_BASE_URL={A}/movrindel-sorbel\n";
  const testkit::Pairs env_b = {{"CORVANE_BASE_URL", "{B}"}, {"CORVANE_API_KEY", "KE-key-0003"}};
  auto note = [](const std::string& names, const std::string& file, bool one) {
    return "Note: " + names + " in " + file + (one ? " is" : " are") +
           " not used: CORVANE_BASE_URL from the environment names the deployment, and each service URL the "
           "environment does not set follows it\n";
  };
  const std::string sample = "(written by config set)";
  struct Case {
    const char* name;
    std::string dflt, config;  // config: "" runs without --config
    testkit::Pairs env;
    std::string tamsel, others;  // the deployment ("A", "B") of Tamsel and of the other services, or the error
    std::string note;
  } cases[] = {
      {"the sample's development URLs", sample, "", env_b, "B", "B",
       note("PINDAR_URL, RAVELIN_URL, TAMSEL_URL, MIREL_URL and SORBEL_BASE_URL", "{D}", false)},
      {"another deployment's URLs", services_a + "NIMBREL_URL={A}/movrindel-nimbrel-api\n", "", env_b, "B", "B",
       note("PINDAR_URL, RAVELIN_URL, TAMSEL_URL, MIREL_URL, SORBEL_BASE_URL and NIMBREL_URL", "{D}", false)},
      {"a service URL set in the environment too", sample, "",
       testkit::Pairs{env_b[0], env_b[1], {"TAMSEL_URL", "{A}/movrindel-tamsel"}}, "A", "B",
       note("PINDAR_URL, RAVELIN_URL, MIREL_URL and SORBEL_BASE_URL", "{D}", false)},
      {"a --config file's URLs", "CORVANE_TIMEOUT=30s\n",
       "PINDAR_URL={A}/movrindel-pindar\nTAMSEL_URL={A}/movrindel-tamsel\n", env_b, "B", "B",
       note("PINDAR_URL and TAMSEL_URL", "b.env", false)},
      {"one URL of a --config file", "", "TAMSEL_URL={A}/movrindel-tamsel\nCORVANE_TIMEOUT=30s\n", env_b, "B", "B",
       note("TAMSEL_URL", "b.env", true)},
      {"a service URL beside the file's own base URL",
       "CORVANE_BASE_URL={A}\nTAMSEL_URL={B}/movrindel-tamsel\n"
       "CORVANE_API_KEY=KA-key-0001\n",
       "",
       {},
       "B",
       "A",
       ""},
      {"the environment naming the file's base URL too", "CORVANE_BASE_URL={B}\nTAMSEL_URL={A}/movrindel-tamsel\n", "",
       testkit::Pairs{{"CORVANE_BASE_URL", "{B}/"}, env_b[1]}, "A", "B", ""},
      {"the file's URLs beside the environment's own", sample, "", {}, "dev", "dev", ""},
      // A file's key never goes with the environment's deployment.
      {"a key stored with the file's URLs",
       services_a + "NIMBREL_URL={A}/movrindel-nimbrel-api\nCORVANE_API_KEY=KA-key-0001\n",
       "",
       {{"CORVANE_BASE_URL", "{B}"}},
       "configuration error: CORVANE_BASE_URL from the environment names another "
       "deployment than the one {D} stores its key for",
       "",
       ""},
  };
  const std::map<std::string, const testkit::FakeDeployment*> servers = {{"A", &a_}, {"B", &b_}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(sb_.ConfigFile().c_str());
    std::remove(sb_.Path("b.env").c_str());
    if (c.dflt == sample) {
      auto set = Run({"config", "set", "CORVANE_TIMEOUT", "30s"});
      ASSERT_EQ(set.exit_code, 0) << testkit::Describe(set);
    } else if (!c.dflt.empty()) {
      sb_.WriteFile(sb_.ConfigFile(), Fill(c.dflt));
    }
    auto with_flag = WithConfig(c.config);
    const testkit::Pairs env = Fill(c.env);
    if (c.dflt == sample && c.env.empty()) {
      // Without the environment's deployment the sample's URLs stand.
      auto show = Run({"--output-format", "json", "config", "show"}, {{"CORVANE_API_KEY", "KE-key-0003"}});
      ASSERT_EQ(show.exit_code, 0) << testkit::Describe(show);
      EXPECT_EQ(testkit::ParseOneJSON(show.out).value_or(json())["endpoints"]["tamsel"],
                std::string(config::kDevBaseURL) + "/movrindel-tamsel");
      EXPECT_EQ(show.err, "");
      continue;
    }
    ClearRequests();
    auto r = Run(with_flag({"key", "list"}), env);
    if (c.others.empty()) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err.rfind(Fill(c.tamsel), 0), 0u) << r.err;
      EXPECT_EQ(Received(), "none");
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string key = c.env.empty() ? "KA-key-0001" : "KE-key-0003";
    EXPECT_EQ(Received(), c.tamsel + " " + key);
    EXPECT_EQ(r.err, Fill(c.note));

    // status probes every service where requests go, and config show lists
    // the same places; each says the note once more, as every run does.
    ClearRequests();
    auto status = Run(with_flag({"--output-format", "json", "status"}), env);
    ASSERT_EQ(status.exit_code, 0) << testkit::Describe(status);
    EXPECT_EQ(status.err, Fill(c.note));
    auto doc = testkit::ParseOneJSON(status.out);
    ASSERT_TRUE(doc) << status.out;
    ASSERT_EQ((*doc)["services"].size(), 6u) << status.out;
    for (const auto& svc : (*doc)["services"]) {
      const std::string name = svc["name"];
      const auto* server = servers.at(name == "Tamsel" ? c.tamsel : c.others);
      EXPECT_EQ(svc["url"].get<std::string>().rfind(server->BaseURL() + "/movrindel-", 0), 0u) << svc.dump();
    }
    for (auto [name, d] : servers) {
      const std::string host = d->BaseURL().substr(std::string("http://").size());
      for (const auto& req : d->Requests()) {
        EXPECT_EQ(req.Header("Host"), host) << req.path;
        EXPECT_EQ(req.Header("Authorization"), "Bearer " + key) << req.path;
      }
    }
    EXPECT_EQ(a_.Requests().size() + b_.Requests().size(), 6u);
    auto show = Run(with_flag({"--output-format", "json", "config", "show"}), env);
    ASSERT_EQ(show.exit_code, 0) << testkit::Describe(show);
    auto shown = testkit::ParseOneJSON(show.out);
    ASSERT_TRUE(shown) << show.out;
    for (const auto& [field, svc] : (*shown)["endpoints"].items()) {
      const auto* server = servers.at(field == "tamsel" ? c.tamsel : c.others);
      EXPECT_EQ(svc.get<std::string>().rfind(server->BaseURL() + "/movrindel-", 0), 0u) << field;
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

  // logout, which has nothing to remove there, makes nothing.
  std::vector<std::vector<std::string>> writers = {
      {"login", "--url", b_.BaseURL(), "--api-key", "KB-key-0002"},
      {"config", "set", "CORVANE_TIMEOUT", "30s"},
      {"logout"},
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
    EXPECT_EQ(sb_.ReadFile("new.env").has_value(), args[2] != "logout");
  }
}

}  // namespace config_pairing_test
