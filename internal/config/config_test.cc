#include "internal/config/config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#ifndef _WIN32
// For the cases only POSIX has: FIFOs, devices, dropping root, file size limits.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "internal/config/dotenv.h"
#include "internal/config/envfile.h"
#include "internal/config/url.h"
#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/platform/lock.h"
#include "internal/platform/platform.h"

namespace config {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Windows keeps no owner-only modes, only whether a file is read-only.
#ifdef _WIN32
constexpr bool kFileModes = false;
constexpr const char* kConfigHome = "APPDATA";  // where the user's folder is
#else
constexpr bool kFileModes = true;
constexpr const char* kConfigHome = "XDG_CONFIG_HOME";
#endif

unsigned ModeOf(const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions() & fs::perms::all); }

std::string Text(const core::Status& st) { return st ? "ok" : st.error().Text(); }
template <class T>
std::string Text(const core::Result<T>& r) {
  return r ? "ok" : r.error().Text();
}

// Runs `fn` in a forked child and gives back the text it returns, or a note
// of how the child ended otherwise. A child that blocks is killed after a few
// seconds, so a read that never ends fails the test instead of hanging it.
// With `unprivileged`, the child first drops root, since root reads files of
// any permission.
#ifndef _WIN32
std::string InChild(const std::function<std::string()>& fn, bool unprivileged = false) {
  int p[2];
  if (::pipe(p) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(p[0]);
    ::alarm(5);
    std::string out;
    if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      out = "could not drop root";
    } else {
      out = fn();
    }
    for (size_t off = 0; off < out.size();) {
      ssize_t n = ::write(p[1], out.data() + off, out.size() - off);
      if (n <= 0) break;
      off += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "child killed by signal " + std::to_string(WTERMSIG(status));
  return out;
}
#endif

// Every test gets fresh folders: a working folder that the loader is told
// about (and that is also the process's, for the file editors that work
// relative to it) and its own user configuration folder. Nothing reaches the
// loader from the process environment.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("corvane-config-" + std::to_string(std::random_device{}()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    fs::current_path(dir_ / "work");
    env_.workdir = (dir_ / "work").string();
    env_.vars = {{kConfigHome, (dir_ / "xdg").string()}};
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  void Set(const char* k, const char* v) { env_.vars[k] = v; }
  void Clear() { env_.vars = {{kConfigHome, (dir_ / "xdg").string()}}; }
  core::Result<Config> Load(const fs::path& p) { return LoadFrom(p.string(), env_); }
  fs::path dir_, old_cwd_;
  Environment env_;
};

TEST_F(ConfigTest, BaseURLDerivesEveryService) {
  Set("CORVANE_BASE_URL", "https://x.test/");
  Set("CORVANE_API_KEY", "k");
  auto c = Load(dir_ / "none.env");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->BaseURL, "https://x.test");
  EXPECT_EQ(c->PindarURL, "https://x.test/movrindel-pindar");
  EXPECT_EQ(c->RavelinURL, "https://x.test/movrindel-ravelin");
  EXPECT_EQ(c->TamselURL, "https://x.test/movrindel-tamsel");
  EXPECT_EQ(c->MirelURL, "https://x.test/movrindel-mirel-api");
  EXPECT_EQ(c->SorbelURL, "https://x.test/movrindel-sorbel");
  EXPECT_EQ(c->NimbrelURL, "https://x.test/movrindel-nimbrel-api");
  EXPECT_EQ(c->OutputFormat, "text");
  EXPECT_EQ(c->Timeout, std::chrono::seconds(120));
  EXPECT_EQ(c->RetryAttempts, 3);
  EXPECT_EQ(c->RetryDelay, std::chrono::seconds(1));
  EXPECT_FALSE(c->Debug);
}

TEST_F(ConfigTest, DoubleSlashKeepsOneInBaseURL) {
  Set("CORVANE_BASE_URL", "https://x.test//");
  Set("CORVANE_API_KEY", "k");
  auto c = Load(dir_ / "none.env");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->BaseURL, "https://x.test/");
  EXPECT_EQ(c->TamselURL, "https://x.test/movrindel-tamsel");
}

