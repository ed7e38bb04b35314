// login and logout against a fake deployment: the probe, the key check, the
// file written, JSON mode and the interactive prompts on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace login_test {

using nlohmann::json;
using testkit::Reply;
using namespace std::string_literals;

constexpr const char* kMe = "/movrindel-pindar/api/users/me";
constexpr const char* kProbe = "/movrindel-tamsel";

class Login : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    fake_.On("GET", kProbe, Reply::Json(200, json::object()));
    // The user service knows exactly one key.
    fake_.On("GET", kMe, [](const testkit::RecordedRequest& r) {
      if (r.Header("Authorization") == "Bearer good-key-123456") return Reply::Json(200, {{"_id", "user-7"}});
      return Reply::Json(401, {{"detail", "invalid key"}});
    });
  }

  testkit::RunResult Run(std::vector<std::string> args) {
    testkit::RunOptions o;
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }

  std::unique_ptr<testkit::PtySession> Pty(std::vector<std::string> args) {
    testkit::PtyOptions o;
    o.sandbox = &sb_;
    auto s = testkit::PtySession::Start(args, o);
    EXPECT_TRUE(s) << (s ? "" : s.error().Text());
    return s ? std::move(*s) : nullptr;
  }

  testkit::FakeDeployment fake_;
  testkit::Sandbox sb_;
};

TEST_F(Login, WithFlagsWritesTheFileAndPrintsTheScreen) {
  sb_.WriteFile(sb_.ConfigFile(),
                "# c\nA=1\nCORVANE_API_KEY=old\nTAMSEL_URL=http://old/movrindel-tamsel\nNIMBREL_URL=x\n\n\n", 0644);
  auto r = Run({"login", "--url", fake_.BaseURL() + "/", "--api-key", "good-key-123456"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()),
            "# c\nA=1\nCORVANE_API_KEY=good-key-123456\nCORVANE_BASE_URL=" + fake_.BaseURL() + "\n");
  if (testkit::kFileModes) {
    EXPECT_EQ(testkit::ModeOf(sb_.ConfigFile()), 0600u);
  }
  EXPECT_NE(r.err.find("Checking " + fake_.BaseURL() + "..."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Connected to Corvane."), std::string::npos);
  EXPECT_NE(r.out.find("  Deployment:          " + fake_.BaseURL() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  User:                user-7\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Config:              " + sb_.ConfigFile() + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("corvane project list        # see your projects"), std::string::npos);
  EXPECT_EQ(r.out.find("good-key"), std::string::npos);

  // The probe carries no key; the key check carries it to the user service.
  auto probes = fake_.RequestsTo("GET", kProbe);
  ASSERT_EQ(probes.size(), 1u);
  EXPECT_FALSE(probes[0].Header("Authorization"));
  auto me = fake_.RequestsTo("GET", kMe);
  ASSERT_EQ(me.size(), 1u);
  EXPECT_EQ(me[0].Header("Authorization"), "Bearer good-key-123456");
}

TEST_F(Login, JSONModeDocumentAndRequiredFlags) {
  auto r = Run({"login", "--output-format", "json", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json({{"base_url", fake_.BaseURL()},
                        {"config", sb_.ConfigFile()},
                        {"status", "logged_in"},
                        {"user_id", "user-7"}}));
  EXPECT_LT(r.out.find("base_url"), r.out.find("user_id"));

  fake_.ClearRequests();
  r = Run({"login", "--output-format", "json"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "--url is required in JSON mode\n");
  EXPECT_EQ(fake_.Requests().size(), 0u);

  r = Run({"login", "--output-format", "json", "--url", fake_.BaseURL()});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("--api-key is required in JSON mode\n"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.Count("GET", kProbe), 1u);  // after the probe
}

TEST_F(Login, FailuresLeaveTheFileAlone) {
  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_API_KEY=keep\n");
  std::string unused = testkit::UnusedLoopbackURL();
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"login", "--url", "ftp://x", "--api-key", "k"},
       "invalid base URL \"ftp://x\": must start with http:// or https:// (or be one of: dev, stg, prod)"},
      {{"login", "--url", unused, "--api-key", "k"}, "cannot reach " + unused + ": "},
      {{"login", "--url", unused, "--api-key", "k"}, " (if the deployment uses TLS, try https://)"},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "bad-key"},
       "API key validation failed: failed to fetch current user: status 401, body: "},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()), "CORVANE_API_KEY=keep\n");
  }
}

