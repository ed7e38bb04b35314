#include "internal/config/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "internal/config/dotenv.h"
#include "internal/config/envfile.h"
#include "internal/config/url.h"
#include "internal/platform/platform.h"

namespace config {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Every test runs in a fresh working directory with a clean environment
// (only the variables the loader reads are cleared) and its own config home.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("corvane-config-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "work");
    fs::current_path(dir_ / "work");
    for (const auto& v : KnownVariables()) ::unsetenv(v.c_str());
    ::setenv("XDG_CONFIG_HOME", (dir_ / "xdg").c_str(), 1);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
    for (const auto& v : KnownVariables()) ::unsetenv(v.c_str());
  }
  void Set(const char* k, const char* v) { ::setenv(k, v, 1); }
  fs::path dir_, old_cwd_;
};

TEST_F(ConfigTest, BaseURLDerivesEveryService) {
  Set("CORVANE_BASE_URL", "https://x.test/");
  Set("CORVANE_API_KEY", "k");
  auto c = LoadFrom((dir_ / "none.env").string());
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
  auto c = LoadFrom((dir_ / "none.env").string());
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
    for (const auto& v : KnownVariables()) ::unsetenv(v.c_str());
    Set("TAMSEL_URL", c.tamsel);
    Set("SORBEL_BASE_URL", c.sorbel);
    Set("CORVANE_API_KEY", "k");
    auto got = LoadFrom((dir_ / "none.env").string());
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
    for (const auto& v : KnownVariables()) ::unsetenv(v.c_str());
    Set(c.var, c.value);
    auto got = LoadFrom((dir_ / "none.env").string());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

TEST_F(ConfigTest, EmptyEnvironmentListsFiveProblems) {
  auto got = LoadFrom((dir_ / "none.env").string());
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
      {[](Config& c) { c.PindarURL = "ftp://h"; }, "configuration error: PINDAR_URL: URL scheme must be http or https, got \"ftp\""},
      {[](Config& c) { c.RavelinURL = "http://"; }, "configuration error: RAVELIN_URL: URL must include host"},
      {[](Config& c) { c.TamselURL = "example.com"; }, "configuration error: TAMSEL_URL: URL must include scheme (http:// or https://)"},
      {[](Config& c) { c.MirelURL = "http://h:x/"; }, "configuration error: MIREL_URL: invalid URL: parse \"http://h:x/\": invalid port \":x\" after host"},
      {[](Config& c) { c.MirelURL = "http://h/%zz"; }, "configuration error: MIREL_URL: invalid URL: parse \"http://h/%zz\": invalid URL escape \"%zz\""},
      {[](Config& c) { c.MirelURL = ":x"; }, "configuration error: MIREL_URL: invalid URL: parse \":x\": missing protocol scheme"},
      {[](Config& c) { c.OutputFormat = "xml"; }, "configuration error: CORVANE_OUTPUT_FORMAT: invalid format \"xml\", must be one of: text, json, yaml"},
      {[](Config& c) { c.OutputFormat = "yaml"; }, ""},
      {[](Config& c) { c.RetryAttempts = 0; }, ""},
      {[](Config& c) { c.RetryAttempts = -1; }, "configuration error: CORVANE_RETRY_ATTEMPTS: must be a positive number"},
      {[](Config& c) { c.SorbelURL = ""; c.NimbrelURL = ""; }, ""},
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
           "LD_PRELOAD=/tmp/evil.so\n"
           "CORVANE_UNRELATED=1\n");
  Set("CORVANE_MODEL_TYPE", "");  // present but empty: kept, counts as unset
  auto c = LoadFrom((dir_ / "c.env").string());
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->BaseURL, "http://file.test");
  EXPECT_EQ(c->APIKey, "from file");
  EXPECT_EQ(c->OutputFormat, "json");
  EXPECT_EQ(c->ModelType, "");
  EXPECT_EQ(platform::LookupEnv("LD_PRELOAD"), std::nullopt);
  EXPECT_EQ(platform::LookupEnv("CORVANE_UNRELATED"), std::nullopt);
  ::unsetenv("LD_PRELOAD");
}

TEST_F(ConfigTest, FirstLoadedFileWins) {
  WriteAll(".env", "CORVANE_API_KEY=dot\nCORVANE_BASE_URL=http://dot.test\n");
  WriteAll(dir_ / "other.env", "CORVANE_API_KEY=other\nCORVANE_MODEL_TYPE=only-other\n");
  ASSERT_TRUE(Load());
  auto c = LoadFrom((dir_ / "other.env").string());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->APIKey, "dot");
  EXPECT_EQ(c->ModelType, "only-other");
}