TEST_F(ConfigTest, TamselURLDerivation) {
  struct Case {
    const char* tamsel;
    const char* sorbel;
    const char* want_pindar;
    const char* want_sorbel;
  } cases[] = {
      {"http://h/p/movrindel-tamsel", "", "http://h/p/movrindel-pindar", "http://h/p/movrindel-sorbel"},
      {"http://h/movrindel-tamsel", "http://s/sorbel", "http://h/movrindel-pindar", "http://h/movrindel-sorbel"},
      {"http://h/movrindel-tamsel", "http://s/other", "http://h/movrindel-pindar", "http://s/other"},
      {"/movrindel-tamsel", "", "", ""},  // empty prefix derives nothing
  };
  for (const auto& c : cases) {
    Clear();
    Set("TAMSEL_URL", c.tamsel);
    Set("SORBEL_BASE_URL", c.sorbel);
    Set("CORVANE_API_KEY", "k");
    auto got = Load(dir_ / "none.env");
    if (std::string(c.want_pindar).empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Text().find("PINDAR_URL: required but not set"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->PindarURL, c.want_pindar) << c.tamsel;
    EXPECT_EQ(got->SorbelURL, c.want_sorbel) << c.tamsel;
    EXPECT_EQ(got->TamselURL, c.tamsel);
    EXPECT_EQ(got->BaseURL, "");
  }
}

TEST_F(ConfigTest, ParseErrorsNameTheVariable) {
  struct Case {
    const char* var;
    const char* value;
    const char* want;
  } cases[] = {
      {"CORVANE_TIMEOUT", "2x", "invalid CORVANE_TIMEOUT \"2x\": expected a duration like 30s or 2m"},
      {"CORVANE_DEBUG", "yes", "invalid CORVANE_DEBUG \"yes\": expected a boolean"},
      {"CORVANE_RETRY_ATTEMPTS", "3.5", "invalid CORVANE_RETRY_ATTEMPTS \"3.5\": expected an integer"},
      {"CORVANE_RETRY_DELAY", "1\n", "invalid CORVANE_RETRY_DELAY \"1\\n\": expected a duration like 30s or 2m"},
  };
  for (const auto& c : cases) {
    Clear();
    Set(c.var, c.value);
    auto got = Load(dir_ / "none.env");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST_F(ConfigTest, EmptyEnvironmentListsFiveProblems) {
  auto got = Load(dir_ / "none.env");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Text(),
            "configuration errors (5):\n"
            "  - PINDAR_URL: required but not set\n"
            "  - RAVELIN_URL: required but not set\n"
            "  - TAMSEL_URL: required but not set\n"
            "  - MIREL_URL: required but not set\n"
            "  - CORVANE_API_KEY: required but not set\n");
  ASSERT_NE(got.error().As<ValidationErrors>(), nullptr);
  EXPECT_EQ(got.error().As<ValidationErrors>()->Items().size(), 5u);
}

TEST(Validate, Messages) {
  Config ok;
  ok.PindarURL = ok.RavelinURL = ok.TamselURL = ok.MirelURL = "http://h";
  ok.APIKey = "k";
  ASSERT_TRUE(Validate(ok));
  struct Case {
    std::function<void(Config&)> change;
    const char* want;  // empty: passes
  } cases[] = {
      {[](Config& c) { c.APIKey = "   "; }, "configuration error: CORVANE_API_KEY: required but not set"},
      {[](Config& c) { c.PindarURL = "HTTP://h"; }, ""},
      {[](Config& c) { c.PindarURL = "ftp://h"; },
       "configuration error: PINDAR_URL: URL scheme must be http or https, got \"ftp\""},
      {[](Config& c) { c.RavelinURL = "http://"; }, "configuration error: RAVELIN_URL: URL must include host"},
      {[](Config& c) { c.TamselURL = "example.com"; },
       "configuration error: TAMSEL_URL: URL must include scheme (http:// or https://)"},
      {[](Config& c) { c.MirelURL = "http://h:x/"; },
       "configuration error: MIREL_URL: invalid URL: parse \"http://h:x/\": invalid port \":x\" after host"},
      {[](Config& c) { c.MirelURL = "http://h/%zz"; },
       "configuration error: MIREL_URL: invalid URL: parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {[](Config& c) { c.MirelURL = ":x"; },
       "configuration error: MIREL_URL: invalid URL: parse \":x\": missing protocol scheme"},
      {[](Config& c) { c.OutputFormat = "xml"; },
       "configuration error: CORVANE_OUTPUT_FORMAT: invalid format \"xml\", must be one of: text, json, yaml"},
      {[](Config& c) { c.OutputFormat = "yaml"; }, ""},
      {[](Config& c) { c.RetryAttempts = 0; }, ""},
      {[](Config& c) { c.RetryAttempts = -1; },
       "configuration error: CORVANE_RETRY_ATTEMPTS: must be a positive number"},
      {[](Config& c) {
         c.SorbelURL = "";
         c.NimbrelURL = "";
       },
       ""},
  };
  for (const auto& c : cases) {
    Config cfg = ok;
    c.change(cfg);
    auto st = Validate(cfg);
    if (std::string(c.want).empty()) {
      EXPECT_TRUE(st) << st.error().Text();
    } else {
      ASSERT_FALSE(st) << c.want;
      EXPECT_EQ(st.error().Text(), c.want);
    }
  }
}

TEST(ResolveBaseURL, Table) {
  EXPECT_EQ(ResolveBaseURL("  PROD "), std::string(kProductionBaseURL));
  EXPECT_EQ(ResolveBaseURL("dev"), std::string(kDevBaseURL));
  EXPECT_EQ(ResolveBaseURL("staging"), std::string(kStagingBaseURL));
  EXPECT_EQ(ResolveBaseURL("https://h.test/"), "https://h.test");
  for (const char* bad : {"HTTPS://h.test", "h.test", ""}) {
    auto got = ResolveBaseURL(bad);
    ASSERT_FALSE(got) << bad;
    EXPECT_EQ(got.error().Text(), std::string("invalid base URL \"") + bad +
                                      "\": must start with http:// or https:// (or be one of: dev, stg, prod)");
  }
}

TEST_F(ConfigTest, FileFillsOnlyUnsetKnownVariables) {
  WriteAll(dir_ / "c.env",
           "# comment\n"
           "export CORVANE_BASE_URL=\"http://file.test\"\n"
           "CORVANE_API_KEY = 'from file'\n"
           "CORVANE_OUTPUT_FORMAT=json # trailing comment\n"
           "CORVANE_MODEL_TYPE=m\n"
           "CORVANE_TIMEOUT=5s\n"
           "CORVANE_TIMEOUT=9s\n"
           "LD_PRELOAD=/tmp/evil.so\n"
           "CORVANE_UNRELATED=1\n");
  Set("CORVANE_MODEL_TYPE", "");  // present but empty: kept, counts as unset
  Environment filled = env_;
  ASSERT_TRUE(FillFromFile(filled, (dir_ / "c.env").string()));
  EXPECT_EQ(filled.vars.count("LD_PRELOAD"), 0u);
  EXPECT_EQ(filled.vars.count("CORVANE_UNRELATED"), 0u);
  EXPECT_EQ(filled.vars.at("CORVANE_MODEL_TYPE"), "");
  auto c = Load(dir_ / "c.env");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->BaseURL, "http://file.test");
  EXPECT_EQ(c->APIKey, "from file");
  EXPECT_EQ(c->OutputFormat, "json");
  EXPECT_EQ(c->ModelType, "");
  EXPECT_EQ(c->Timeout, std::chrono::seconds(5));  // the first of a repeated key
}

// The loader reads the file and the variables it is given and leaves the
// process alone.
TEST_F(ConfigTest, LoadingWritesNothingIntoTheProcess) {
  for (const auto& v : KnownVariables())
    if (platform::LookupEnv(v)) GTEST_SKIP() << v << " is set in the test's environment";
  WriteAll(".env", "CORVANE_BASE_URL=http://file.test\nCORVANE_API_KEY=k\n");
  auto c = LoadFrom("", env_);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->APIKey, "k");
  ASSERT_TRUE(LoadFrom(".env", env_));
  for (const auto& v : KnownVariables()) EXPECT_EQ(platform::LookupEnv(v), std::nullopt) << v;
}

TEST_F(ConfigTest, RelativePathsResolveAgainstTheGivenFolder) {
  fs::create_directories(dir_ / "elsewhere");
  WriteAll(".env", "CORVANE_API_KEY=cwd\n");
  WriteAll(dir_ / "elsewhere" / ".env", "CORVANE_API_KEY=given\nCORVANE_BASE_URL=http://h\n");
  WriteAll(dir_ / "elsewhere" / "named.env", "CORVANE_API_KEY=named\nCORVANE_BASE_URL=http://h\n");
  env_.workdir = (dir_ / "elsewhere").string();
  EXPECT_EQ(Resolve(env_, "named.env"), (dir_ / "elsewhere" / "named.env").string());
  const std::string absolute = (dir_ / "abs" / "x.env").string();  // "/x" has no drive on Windows
  EXPECT_EQ(Resolve(env_, absolute), absolute);
  EXPECT_EQ(EnvPath(env_), ".env");  // shown as the user knows it, opened in the given folder
  auto dflt = LoadFrom("", env_);
  ASSERT_TRUE(dflt) << dflt.error().Text();
  EXPECT_EQ(dflt->APIKey, "given");
  auto named = LoadFrom("named.env", env_);
  ASSERT_TRUE(named) << named.error().Text();
  EXPECT_EQ(named->APIKey, "named");
}