// The key check's refusal quotes the service: its words are shown as
// service text, credentials in them masked, the program's own kept.
TEST_F(Login, ARefusalsBodyIsShownAsServiceText) {
  const struct {
    const char* name;
    std::string body;
    std::vector<std::string> hidden;
  } cases[] = {
      {"a bearer credential", R"({"detail":"bad key; sent Bearer LoginTok-5566"})", {"LoginTok-5566"}},
      // Named values are the service's words, shown as written.
      {"name=value pairs", R"({"detail":"bad key; password=LoginPw-Hunter2 Pwd=LoginPwd-77 x"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("GET", kMe, Reply::Text(401, c.body));
    auto r = Run({"login", "--url", fake_.BaseURL(), "--api-key", "bad-key-0123456789"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("API key validation failed: failed to fetch current user: status 401, body: "),
              std::string::npos)
        << r.err;
    for (const auto& h : c.hidden) EXPECT_EQ(r.err.find(h), std::string::npos) << h << "\n" << r.err;
    if (c.hidden.empty()) {
      EXPECT_NE(r.err.find("password=LoginPw-Hunter2 Pwd=LoginPwd-77 x"), std::string::npos) << r.err;
    }
  }
}

// A configuration file saved as UTF-16 is named as such by every command
// that reads it, in the same words, and none rewrites it.
TEST_F(Login, UTF16FileIsNamedAndLeftAlone) {
  std::string utf16 = "\xFF\xFE";
  for (char ch : std::string("CORVANE_API_KEY=keep\r\n")) utf16 += std::string{ch, '\0'};
  struct File {
    std::string path;                 // as the file is named to the user
    std::vector<std::string> config;  // the --config flag naming it, if any
  } files[] = {{sb_.ConfigFile(), {}}, {"u.env", {"--config", "u.env"}}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.path);
    sb_.WriteFile(f.path, utf16);
    const std::string want = "configuration error: " + f.path + " is UTF-16 text; it must be saved as UTF-8\n";
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"},
                                               {"logout"},
                                               {"config", "set", "CORVANE_DEBUG", "true"},
                                               {"config", "show"},
                                               {"status"},
                                               {"key", "list"}}) {
      SCOPED_TRACE(args[0]);
      args.insert(args.begin(), f.config.begin(), f.config.end());
      auto r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      const bool shows_load = args.back() == "show" || args.back() == "status";
      EXPECT_TRUE(r.err.ends_with((shows_load ? "configuration invalid: " : "") + want)) << r.err;
      EXPECT_EQ(sb_.ReadFile(f.path), utf16);
    }
  }
}

TEST_F(Login, ProbeStatusRule) {
  fake_.On("GET", kProbe, Reply::Json(404, json::object()));
  auto r = Run({"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"});
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);

  fake_.On("GET", kProbe, Reply::Json(502, json::object()));
  r = Run({"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Checking " + fake_.BaseURL() + "...\n" + fake_.BaseURL() +
                       " is reachable but unhealthy (HTTP 502) - check the deployment or try again later\n");
}