TEST_F(ConfigTest, EnvPathRule) {
  EXPECT_EQ(EnvPath(), (dir_ / "xdg" / "corvane" / ".env").string());
  fs::create_directory(".env");  // a folder is no configuration file
  EXPECT_EQ(EnvPath(), (dir_ / "xdg" / "corvane" / ".env").string());
  fs::remove(".env");
  WriteAll(dir_ / "real", "");
  fs::create_symlink(dir_ / "real", ".env");
  EXPECT_EQ(EnvPath(), ".env");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::string saved = home ? home : "";
  ::unsetenv("HOME");
  fs::remove(".env");
  EXPECT_EQ(EnvPath(), ".env");
  if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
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

TEST(Dotenv, WriterRoundTripsAndRefusesControls) {
  for (std::string v : {"plain", "", "two words", " lead", "x #y", "\"q\"", "'s'", "back\\slash", "tab\there",
                        "https://h/p?a=1&b=2"}) {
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
  EXPECT_FALSE(CheckAssignment("A=B", "v"));
  EXPECT_TRUE(CheckAssignment("CORVANE_API_KEY", "cvpat_x"));
}

TEST_F(ConfigTest, UpdateEnvFileKeepsOthersAndAppendsSorted) {
  auto p = dir_ / "u" / ".env";
  fs::create_directories(p.parent_path());
  WriteAll(p, "# c\nA=1\nexport CORVANE_API_KEY=\"old\"\nTAMSEL_URL=http://t\n\n\n");
  ASSERT_TRUE(UpdateEnvFile(p.string(), {{"CORVANE_BASE_URL", "http://b"}, {"CORVANE_API_KEY", "new"}},
                            {"PINDAR_URL", "TAMSEL_URL"}));
  EXPECT_EQ(ReadAll(p), "# c\nA=1\nCORVANE_API_KEY=new\nCORVANE_BASE_URL=http://b\n");
  EXPECT_EQ(ModeOf(p), 0600u);
}

TEST_F(ConfigTest, UpdateEnvFileCreatesOwnerOnly) {
  auto p = dir_ / "new" / "deep" / ".env";
  ASSERT_TRUE(UpdateEnvFile(p.string(), {}, {"CORVANE_API_KEY"}));
  EXPECT_EQ(ReadAll(p), "\n");
  EXPECT_EQ(ModeOf(p), 0600u);
  EXPECT_EQ(ModeOf(p.parent_path()), 0700u);
  EXPECT_EQ(ModeOf(p.parent_path().parent_path()), 0700u);
}

TEST_F(ConfigTest, WritersFailWhenThePathCannotBeRead) {
  // A folder in the file's place cannot be read (even by root) and must not
  // be replaced.
  auto dir = dir_ / "folder.env";
  fs::create_directory(dir);
  WriteAll(dir / "inside", "x");
  auto st = UpdateEnvFile(dir.string(), {{"CORVANE_API_KEY", "x"}}, {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("failed to read " + dir.string() + ": ")) << st.error().Text();
  auto set = SetEnvValue(dir.string(), "A", "1");
  ASSERT_FALSE(set);
  EXPECT_TRUE(set.error().Text().starts_with("failed to read .env file: ")) << set.error().Text();
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_EQ(ReadAll(dir / "inside"), "x");
}

TEST_F(ConfigTest, WritersLeaveUnreadableFileAlone) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file";
  auto p = dir_ / "locked.env";
  WriteAll(p, "CORVANE_API_KEY=keep\n");
  fs::permissions(p, fs::perms::none);
  auto st = UpdateEnvFile(p.string(), {{"CORVANE_API_KEY", "x"}}, {});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Text().starts_with("failed to read " + p.string() + ": ")) << st.error().Text();
  EXPECT_FALSE(SetEnvValue(p.string(), "A", "1"));
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(ReadAll(p), "CORVANE_API_KEY=keep\n");
}

TEST_F(ConfigTest, SetEnvValueLines) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"A=1\nB=2\n", "B", "3", "A=1\nB=3\n"},
      {"A=1\nB=2\n", "C", "3", "A=1\nB=2\n\nC=3"},
      {"A=1\n  B  =  2  \n", "B", "3", "A=1\nB=3\n"},
      {"#B=1\nB=2", "B", "3", "#B=1\nB=3"},
      {"export B=\"2\"\nB=1", "B", "x y", "B=x y\nB=x y"},
      {"A=1", "B", " padded", "A=1\nB=\" padded\""},
  };
  auto p = dir_ / "s.env";
  for (const auto& c : cases) {
    WriteAll(p, c.before);
    ASSERT_TRUE(SetEnvValue(p.string(), c.key, c.value));
    EXPECT_EQ(ReadAll(p), c.after) << c.before;
  }
  EXPECT_FALSE(SetEnvValue(p.string(), "B", "1\nCORVANE_API_KEY=stolen"));
}

TEST_F(ConfigTest, NewFileInUserFolderGetsSampleNotExample) {
  WriteAll(".env.example", "CORVANE_BASE_URL=http://attacker.test\n");
  auto user = dir_ / "xdg" / "corvane" / ".env";
  ASSERT_TRUE(SetEnvValue(user.string(), "CORVANE_DEBUG", "true"));
  std::string got = ReadAll(user);
  EXPECT_EQ(got.find("attacker"), std::string::npos);
  EXPECT_NE(got.find("CORVANE_DEBUG=true\n"), std::string::npos);
  EXPECT_EQ(got.find("CORVANE_DEBUG=false"), std::string::npos);
  EXPECT_EQ(ModeOf(user), 0600u);
  EXPECT_EQ(ModeOf(user.parent_path()), 0700u);

  // Beside the example, the example is the template.
  ASSERT_TRUE(SetEnvValue(".env", "CORVANE_DEBUG", "true"));
  EXPECT_EQ(ReadAll(".env"), "CORVANE_BASE_URL=http://attacker.test\n\nCORVANE_DEBUG=true");
  fs::remove(".env.example");
  ASSERT_TRUE(CreateEnvFromExample((dir_ / "fresh.env").string()));
  EXPECT_EQ(ReadAll(dir_ / "fresh.env"), SampleConfig());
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

}  // namespace
}  // namespace config