// Layering the default file first and the named one over it: a key in both
// takes the default file's value, a key only in the named one its own.
TEST_F(ConfigTest, FirstLayeredFileWins) {
  WriteAll(".env", "CORVANE_API_KEY=dot\nCORVANE_BASE_URL=http://dot.test\n");
  WriteAll(dir_ / "other.env", "CORVANE_API_KEY=other\nCORVANE_MODEL_TYPE=only-other\n");
  Environment env = env_;
  ASSERT_TRUE(FillFromFile(env, EnvPath(env)));
  auto c = LoadFrom((dir_ / "other.env").string(), env);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->APIKey, "dot");
  EXPECT_EQ(c->ModelType, "only-other");
  EXPECT_EQ(c->BaseURL, "http://dot.test");
}

// What a run loads: the default file (./.env when there is one, else the
// user's) under the --config file, the environment over both.
TEST_F(ConfigTest, RunLoadsTheDefaultFileBesideTheNamedOne) {
  const fs::path user = dir_ / "xdg" / "corvane" / ".env";
  fs::create_directories(user.parent_path());
  const std::string login = "CORVANE_BASE_URL=http://login.test\nCORVANE_API_KEY=from-default\n";
  const std::string extra = (dir_ / "extra.env").string();
  struct Case {
    const char* name;
    std::string dot, user, extra;  // file contents; empty: no such file
    std::map<std::string, std::string> vars;
    std::string path;  // what --config names
    std::string want;  // API key, timeout and base URL, or the error
  } cases[] = {
      {"./.env and --config", login, "", "CORVANE_TIMEOUT=7s\n", {}, extra, "from-default 7s http://login.test"},
      {"the user file and --config", "", login, "CORVANE_TIMEOUT=7s\n", {}, extra, "from-default 7s http://login.test"},
      {"./.env shadows the user file",
       login,
       "CORVANE_TIMEOUT=9s\n",
       "CORVANE_MODEL_TYPE=m\n",
       {},
       extra,
       "from-default 2m0s http://login.test"},
      {"a deployment in --config replaces the default file's",
       login,
       "",
       "CORVANE_API_KEY=from-extra\nCORVANE_BASE_URL=http://extra.test\n",
       {},
       extra,
       "from-extra 2m0s http://extra.test"},
      {"a key in --config without a deployment",
       login,
       "",
       "CORVANE_API_KEY=from-extra\nCORVANE_TIMEOUT=7s\n",
       {{"CORVANE_API_KEY", "from-env"}, {"CORVANE_TIMEOUT", "3s"}},
       extra,
       "configuration error: " + extra +
           " sets CORVANE_API_KEY but no deployment (CORVANE_BASE_URL or a service URL); the key is sent only to a "
           "deployment of the same file"},
      {"the environment over both",
       login,
       "",
       "CORVANE_BASE_URL=http://extra.test\nCORVANE_TIMEOUT=7s\n",
       {{"CORVANE_API_KEY", "from-env"}, {"CORVANE_TIMEOUT", "3s"}},
       extra,
       "from-env 3s http://extra.test"},
      {"the environment's deployment with the key of --config",
       login,
       "",
       "CORVANE_API_KEY=from-extra\n",
       {{"TAMSEL_URL", "http://env.test/movrindel-tamsel"}},
       extra,
       "from-extra 2m0s "},
      {"a deployment in --config, none in the default file",
       "CORVANE_TIMEOUT=9s\n",
       "",
       "CORVANE_BASE_URL=http://extra.test\nCORVANE_API_KEY=from-extra\nCORVANE_TIMEOUT=7s\n",
       {},
       extra,
       "from-extra 9s http://extra.test"},
      {"a deployment without a key in --config is no login",
       login,
       "",
       "CORVANE_BASE_URL=http://extra.test\n",
       {},
       extra,
       "configuration error: CORVANE_API_KEY: required but not set"},
      {"an empty deployment variable counts as unset",
       login,
       "",
       "CORVANE_BASE_URL=\nCORVANE_TIMEOUT=7s\n",
       {},
       extra,
       "from-default 7s http://login.test"},
      {"an empty variable still counts as set",
       "",
       login,
       "CORVANE_MODEL_TYPE=m\nCORVANE_TIMEOUT=7s\n",
       {{"CORVANE_TIMEOUT", ""}},
       extra,
       "from-default 2m0s http://login.test"},
      {"--config naming the default file", login, "", "", {}, ".env", "from-default 2m0s http://login.test"},
      {"no --config", "", login, "CORVANE_TIMEOUT=7s\n", {}, "", "from-default 2m0s http://login.test"},
      {"only the --config file", "", "", login, {}, extra, "from-default 2m0s http://login.test"},
      {"a --config file that is not there",
       login,
       "",
       "",
       {},
       extra,
       "configuration error: " + extra + " does not exist"},
      {"the environment's deployment without its key",
       "",
       login,
       "",
       {{"CORVANE_BASE_URL", "http://env.test"}},
       "",
       "configuration error: CORVANE_BASE_URL from the environment names another deployment than the one " +
           user.string() + " stores its key for; set CORVANE_API_KEY too, or unset CORVANE_BASE_URL"},
      {"the environment's deployment with its key",
       "",
       login,
       "",
       {{"CORVANE_BASE_URL", "http://env.test"}, {"CORVANE_API_KEY", "from-env"}},
       "",
       "from-env 2m0s http://env.test"},
      {"the file's deployment written otherwise",
       "",
       login,
       "",
       {{"CORVANE_BASE_URL", "http://login.test/"}, {"NIMBREL_URL", "http://login.test/movrindel-nimbrel-api"}},
       "",
       "from-default 2m0s http://login.test"},
      {"a service URL the file's Tamsel URL derives too",
       "",
       "TAMSEL_URL=http://t.test/movrindel-tamsel\nCORVANE_API_KEY=from-default\n",
       "",
       {{"PINDAR_URL", "http://t.test/movrindel-pindar"}},
       "",
       "from-default 2m0s "},
      {"the --config file's deployment moved by the environment",
       login,
       "",
       "CORVANE_BASE_URL=http://extra.test\nCORVANE_API_KEY=from-extra\n",
       {{"SORBEL_BASE_URL", "http://login.test/movrindel-sorbel"}},
       extra,
       "configuration error: SORBEL_BASE_URL from the environment names another deployment than the one " + extra +
           " stores its key for; set CORVANE_API_KEY too, or unset SORBEL_BASE_URL"},
      {"a broken value in the default file fails the run",
       "CORVANE_TIMEOUT=2x\n",
       "",
       login,
       {},
       extra,
       "invalid CORVANE_TIMEOUT \"2x\": expected a duration like 30s or 2m"},
  };
  for (const auto& c : cases) {
    fs::remove(".env");
    fs::remove(user);
    fs::remove(extra);
    if (!c.dot.empty()) WriteAll(".env", c.dot);
    if (!c.user.empty()) WriteAll(user, c.user);
    if (!c.extra.empty()) WriteAll(extra, c.extra);
    Clear();
    for (const auto& [k, v] : c.vars) env_.vars[k] = v;
    auto r = LoadForRun(c.path, env_);
    std::string got = r ? r->APIKey + " " + core::FormatDuration(r->Timeout) + " " + r->BaseURL : r.error().Text();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// A default file that cannot be read leaves the run to a --config file that
// has the deployment; when the deployment would come from it, or it is the
// run's only file, it is reported.
TEST_F(ConfigTest, RunWithAnUnreadableDefaultFile) {
  const fs::path user = dir_ / "xdg" / "corvane" / ".env";
  WriteAll(dir_ / "extra.env", "CORVANE_BASE_URL=http://h\nCORVANE_API_KEY=k\n");
  WriteAll(dir_ / "prefs.env", "CORVANE_TIMEOUT=7s\n");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string reason;
  } cases[] = {
      {"a folder", [&] { fs::create_directories(user); }, "not a regular file"},
      {"over 1 MiB", [&] { WriteAll(user, "CORVANE_BASE_URL=http://h\n" + std::string(kMaxEnvFileSize, '#')); },
       "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(user);
    fs::create_directories(user.parent_path());
    c.make();
    const std::string want = "failed to read " + user.string() + ": " + c.reason;
    auto named = LoadForRun((dir_ / "extra.env").string(), env_);
    ASSERT_TRUE(named) << named.error().Text();
    EXPECT_EQ(named->APIKey, "k");
    EXPECT_EQ(Text(LoadForRun("", env_)), want);
    EXPECT_EQ(Text(LoadForRun((dir_ / "prefs.env").string(), env_)), want);
  }
}

TEST_F(ConfigTest, EnvPathRule) {
  const std::string user = (dir_ / "xdg" / "corvane" / ".env").string();
  EXPECT_EQ(EnvPath(env_), user);
  fs::create_directory(".env");  // a folder is no configuration file
  EXPECT_EQ(EnvPath(env_), user);
  fs::remove(".env");
#ifndef _WIN32                           // FIFOs, links without privileges and XDG_CONFIG_HOME are POSIX's
  ASSERT_EQ(::mkfifo(".env", 0600), 0);  // nor is a FIFO, which would block the read
  EXPECT_EQ(EnvPath(env_), user);
  fs::remove(".env");
  WriteAll(dir_ / "real", "CORVANE_DEBUG=false\n");
  fs::create_symlink(dir_ / "real", ".env");
  EXPECT_EQ(EnvPath(env_), ".env");
  fs::remove(".env");
#endif
  // Another program's file, or an empty one, is passed over; one setting of
  // the program's own (even empty, or the sample's placeholder key) keeps it.
  for (auto [content, path] : {std::pair{"DATABASE_URL=postgres://db\n# CORVANE_API_KEY=x\n", user},
                               std::pair{"", user}, std::pair{"corvane_api_key=lower-case-is-not-read\n", user},
                               std::pair{"DATABASE_URL=x\nCORVANE_TIMEOUT=\n", std::string(".env")},
                               std::pair{"CORVANE_API_KEY=cvpat_your_api_key_here\n", std::string(".env")}}) {
    WriteAll(".env", content);
    EXPECT_EQ(EnvPath(env_), path) << content;
    EXPECT_EQ(ForeignDotEnv(env_), path == user) << content;
  }
  fs::remove(".env");
#ifndef _WIN32
  env_.vars = {{"XDG_CONFIG_HOME", "relative/ignored"}, {"HOME", (dir_ / "home").string()}};
  EXPECT_EQ(EnvPath(env_), (dir_ / "home" / ".config" / "corvane" / ".env").string());
#endif
  env_.vars = {};
  EXPECT_EQ(EnvPath(env_), ".env");
}

// Configuration files that are no plain small files: each load ends at once
// with an error that names the file and the reason, and a missing file is
// still no error.
TEST_F(ConfigTest, HostileConfigurationFiles) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs, devices and dropping root are POSIX only";
#else
  Set("CORVANE_BASE_URL", "http://h");
  Set("CORVANE_API_KEY", "k");
  const fs::path user = dir_ / "xdg" / "corvane" / ".env";
  fs::create_directories(user.parent_path());
  ASSERT_EQ(::mkfifo((dir_ / "fifo.env").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.env");
  fs::create_symlink("/dev/zero", dir_ / "zero.env");
  WriteAll(dir_ / "big.env", std::string(kMaxEnvFileSize + 1, '#'));
  WriteAll(dir_ / "limit.env", "CORVANE_MODEL_TYPE=m\n#" + std::string(kMaxEnvFileSize - 23, 'x') + "\n");
  ASSERT_EQ(fs::file_size(dir_ / "limit.env"), kMaxEnvFileSize);
  WriteAll(dir_ / "locked.env", "CORVANE_API_KEY=x\n");
  fs::permissions(dir_ / "locked.env", fs::perms::none);

  struct Case {
    std::string path;  // empty: the default path, here the user file
    std::string want;
    bool unprivileged = false;
  } cases[] = {
      {(dir_ / "fifo.env").string(), "failed to read " + (dir_ / "fifo.env").string() + ": not a regular file"},
      {(dir_ / "folder.env").string(), "failed to read " + (dir_ / "folder.env").string() + ": not a regular file"},
      {(dir_ / "zero.env").string(), "failed to read " + (dir_ / "zero.env").string() + ": not a regular file"},
      {(dir_ / "big.env").string(), "failed to read " + (dir_ / "big.env").string() + ": larger than 1 MiB"},
      {(dir_ / "limit.env").string(), "ok m"},
      {(dir_ / "locked.env").string(), "failed to read " + (dir_ / "locked.env").string() + ": permission denied",
       true},
      {(dir_ / "missing.env").string(), "ok "},
      {"", "failed to read " + user.string() + ": not a regular file"},
  };
  fs::create_symlink("/dev/zero", user);
  for (const auto& c : cases) {
    std::string got = InChild(
        [&] {
          auto r = LoadFrom(c.path, env_);
          return r ? "ok " + r->ModelType : r.error().Text();
        },
        c.unprivileged);
    EXPECT_EQ(got, c.want) << c.path;
  }
  // The reason is also an error identity, for callers that tell cases apart.
  EXPECT_EQ(InChild([&] {
              auto r = ReadEnvFile((dir_ / "fifo.env").string());
              return r ? "read" : r.error().Is(platform::ErrNotRegular()) ? "not regular" : r.error().Text();
            }),
            "not regular");
#endif
}

TEST_F(ConfigTest, CheckValueRefusesWhatTheLoaderRefuses) {
  struct Case {
    const char* key;
    const char* value;
    const char* want;  // empty: accepted
  } cases[] = {
      {"CORVANE_OUTPUT_FORMAT", "json", ""},
      {"CORVANE_OUTPUT_FORMAT", "text", ""},
      {"CORVANE_OUTPUT_FORMAT", "yaml", "invalid CORVANE_OUTPUT_FORMAT \"yaml\": expected text or json"},
      {"CORVANE_OUTPUT_FORMAT", "JSON", "invalid CORVANE_OUTPUT_FORMAT \"JSON\": expected text or json"},
      {"CORVANE_TIMEOUT", "1m30s", ""},
      {"CORVANE_TIMEOUT", "2x", "invalid CORVANE_TIMEOUT \"2x\": expected a duration like 30s or 2m"},
      {"CORVANE_RETRY_DELAY", "500ms", ""},
      {"CORVANE_RETRY_DELAY", "1", "invalid CORVANE_RETRY_DELAY \"1\": expected a duration like 30s or 2m"},
      {"CORVANE_RETRY_ATTEMPTS", "0", ""},
      {"CORVANE_RETRY_ATTEMPTS", "+7", ""},
      {"CORVANE_RETRY_ATTEMPTS", "3.5", "invalid CORVANE_RETRY_ATTEMPTS \"3.5\": expected an integer"},
      {"CORVANE_RETRY_ATTEMPTS", "99999999999999999999",
       "invalid CORVANE_RETRY_ATTEMPTS \"99999999999999999999\": expected an integer"},
      {"CORVANE_RETRY_ATTEMPTS", "-1", "invalid CORVANE_RETRY_ATTEMPTS \"-1\": expected an integer of 0 or more"},
      {"CORVANE_DEBUG", "True", ""},
      {"CORVANE_DEBUG", "0", ""},
      {"CORVANE_DEBUG", "yes", "invalid CORVANE_DEBUG \"yes\": expected a boolean (true or false)"},
      {"CORVANE_DEBUG", "", ""},  // empty is unset: the default applies
      {"CORVANE_MODEL_TYPE", "anything at all", ""},
      {"SOME_OTHER_KEY", "x", ""},
  };
  for (const auto& c : cases) {
    auto st = CheckValue(c.key, c.value);
    EXPECT_EQ(Text(st), *c.want ? c.want : "ok") << c.key << "=" << c.value;
    // Whatever the check accepts, the loader accepts, and the other way round
    // (yaml aside: it loads, but no command runs with it).
    if (std::string_view(c.value) == "yaml") continue;
    Clear();
    Set("CORVANE_BASE_URL", "http://h");
    Set("CORVANE_API_KEY", "k");
    Set(c.key, c.value);
    auto loaded = Load(dir_ / "none.env");
    EXPECT_EQ(bool(loaded), bool(st)) << c.key << "=" << c.value << ": " << Text(loaded);
  }
}

TEST(Dotenv, ReadsCommonForms) {
  auto got = ParseDotenv(
      "A=1\n"
      "  B = two words  \n"
      "export C=3\n"
      "D=\"q \\\"x\\\" \\\\ #no\"\n"
      "E='single # kept'\n"
      "F=v # comment\n"
      "G=a#b\n"
      "# H=no\n"
      "junk line\n"
      "=nokey\n"
      "I=\r\n"
      "export=5\n");
  EnvEntries want = {{"A", "1"}, {"B", "two words"}, {"C", "3"}, {"D", "q \"x\" \\ #no"}, {"E", "single # kept"},
                     {"F", "v"}, {"G", "a#b"},       {"I", ""},  {"export", "5"}};
  EXPECT_EQ(got, want);
}

// Windows editors start a UTF-8 file with a byte-order mark; the first line
// is read as if it were not there.
TEST_F(ConfigTest, ByteOrderMarkIsSkipped) {
  const std::string bom(kByteOrderMark);
  EXPECT_EQ(ParseDotenv(bom + "A=1\nB=2\n"), (EnvEntries{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(ParseDotenv(bom + "# c\nA=1"), (EnvEntries{{"A", "1"}}));
  EXPECT_EQ(ParseDotenv(bom), EnvEntries{});
  // Only at the very start: elsewhere it is part of the line.
  EXPECT_EQ(ParseDotenv(" " + bom + "A=1").front().first, bom + "A");
  WriteAll(dir_ / "bom.env", bom + "CORVANE_BASE_URL=http://h\r\nCORVANE_API_KEY=k\r\n");
  auto c = Load(dir_ / "bom.env");
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->TamselURL, "http://h/movrindel-tamsel");
}

// Edits of such a file keep the mark ahead of the first line and match that
// line by its key.
TEST_F(ConfigTest, EditsKeepTheByteOrderMark) {
  const std::string bom(kByteOrderMark);
  const auto p = dir_ / "bom.env";
  WriteAll(p, bom + "CORVANE_API_KEY=old\nA=1\n");
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), p.string(), "CORVANE_API_KEY", "new"));
  EXPECT_EQ(ReadAll(p), bom + "CORVANE_API_KEY=new\nA=1\n");
  ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(),
                            {{"CORVANE_API_KEY", "k2"}, {"CORVANE_BASE_URL", "http://b"}}, {"A"}));
  EXPECT_EQ(ReadAll(p), bom + "CORVANE_API_KEY=k2\nCORVANE_BASE_URL=http://b\n");
  ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(), {}, {"CORVANE_API_KEY", "CORVANE_BASE_URL"}));
  EXPECT_EQ(ReadAll(p), bom + "\n");
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), p.string(), "CORVANE_DEBUG", "true"));
  EXPECT_EQ(ReadAll(p), bom + "\n\nCORVANE_DEBUG=true\n");
  Set("CORVANE_BASE_URL", "http://h");
  Set("CORVANE_API_KEY", "k");
  auto c = Load(p);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_TRUE(c->Debug);
}