// A ./.env beside the written file is what runs here without --config read,
// and its preferences still outrank the written file's with --config: the
// note says so whenever ./.env is a readable file other than the one
// written, and names its preferences only when they count.
TEST_F(Login, PrecedenceNoteNamesTheWrittenFile) {
  const std::string other = sb_.Path("other.env");
  const std::string note =
      "Note: a ./.env exists in this directory; runs here without --config read it instead of " + other;
  const std::string prefs =
      ", and its preferences outrank those of " + other + " in runs with --config " + other + "\n";
  enum Noted { kNone, kFile, kPreferences };
  struct Case {
    const char* name;
    std::optional<std::string> dotenv;  // none: no ./.env
    bool own_config;                    // --config other.env
    testkit::Pairs env;
    Noted noted;
  } cases[] = {
      {"preference", "A=1\nCORVANE_TIMEOUT=45s\n", true, {}, kPreferences},
      {"deployment and key only", "CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=k\nA=1\n", true, {}, kFile},
      {"preference left empty", "CORVANE_DEBUG=\n", true, {}, kFile},
      {"preference the environment overrides", "CORVANE_TIMEOUT=45s\n", true, {{"CORVANE_TIMEOUT", "5s"}}, kFile},
      {"unreadable",
       "\xFF\xFE"
       "A\0=\0"
       "1\0\n\0"s,
       true,
       {},
       kNone},  // UTF-16
      {"no ./.env", std::nullopt, true, {}, kNone},
      {"default path is ./.env itself", "CORVANE_TIMEOUT=45s\n", false, {}, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(sb_.Path(".env"));
    std::filesystem::remove(other);
    if (c.dotenv) sb_.WriteFile(".env", *c.dotenv);
    std::vector<std::string> args = {"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"};
    if (c.own_config) args.insert(args.end(), {"--config", other});
    testkit::RunOptions o;
    o.sandbox = &sb_;
    o.env = c.env;
    auto r = testkit::RunInProcess(args, o);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.err.find("Note:") != std::string::npos, c.noted != kNone) << r.err;
    if (c.noted == kFile) {
      EXPECT_NE(r.err.find(note + "\n"), std::string::npos) << r.err;
    }
    if (c.noted == kPreferences) {
      EXPECT_NE(r.err.find(note + prefs), std::string::npos) << r.err;
    }
    EXPECT_EQ(r.out.find("Note:"), std::string::npos) << r.out;
    std::string written = sb_.ReadFile(c.own_config ? other : sb_.Path(".env")).value_or("");
    EXPECT_NE(written.find("CORVANE_API_KEY=good-key-123456"), std::string::npos) << written;
  }
}

TEST_F(Login, InteractiveAsksAgainAfterARejectedKey) {
  TESTKIT_NEEDS_PTY();
  auto s = Pty({"login"});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("Corvane deployment URL"));
  ASSERT_TRUE(s->Send(fake_.BaseURL() + "\r"));
  ASSERT_TRUE(s->ExpectOutput("API key"));
  ASSERT_TRUE(s->ExpectOutput("> "));  // shown once echo is off
  ASSERT_TRUE(s->Send("wrong-key-999\r"));
  ASSERT_TRUE(s->ExpectOutput("Invalid API key. Please check the key and try again."));
  ASSERT_TRUE(s->ExpectOutput("API key"));
  ASSERT_TRUE(s->ExpectOutput("> "));  // shown once echo is off
  ASSERT_TRUE(s->Send("good-key-123456\r"));
  ASSERT_TRUE(s->ExpectOutput("Connected to Corvane."));
  auto code = s->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << s->Output();
  // The key was masked: neither key appears on the terminal, the stars do.
  EXPECT_EQ(s->Output().find("wrong-key-999"), std::string::npos) << s->Output();
  EXPECT_EQ(s->Output().find("good-key-123456"), std::string::npos) << s->Output();
  EXPECT_NE(s->Output().find("***************"), std::string::npos) << s->Output();
  EXPECT_EQ(fake_.Count("GET", kMe), 2u);
  EXPECT_NE(sb_.ReadFile(sb_.ConfigFile()).value_or("").find("CORVANE_API_KEY=good-key-123456"), std::string::npos);
}

TEST_F(Login, InteractiveGivesUpAfterThreeRejectedKeys) {
  TESTKIT_NEEDS_PTY();
  auto s = Pty({"login", "--url", fake_.BaseURL()});
  ASSERT_TRUE(s);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(s->ExpectOutput("API key")) << i;
    ASSERT_TRUE(s->ExpectOutput("> ")) << i;
    ASSERT_TRUE(s->Send("nope-" + std::to_string(i) + "\r"));
    ASSERT_TRUE(s->ExpectOutput("Invalid API key.")) << i;
  }
  ASSERT_TRUE(s->ExpectOutput("no valid API key provided"));
  auto code = s->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);
  EXPECT_FALSE(sb_.ReadFile(sb_.ConfigFile()));
}