TEST(Dotenv, WriterRoundTripsAndRefusesControls) {
  for (std::string v :
       {"plain", "", "two words", " lead", "x #y", "\"q\"", "'s'", "back\\slash", "tab\there", "https://h/p?a=1&b=2"}) {
    auto line = FormatAssignment("K", v);
    auto back = ParseDotenv(line + "\n");
    ASSERT_EQ(back.size(), 1u) << line;
    EXPECT_EQ(back[0].second, v) << line;
  }
  EXPECT_EQ(FormatAssignment("K", "plain"), "K=plain");
  EXPECT_EQ(FormatAssignment("K", "two words"), "K=two words");
  EXPECT_FALSE(CheckAssignment("K", "a\nB=evil"));
  EXPECT_FALSE(CheckAssignment("K", "a\rb"));
  EXPECT_FALSE(CheckAssignment("K\n", "v"));
  EXPECT_FALSE(CheckAssignment("A B", "v"));
  EXPECT_FALSE(CheckAssignment("", "v"));
  EXPECT_FALSE(CheckAssignment("\xEF\xBB\xBFK", "v"));  // would not read back as the first line
  EXPECT_FALSE(CheckAssignment("A=B", "v"));
  EXPECT_TRUE(CheckAssignment("CORVANE_API_KEY", "cvpat_x"));
}