TEST_F(Login, InteractiveStopsAtOtherFailuresAndCtrlC) {
  TESTKIT_NEEDS_PTY();
  fake_.On("GET", kMe, Reply::Json(200, json::object()));  // no id in the reply
  auto s = Pty({"login", "--url", fake_.BaseURL()});
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->ExpectOutput("API key"));
  ASSERT_TRUE(s->ExpectOutput("> "));  // shown once echo is off
  ASSERT_TRUE(s->Send("any-key-1\r"));
  ASSERT_TRUE(s->ExpectOutput("API key validation failed: user ID not found in response"));
  auto code = s->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1);

  auto t = Pty({"login", "--url", fake_.BaseURL()});
  ASSERT_TRUE(t);
  ASSERT_TRUE(t->ExpectOutput("API key"));
  ASSERT_TRUE(t->ExpectOutput("> "));
  ASSERT_TRUE(t->Send("\x03"));
  code = t->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 1) << t->Output();
  EXPECT_FALSE(sb_.ReadFile(sb_.ConfigFile()));
}

TEST_F(Login, PromptWithoutTerminalNamesTheFlag) {
  auto r = Run({"login"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("(use --url)"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.Requests().size(), 0u);
}

TEST_F(Login, LogoutRemovesOnlyTheKey) {
  // With no file, nothing is removed and nothing is made: no file, no
  // folder, no lock left behind, in either mode.
  for (bool in_json : {false, true}) {
    SCOPED_TRACE(in_json ? "json" : "text");
    std::vector<std::string> args = {"logout"};
    if (in_json) args.insert(args.begin(), {"--output-format", "json"});
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_FALSE(std::filesystem::exists(sb_.ConfigHome() + "/corvane"));
    if (in_json) {
      auto doc = testkit::ParseOneJSON(r.out);
      ASSERT_TRUE(doc) << r.out;
      EXPECT_EQ(*doc, json({{"config", sb_.ConfigFile()}, {"status", "no_key_stored"}}));
    } else {
      EXPECT_EQ(r.out, "No API key is stored in " + sb_.ConfigFile() + "; nothing was removed.\n");
    }
  }
  // Beside a folder of its own, the same.
  std::filesystem::create_directories(sb_.ConfigHome() + "/corvane");
  auto r = Run({"logout"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_TRUE(std::filesystem::is_empty(sb_.ConfigHome() + "/corvane"));

  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=http://b\nexport CORVANE_API_KEY='k'\n");
  r = Run({"logout", "--output-format", "json"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()), "CORVANE_BASE_URL=http://b\n");
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json({{"config", sb_.ConfigFile()}, {"status", "logged_out"}}));
}

// logout takes out the key that a run with the same options would send, and
// names that file: a --config file of preferences alone leaves the key to
// the default file. With no key in either, the named file is written.
TEST_F(Login, LogoutRemovesTheKeyInForce) {
  const std::string keyed = "CORVANE_BASE_URL=http://b.test\nCORVANE_API_KEY=k-123456789\n";
  const std::string prefs = "CORVANE_TIMEOUT=5s\n";
  struct Case {
    const char* name;
    std::string dflt, named;   // the default file and --config own.env
    std::string removed_from;  // "default" or "own.env"
    std::string dflt_after, named_after;
    bool removed = true;
  } cases[] = {
      {"preferences alone", keyed, prefs, "default", "CORVANE_BASE_URL=http://b.test\n", prefs},
      {"a deployment of its own", keyed, "CORVANE_BASE_URL=http://c.test\nCORVANE_API_KEY=k2-12345678\n", "own.env",
       keyed, "CORVANE_BASE_URL=http://c.test\n"},
      {"no key anywhere", "CORVANE_BASE_URL=http://b.test\n", prefs, "own.env", "CORVANE_BASE_URL=http://b.test\n",
       prefs, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sb_.WriteFile(sb_.ConfigFile(), c.dflt);
    sb_.WriteFile("own.env", c.named);
    auto r = Run({"--config", "own.env", "logout"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string shown = c.removed_from == "default" ? sb_.ConfigFile() : "own.env";
    EXPECT_EQ(r.out, c.removed ? "Logged out.\nAPI key removed from " + shown + "\n"
                               : "No API key is stored in " + shown + "; nothing was removed.\n");
    EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()), c.dflt_after);
    EXPECT_EQ(sb_.ReadFile("own.env"), c.named_after);
  }
}

// logout says what it did: when the file it takes the key from held none
// (a project folder's own .env, which is an application's), that nothing
// was removed; and it names every other configuration file that still
// holds a key, which the runs that read it still send.
// A working folder's .env of another program's settings alone is not the
// program's: a run names it and the user's file when it finds nothing, and
// login and config set write the user's file, saying so, never putting the
// key into the other program's file. --config FILE still writes FILE.
TEST_F(Login, AnotherProgramsDotEnvIsLeftAlone) {
  const std::string app = "DATABASE_URL=postgres://db/app\nPORT=3000\n";
  const std::string nothing = sb_.Path(".env") + " holds no corvane settings, and " + sb_.ConfigFile() +
                              " does not exist; run 'corvane login' to connect to a Corvane deployment\n";
  sb_.WriteFile(".env", app);
  struct Found {
    std::vector<std::string> args;
    std::string err;
  } found[] = {
      {{"project", "list"}, "not logged in - " + nothing},
      {{"--output-format", "json", "key", "list"}, "not logged in - " + nothing},
      {{"config", "show"}, "configuration invalid: " + nothing},
  };
  for (const auto& f : found) {
    auto r = Run(f.args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }

  const std::string note = "Note: " + sb_.Path(".env") + " holds no corvane settings and was left as it is; wrote " +
                           sb_.ConfigFile() + "\n";
  struct Writer {
    const char* name;
    std::vector<std::string> args;
  } writers[] = {
      {"login", {"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"}},
      {"login in JSON", {"--output-format", "json", "login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"}},
      {"config set", {"config", "set", "CORVANE_API_KEY", "good-key-123456"}},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w.name);
    std::filesystem::remove(sb_.ConfigFile());
    auto r = Run(w.args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
    EXPECT_EQ(sb_.ReadFile(".env"), app);
    EXPECT_NE(sb_.ReadFile(sb_.ConfigFile()).value_or("").find("CORVANE_API_KEY=good-key-123456\n"), std::string::npos);
    if (w.args[0] == "--output-format") {
      auto doc = testkit::ParseOneJSON(r.out);
      ASSERT_TRUE(doc) << r.out;
      EXPECT_EQ((*doc)["config"], sb_.ConfigFile());
    }
  }
  // What was written is what the next run in this folder reads.
  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=" + fake_.BaseURL() + "\nCORVANE_API_KEY=good-key-123456\n");
  auto r = Run({"--output-format", "json", "config", "show"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["config"], sb_.ConfigFile());

  // --config FILE writes FILE, whatever it holds; no note.
  r = Run({"--config", ".env", "login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.err.find("holds no corvane settings"), std::string::npos) << r.err;
  EXPECT_EQ(sb_.ReadFile(".env"), app + "CORVANE_API_KEY=good-key-123456\nCORVANE_BASE_URL=" + fake_.BaseURL() + "\n");
}

TEST_F(Login, LogoutTellsWhatItRemovedAndWhichKeysAreLeft) {
  const std::string app = "DATABASE_URL=postgres://db/app\n";
  const std::string user = "CORVANE_BASE_URL=http://b.test\nCORVANE_API_KEY=k-user-123456\n";
  const std::string own = "CORVANE_BASE_URL=http://c.test\nCORVANE_API_KEY=k-own-1234567\n";
  const std::string prefs = "CORVANE_TIMEOUT=5s\n";
  const std::string userNoKey = "CORVANE_BASE_URL=http://b.test\n";
  struct Case {
    const char* name;
    std::optional<std::string> dotenv, user, named;  // ./.env, the user file, --config own.env
    std::string config;                              // the file written: ".env", "user" or "own.env"
    bool removed;
    std::vector<std::string> left;  // files that still hold a key: ".env" or "user"
  } cases[] = {
      // Another program's .env is not read: the user's file is the one runs send.
      {"a project folder whose .env holds no corvane setting", app, user, std::nullopt, "user", true, {}},
      {"the user file holds the key", std::nullopt, user, std::nullopt, "user", true, {}},
      // A removal says what it removed, as it always has.
      {"both hold one", app + "CORVANE_API_KEY=k-here-123456\n", user, std::nullopt, ".env", true, {}},
      {"--config with a key of its own", app, user, own, "own.env", true, {}},
      {"--config with preferences alone, no key anywhere", std::nullopt, userNoKey, prefs, "own.env", false, {}},
      {"the sample's placeholder is no key",
       "CORVANE_API_KEY=" + std::string(config::kPlaceholderAPIKey) + "\n",
       user,
       std::nullopt,
       ".env",
       false,
       {"user"}},
  };
  auto shown = [&](const std::string& which) { return which == "user" ? sb_.ConfigFile() : which; };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json ? ", json" : ", text"));
      std::filesystem::remove(sb_.WorkDir() + "/.env");
      std::filesystem::remove(sb_.WorkDir() + "/own.env");
      std::filesystem::remove(sb_.ConfigFile());
      if (c.dotenv) sb_.WriteFile(".env", *c.dotenv);
      if (c.user) sb_.WriteFile(sb_.ConfigFile(), *c.user);
      if (c.named) sb_.WriteFile("own.env", *c.named);
      std::vector<std::string> args = {"logout"};
      if (c.named) args.insert(args.begin(), {"--config", "own.env"});
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      auto r = Run(args);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      const std::string path = shown(c.config);
      std::string notes;
      for (const auto& l : c.left)
        notes += "Note: " + shown(l) + " still holds an API key, which runs that read it send; 'corvane --config " +
                 shown(l) + " logout' removes it\n";
      EXPECT_EQ(r.err, notes);
      if (json) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        nlohmann::json want = {{"config", path}, {"status", c.removed ? "logged_out" : "no_key_stored"}};
        if (!c.left.empty()) {
          want["key_still_in"] = nlohmann::json::array();
          for (const auto& l : c.left) want["key_still_in"].push_back(shown(l));
        }
        EXPECT_EQ(*doc, want);
      } else {
        EXPECT_EQ(r.out, c.removed ? "Logged out.\nAPI key removed from " + path + "\n"
                                   : "No API key is stored in " + path + "; nothing was removed.\n");
      }
      // The key goes from the file written alone; the others keep theirs.
      auto after = [&](const std::string& which, const std::optional<std::string>& before) {
        if (!before) return;
        auto text = sb_.ReadFile(which == "user" ? sb_.ConfigFile() : which);
        ASSERT_TRUE(text) << which;
        EXPECT_EQ(text->find("CORVANE_API_KEY=k-") == std::string::npos,
                  which == c.config || !before->contains("CORVANE_API_KEY=k-"))
            << which << ": " << *text;
      };
      after(".env", c.dotenv);
      after("user", c.user);
      after("own.env", c.named);
    }
  }
}

// A key still in force from the environment is no logout: the file's key
// goes, and the command fails naming the variable.
TEST_F(Login, LogoutWithTheEnvironmentsKeyFails) {
  for (bool json : {false, true}) {
    SCOPED_TRACE(json ? "json" : "text");
    sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=http://b.test\nCORVANE_API_KEY=k-123456789\n");
    std::vector<std::string> args = {"logout"};
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.sandbox = &sb_;
    o.env = {{"CORVANE_API_KEY", "env-key-123456"}};
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "API key removed from " + sb_.ConfigFile() +
                         ", but CORVANE_API_KEY is still set in the environment and stays in force; unset it to log "
                         "out\n");
    EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()), "CORVANE_BASE_URL=http://b.test\n");
    // With no key stored, none is said to be removed.
    r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "no API key is stored in " + sb_.ConfigFile() +
                         ", and CORVANE_API_KEY is still set in the environment and stays in force; unset it to log "
                         "out\n");
  }
}