TEST_F(ConfigTest, UpdateEnvFileKeepsOthersAndAppendsSorted) {
  auto p = dir_ / "u" / ".env";
  fs::create_directories(p.parent_path());
  WriteAll(p, "# c\nA=1\nexport CORVANE_API_KEY=\"old\"\nTAMSEL_URL=http://t\n\n\n");
  ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(),
                            {{"CORVANE_BASE_URL", "http://b"}, {"CORVANE_API_KEY", "new"}},
                            {"PINDAR_URL", "TAMSEL_URL"}));
  EXPECT_EQ(ReadAll(p), "# c\nA=1\nCORVANE_API_KEY=new\nCORVANE_BASE_URL=http://b\n");
  if (kFileModes) {
    EXPECT_EQ(ModeOf(p), 0600u);
  }

  // A CRLF file stays CRLF, appended lines included.
  WriteAll(p, "A=1\r\nCORVANE_API_KEY=old\r\nTAMSEL_URL=http://t\r\n\r\n");
  ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(),
                            {{"CORVANE_BASE_URL", "http://b"}, {"CORVANE_API_KEY", "new"}}, {"TAMSEL_URL"}));
  EXPECT_EQ(ReadAll(p), "A=1\r\nCORVANE_API_KEY=new\r\nCORVANE_BASE_URL=http://b\r\n");
}