// The key check counts only when the deployment itself answers it: a
// redirect within its origin is followed, one to another origin fails the
// login without sending the key there or writing anything.
TEST_F(Login, KeyCheckAnsweredElsewhereFails) {
  testkit::FakeDeployment other;
  ASSERT_TRUE(other.Start());
  other.On("GET", kMe, Reply::Json(200, {{"_id", "intruder"}}));
  struct Case {
    std::string location;
    bool ok;
  } cases[] = {
      {other.URL(kMe), false},
      {fake_.URL("/movrindel-pindar/api/users/me2"), true},
  };
  fake_.On("GET", "/movrindel-pindar/api/users/me2", Reply::Json(200, {{"_id", "user-7"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.location);
    std::filesystem::remove(sb_.ConfigFile());
    Reply moved = Reply::Text(302, "");
    moved.headers = {{"Location", c.location}};
    fake_.On("GET", kMe, moved);
    auto r = Run({"login", "--url", fake_.BaseURL(), "--api-key", "good-key-123456"});
    if (c.ok) {
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_NE(r.out.find("user-7"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("API key validation failed: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("redirected the key check to another origin, " + other.BaseURL()), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Connected"), std::string::npos) << r.out;
    EXPECT_FALSE(sb_.ReadFile(sb_.ConfigFile()));
    EXPECT_EQ(other.Requests().size(), 0u);
  }
}

}  // namespace login_test

namespace login_test {

// A variable of the environment that outranks what login stored is named,
// with the advice to unset it; none when the environment agrees with the
// file. The login itself is checked, stored and reported as always.
TEST_F(Login, NotesTheEnvironmentsVariablesThatOverrideTheStoredLogin) {
  const std::string base = fake_.BaseURL();
  const std::string path = sb_.ConfigFile();
  auto note = [&](const std::string& names, bool one) {
    return "Note: " + names + (one ? " is" : " are") + " set in the environment and " +
           (one ? "overrides" : "override") + " what was stored in " + path + "; unset " + (one ? "it" : "them") +
           " so that later runs use the stored login\n";
  };
  struct Case {
    testkit::Pairs env;
    std::string note;  // none: no note
  } cases[] = {
      {{}, ""},
      {{{"CORVANE_API_KEY", "good-key-123456"}}, ""},
      {{{"CORVANE_BASE_URL", base + "/"}}, ""},
      {{{"TAMSEL_URL", base + "/movrindel-tamsel"}, {"PINDAR_URL", ""}}, ""},
      {{{"CORVANE_API_KEY", "env-key-999999"}}, note("CORVANE_API_KEY", true)},
      {{{"CORVANE_API_KEY", ""}}, note("CORVANE_API_KEY", true)},
      {{{"CORVANE_BASE_URL", "http://elsewhere.test"}}, note("CORVANE_BASE_URL", true)},
      {{{"TAMSEL_URL", "http://elsewhere.test/movrindel-tamsel"}}, note("TAMSEL_URL", true)},
      {{{"CORVANE_API_KEY", "env-key-999999"}, {"NIMBREL_URL", "http://elsewhere.test/n"}},
       note("NIMBREL_URL and CORVANE_API_KEY", false)},
      {{{"CORVANE_BASE_URL", "http://a.test"}, {"MIREL_URL", "http://b.test"}, {"CORVANE_API_KEY", "x"}},
       note("CORVANE_BASE_URL, MIREL_URL and CORVANE_API_KEY", false)},
  };
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(testing::PrintToString(c.env) + (json ? " json" : ""));
      std::filesystem::remove(path);
      std::vector<std::string> args = {"login", "--url", base, "--api-key", "good-key-123456"};
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      testkit::RunOptions o;
      o.sandbox = &sb_;
      o.env = c.env;
      auto r = testkit::RunInProcess(args, o);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(sb_.ReadFile(path), "CORVANE_API_KEY=good-key-123456\nCORVANE_BASE_URL=" + base + "\n");
      EXPECT_EQ(r.err, "Checking " + base + "...\n" + c.note);
      if (json) {
        EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      } else {
        EXPECT_NE(r.out.find("Connected to Corvane."), std::string::npos) << r.out;
      }
    }
  }
}

}  // namespace login_test