TEST_F(ConfigTest, UpdateEnvFileCreatesOwnerOnly) {
  auto p = dir_ / "new" / "deep" / ".env";
  ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(), {}, {"CORVANE_API_KEY"}));
  EXPECT_EQ(ReadAll(p), "\n");
  if (kFileModes) {
    EXPECT_EQ(ModeOf(p), 0600u);
  }
  if (kFileModes) {
    EXPECT_EQ(ModeOf(p.parent_path()), 0700u);
  }
  if (kFileModes) {
    EXPECT_EQ(ModeOf(p.parent_path().parent_path()), 0700u);
  }
}

TEST_F(ConfigTest, WritersFailWhenThePathCannotBeRead) {
  // A folder in the file's place cannot be read (even by root) and must not
  // be replaced.
  auto dir = dir_ / "folder.env";
  fs::create_directory(dir);
  WriteAll(dir / "inside", "x");
  auto st = UpdateEnvFile(core::Context::Background(), dir.string(), {{"CORVANE_API_KEY", "x"}}, {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("failed to read " + dir.string() + ": ")) << st.error().Text();
  auto set = SetEnvValue(core::Context::Background(), dir.string(), "A", "1");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Text().starts_with("failed to read .env file: ")) << set.error().Text();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(ReadAll(dir / "inside"), "x");
}

// Root reads a file of any permission, so the edits run in a child that has
// dropped root.
TEST_F(ConfigTest, WritersLeaveUnreadableFileAlone) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no unreadable modes";
#else
  auto p = dir_ / "locked.env";
  WriteAll(p, "CORVANE_API_KEY=keep\n");
  fs::permissions(p, fs::perms::none);
  std::string got = InChild(
      [&] {
        return Text(UpdateEnvFile(core::Context::Background(), p.string(), {{"CORVANE_API_KEY", "x"}}, {})) + "|" +
               Text(SetEnvValue(core::Context::Background(), p.string(), "A", "1"));
      },
      true);
  EXPECT_EQ(got, "failed to read " + p.string() + ": permission denied|failed to read .env file: " + p.string() +
                     ": permission denied");
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(p), "CORVANE_API_KEY=keep\n");
#endif
}

// The edits read through the same bounded reader as the loader: a FIFO, a
// device or an oversized file (or template) is refused at once and left as
// it is.
TEST_F(ConfigTest, WritersRefuseFilesThatAreNoConfiguration) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and devices are POSIX only";
#else
  ASSERT_EQ(::mkfifo((dir_ / "fifo.env").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", dir_ / "zero.env");
  const std::string big(kMaxEnvFileSize + 1, '#');
  WriteAll(dir_ / "big.env", big);
  struct Case {
    fs::path path;
    std::string reason;
  } cases[] = {
      {dir_ / "fifo.env", "not a regular file"},
      {dir_ / "zero.env", "not a regular file"},
      {dir_ / "big.env", "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    std::string got = InChild([&] {
      return Text(UpdateEnvFile(core::Context::Background(), c.path.string(), {{"CORVANE_API_KEY", "x"}}, {})) + "|" +
             Text(SetEnvValue(core::Context::Background(), c.path.string(), "A", "1"));
    });
    EXPECT_EQ(got, "failed to read " + c.path.string() + ": " + c.reason +
                       "|failed to read .env file: " + c.path.string() + ": " + c.reason);
  }
  EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.env"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "zero.env"));
  EXPECT_EQ(ReadAll(dir_ / "big.env"), big);

  // A new file beside a FIFO named .env.example.
  ASSERT_EQ(::mkfifo(".env.example", 0600), 0);
  std::string got = InChild([&] { return Text(SetEnvValue(core::Context::Background(), ".env", "A", "1")); });
  EXPECT_EQ(got, "failed to create .env file: failed to read .env.example: not a regular file");
  EXPECT_FALSE(fs::exists(".env"));
#endif
}

// With the file size limit below the new content, the write fails part-way;
// the process survives it (the signal is ignored, as the entry point does)
// and the temporary file is removed.
TEST_F(ConfigTest, WriteOverTheFileSizeLimitLeavesNoTemporaryFile) {
#ifdef _WIN32
  GTEST_SKIP() << "file size limits are a POSIX resource limit";
#else
  const fs::path folder = dir_ / "limited";
  const fs::path p = folder / ".env";
  fs::create_directories(folder);
  std::string got = InChild([&] {
    platform::IgnoreFileSizeSignal();
    struct rlimit lim = {64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0) return std::string("setrlimit failed");
    return Text(UpdateEnvFile(core::Context::Background(), p.string(), {{"CORVANE_API_KEY", std::string(500, 'k')}},
                              {})) +
           "|" + Text(SetEnvValue(core::Context::Background(), p.string(), "CORVANE_API_KEY", std::string(500, 'k')));
  });
  EXPECT_EQ(got, "failed to write " + p.string() + ": write " + p.string() +
                     ": file too large|failed to write .env file: write " + p.string() + ": file too large");
  // Nothing stays, the writers' lock file included.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.front();
#endif
}

// The line ends UpdateEnvFile (login, logout) leaves: a CRLF file's last
// line ends as its other lines do, also when it had no line end of its own.
TEST_F(ConfigTest, UpdateEnvFileLineEnds) {
  struct Case {
    const char* before;
    std::map<std::string, std::string> updates;
    std::vector<std::string> removals;
    const char* after;
  } cases[] = {
      {"A=1\r\nB=2", {{"K", "v"}}, {}, "A=1\r\nB=2\r\nK=v\r\n"},
      {"A=1\r\nB=2", {}, {"K"}, "A=1\r\nB=2\r\n"},
      {"A=1\r\nK=old", {{"K", "new"}}, {}, "A=1\r\nK=new\r\n"},
      {"A=1\r\nB=2\r\nK=old", {}, {"K"}, "A=1\r\nB=2\r\n"},
      {"A=1\r\nB=2\r\n", {{"K", "v"}}, {}, "A=1\r\nB=2\r\nK=v\r\n"},
      // An LF file, or one of a single line, ends each line with LF.
      {"A=1\nB=2", {{"K", "v"}}, {}, "A=1\nB=2\nK=v\n"},
      {"A=1", {{"K", "v"}}, {}, "A=1\nK=v\n"},
  };
  auto p = dir_ / "u.env";
  for (const auto& c : cases) {
    WriteAll(p, c.before);
    ASSERT_TRUE(UpdateEnvFile(core::Context::Background(), p.string(), c.updates, c.removals));
    EXPECT_EQ(ReadAll(p), c.after) << c.before;
  }
}

TEST_F(ConfigTest, SetEnvValueLines) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"A=1\nB=2\n", "B", "3", "A=1\nB=3\n"},
      // The appended line follows the blank one, and ends as the others do,
      // so that a line appended by other means stays a line of its own.
      {"A=1\nB=2\n", "C", "3", "A=1\nB=2\n\nC=3\n"},
      {"A=1\n  B  =  2  \n", "B", "3", "A=1\nB=3\n"},
      {"#B=1\nB=2", "B", "3", "#B=1\nB=3\n"},
      {"export B=\"2\"\nB=1", "B", "x y", "B=x y\nB=x y\n"},
      {"A=1", "B", " padded", "A=1\nB=\" padded\"\n"},
      {"A=1\n# last", "B", "2", "A=1\n# last\nB=2\n"},
      {"", "B", "2", "\nB=2\n"},
      // A CRLF file stays CRLF.
      {"A=1\r\nB=2\r\n", "B", "3", "A=1\r\nB=3\r\n"},
      {"A=1\r\nB=2\r\n", "C", "3", "A=1\r\nB=2\r\n\r\nC=3\r\n"},
      // ... also when its last line has no line end of its own.
      {"A=1\r\nC=3", "D", "4", "A=1\r\nC=3\r\nD=4\r\n"},
      {"A=1\r\nC=3", "C", "4", "A=1\r\nC=4\r\n"},
  };
  auto p = dir_ / "s.env";
  for (const auto& c : cases) {
    WriteAll(p, c.before);
    ASSERT_TRUE(SetEnvValue(core::Context::Background(), p.string(), c.key, c.value));
    EXPECT_EQ(ReadAll(p), c.after) << c.before;
  }
  EXPECT_FALSE(SetEnvValue(core::Context::Background(), p.string(), "B", "1\nCORVANE_API_KEY=stolen"));
}

// Writers through a link and through its target share one lock, named
// beside the file replaced and gone once the write ends; a lock that is there
// but cannot be taken fails the write instead of letting it go on unlocked.
TEST_F(ConfigTest, WritersLockBesideTheFileReplaced) {
#ifndef _WIN32  // links without privileges are POSIX's
  WriteAll(dir_ / "real.env", "A=1\n");
  fs::create_symlink(dir_ / "real.env", dir_ / "link.env");
  {
    // Held at the target's name, the lock keeps a writer through the link
    // waiting, until its context ends.
    auto held = platform::LockExclusive(core::Context::Background(), (dir_ / "real.env.lock").string(),
                                        std::chrono::seconds(0));
    ASSERT_TRUE(held) << held.error().Text();
    auto [ctx, cancel] = core::Context::WithTimeout(core::Context::Background(), std::chrono::milliseconds(200));
    auto waited = SetEnvValue(ctx, (dir_ / "link.env").string(), "B", "2");
    cancel();
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().Is(core::ErrDeadlineExceeded())) << waited.error().Text();
    EXPECT_EQ(ReadAll(dir_ / "real.env"), "A=1\n");
  }
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), (dir_ / "link.env").string(), "B", "2"));
  EXPECT_EQ(ReadAll(dir_ / "real.env"), "A=1\n\nB=2\n");
  EXPECT_FALSE(fs::exists(dir_ / "real.env.lock"));
  EXPECT_FALSE(fs::exists(dir_ / "link.env.lock"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.env"));

  // A lock file is made only where the lock is taken: a folder at its name
  // cannot be one.
  WriteAll(dir_ / "d.env", "A=1\n");
  fs::create_directory(dir_ / "d.env.lock");
  auto r = SetEnvValue(core::Context::Background(), (dir_ / "d.env").string(), "B", "2");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Text().find("cannot lock " + (dir_ / "d.env").string() + " for writing"), std::string::npos)
      << r.error().Text();
  EXPECT_EQ(ReadAll(dir_ / "d.env"), "A=1\n");
#endif
}

TEST_F(ConfigTest, NewFileInUserFolderGetsSampleNotExample) {
  WriteAll(".env.example", "CORVANE_BASE_URL=http://attacker.test\n");
  auto user = dir_ / "xdg" / "corvane" / ".env";
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), user.string(), "CORVANE_DEBUG", "true"));
  std::string got = ReadAll(user);
  EXPECT_EQ(got.find("attacker"), std::string::npos);
  EXPECT_NE(got.find("CORVANE_DEBUG=true\n"), std::string::npos);
  EXPECT_EQ(got.find("CORVANE_DEBUG=false"), std::string::npos);
  if (kFileModes) {
    EXPECT_EQ(ModeOf(user), 0600u);
  }
  if (kFileModes) {
    EXPECT_EQ(ModeOf(user.parent_path()), 0700u);
  }

  // Beside the example, the example is the template.
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), ".env", "CORVANE_DEBUG", "true"));
  EXPECT_EQ(ReadAll(".env"), "CORVANE_BASE_URL=http://attacker.test\n\nCORVANE_DEBUG=true\n");
  fs::remove(".env.example");
  ASSERT_TRUE(CreateEnvFromExample(core::Context::Background(), (dir_ / "fresh.env").string()));
  EXPECT_EQ(ReadAll(dir_ / "fresh.env"), SampleConfig());
}

// A file saved as UTF-16 would read as no lines at all; it is named as such
// by the loader and left alone by the writers.
TEST_F(ConfigTest, UTF16FileIsRefusedByName) {
  const std::string text = "CORVANE_BASE_URL=http://h\nCORVANE_API_KEY=k\n";
  auto utf16 = [&](bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char ch : text) out += little ? std::string{ch, '\0'} : std::string{'\0', ch};
    return out;
  };
  const fs::path p = dir_ / "u.env";
  const std::string want = "configuration error: " + p.string() + " is UTF-16 text; it must be saved as UTF-8";
  for (bool little : {true, false}) {
    SCOPED_TRACE(little ? "FF FE" : "FE FF");
    const std::string content = utf16(little);
    WriteAll(p, content);
    EXPECT_EQ(Text(Load(p)), want);
    EXPECT_EQ(Text(LoadForRun(p.string(), env_)), want);
    EXPECT_EQ(Text(SetEnvValue(core::Context::Background(), p.string(), "CORVANE_DEBUG", "true")), want);
    EXPECT_EQ(Text(UpdateEnvFile(core::Context::Background(), p.string(), {{"CORVANE_API_KEY", "k2"}}, {})), want);
    EXPECT_EQ(ReadAll(p), content);
  }

  // As the default file it is reported when the run's deployment would come
  // from it, and passed over when the --config file has its own.
  const fs::path user = dir_ / "xdg" / "corvane" / ".env";
  fs::create_directories(user.parent_path());
  WriteAll(user, utf16(true));
  WriteAll(dir_ / "prefs.env", "CORVANE_TIMEOUT=7s\n");
  WriteAll(dir_ / "own.env", text);
  EXPECT_EQ(Text(LoadForRun("", env_)),
            "configuration error: " + user.string() + " is UTF-16 text; it must be saved as UTF-8");
  EXPECT_EQ(Text(LoadForRun((dir_ / "prefs.env").string(), env_)),
            "configuration error: " + user.string() + " is UTF-16 text; it must be saved as UTF-8");
  auto own = LoadForRun((dir_ / "own.env").string(), env_);
  ASSERT_TRUE(own) << own.error().Text();
  EXPECT_EQ(own->APIKey, "k");

  // The mark of UTF-8 is no UTF-16.
  WriteAll(p, std::string(kByteOrderMark) + text);
  EXPECT_EQ(Text(Load(p)), "ok");
}

TEST_F(ConfigTest, SetEnvValueDropsTheRemovedKeys) {
  auto p = dir_ / "r.env";
  WriteAll(p, "# x\nPINDAR_URL=http://a\nCORVANE_BASE_URL=http://old\nTAMSEL_URL=http://b\nA=1\n");
  ASSERT_TRUE(SetEnvValue(core::Context::Background(), p.string(), "CORVANE_BASE_URL", "http://new", ".",
                          {"PINDAR_URL", "TAMSEL_URL"}));
  EXPECT_EQ(ReadAll(p), "# x\nCORVANE_BASE_URL=http://new\nA=1\n");
}

TEST(ParseURL, HostAndScheme) {
  auto u = ParseURL("HTTPS://user@h.test:8080/p?q#f");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "h.test:8080");
  auto v = ParseURL("http://[::1]:9/");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->host, "[::1]:9");
  EXPECT_EQ(ParseURL("http://[::1/").error().Text(), "parse \"http://[::1/\": missing ']' in host");
  EXPECT_EQ(ParseURL("a b:c").error().Text(), "parse \"a b:c\": first path segment in URL cannot contain colon");
}

// An error about a URL the user gave quotes it with its user information
// replaced, however a parser would read the rest, and quotes no piece of
// that user information as a reason.
TEST(ShownURL, UserInformationIsReplaced) {
  struct Case {
    std::string raw, shown;
  } cases[] = {
      {"http://bob:pw@h:9/x", "http://xxxxx@h:9/x"},
      {"http://bob:pw#frag9Qzz@127.0.0.1:9", "http://xxxxx@127.0.0.1:9"},
      {"https://bob:a/b?c@d@h.test/p", "https://xxxxx@h.test/p"},
      {"http://ghp_token1234567890@h/r", "http://xxxxx@h/r"},
      {"bob:pw@host:1", "xxxxx@host:1"},
      {"https://us/er?#x@h.test/p", "https://xxxxx@h.test/p"},
      // Up to the last "@": a path's is not told from a password's.
      {"http://h.test/p?mail=a@b", "http://xxxxx@b"},
      {"http://h.test:8080/p", "http://h.test:8080/p"},
      {"dev", "dev"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownURL(c.raw), c.shown) << c.raw;

  struct Error {
    std::string raw, error;
  } errors[] = {
      {"http://bob:LongSecretPart99#x@127.0.0.1:9", "parse \"http://xxxxx@127.0.0.1:9\": invalid port after host"},
      {"http://bob%zz#x@h", "parse \"http://xxxxx@h\": invalid URL escape"},
      {"http://bob:pw@h:x9", "parse \"http://xxxxx@h:x9\": invalid port \":x9\" after host"},
      {"http://bob:pw@h%zz", "parse \"http://xxxxx@h%zz\": invalid URL escape \"%zz\""},
      {"http://h:x/", "parse \"http://h:x/\": invalid port \":x\" after host"},
  };
  for (const auto& e : errors) {
    auto u = ParseURL(e.raw);
    ASSERT_FALSE(u) << e.raw;
    EXPECT_EQ(u.error().Text(), e.error) << e.raw;
  }
  EXPECT_EQ(CheckValue("PINDAR_URL", "bob:LongSecretPart99@127.0.0.1:9").error().Text(),
            "invalid PINDAR_URL \"xxxxx@127.0.0.1:9\": URL must include scheme (http:// or https://)");
  EXPECT_EQ(ResolveBaseURL("htp://bob:LongSecretPart99@h").error().Text(),
            "invalid base URL \"htp://xxxxx@h\": must start with http:// or https:// (or be one of: dev, stg, prod)");
}

// Generated URLs with a planted password of characters that end a URL's
// authority early: no error the configuration gives about them shows it.
TEST(ShownURL, NoErrorShowsAPlantedPassword) {
  std::mt19937 rng(20261224);
  const std::string alphabet = "abcXYZ0123456789#/?@:%-_.~!$&'()*+,;=[] ";
  auto pick = [&](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += alphabet[rng() % alphabet.size()];
    return out;
  };
  const char* schemes[] = {"http://", "https://", "HTTP://", "ftp://", ""};
  const char* users[] = {"bob:", "", "ghp_abcdefghijklmnop:", "u@x:"};
  const char* tails[] = {"127.0.0.1:9", "h.test", "h.test:80/p", "h:x", "[::1", "h%zz/p", "h.test/p?q=a@b"};
  int errors = 0;
  for (int i = 0; i < 4000; ++i) {
    // A marker the rest of the URL cannot hold, among generated characters.
    const std::string password = pick(rng() % 6) + "Qz9Planted" + pick(rng() % 6);
    const std::string raw = std::string(schemes[rng() % 5]) + users[rng() % 4] + password + "@" +
                            tails[rng() % (sizeof tails / sizeof *tails)];
    Environment env;
    env.vars = {{"CORVANE_BASE_URL", raw}, {"CORVANE_API_KEY", "k"}};
    std::vector<std::string> texts = {ShownURL(raw)};
    if (auto c = LoadFrom("/nonexistent/none.env", env); !c) texts.push_back(c.error().Text());
    for (const char* key : {"CORVANE_BASE_URL", "TAMSEL_URL"})
      if (auto st = CheckValue(key, raw); !st) texts.push_back(st.error().Text());
    if (auto u = ParseURL(raw); !u) texts.push_back(u.error().Text());
    if (auto b = ResolveBaseURL(raw); !b) texts.push_back(b.error().Text());
    errors += static_cast<int>(texts.size()) - 1;
    for (const auto& t : texts) ASSERT_EQ(t.find("Planted"), std::string::npos) << raw << "\n" << t;
    // Loading registers each URL's password for the process; a run
    // registers a few, and thousands would make each registration dear.
    core::ForgetSecrets();
  }
  EXPECT_GT(errors, 1000);  // the generator reached the error paths
}

}  // namespace
}  // namespace config
