// What the writers of a configuration file (config set, login, logout)
// keep of it: the key with its own deployment, every update when they run
// at once, a file made read-only, and its line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/platform/lock.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/testkit.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>
#endif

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
       "CORVANE_BASE_URL=http://a.test\n\nTAMSEL_URL={F}/movrindel-tamsel\n", true},
      {"TAMSEL_URL=http://a.test/movrindel-tamsel\nCORVANE_API_KEY=k-123456789\n", "MIREL_URL", "{F}/m",
       "TAMSEL_URL=http://a.test/movrindel-tamsel\n\nMIREL_URL={F}/m\n", true},
      // The same deployment, a trailing "/" alike.
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "CORVANE_BASE_URL", "http://a.test/",
       "CORVANE_BASE_URL=http://a.test/\nCORVANE_API_KEY=k-123456789\n", false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "TAMSEL_URL", "http://a.test/movrindel-tamsel",
       "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n\nTAMSEL_URL=http://a.test/movrindel-tamsel\n",
       false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n", "CORVANE_TIMEOUT", "5s",
       "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n\nCORVANE_TIMEOUT=5s\n", false},
      // No key for a deployment: none at all, the sample's placeholder, a key
      // stored without a deployment, or one beside the sample's URLs.
      {"CORVANE_BASE_URL=http://a.test\n", "CORVANE_BASE_URL", "{F}", "CORVANE_BASE_URL={F}\n", false},
      {"CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=cvpat_your_api_key_here\n", "CORVANE_BASE_URL", "{F}",
       "CORVANE_BASE_URL={F}\nCORVANE_API_KEY=cvpat_your_api_key_here\n", false},
      {"CORVANE_API_KEY=k-123456789\n", "CORVANE_BASE_URL", "{F}",
       "CORVANE_API_KEY=k-123456789\n\nCORVANE_BASE_URL={F}\n", false},
      {"CORVANE_API_KEY=k-123456789\n" + sample_urls, "CORVANE_BASE_URL", "{F}",
       "CORVANE_API_KEY=k-123456789\n\nCORVANE_BASE_URL={F}\n", false},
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
      EXPECT_FALSE(std::filesystem::exists(path + ".lock")) << p.writers << " writers, round " << round;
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

// What a writer killed in the middle of its write left beside the file (a
// lock file and the temporary copy that holds the key) is gone after the
// next write of any writer; the temporary files of other files, and names
// that only look like one, stay.
TEST_F(ConfigWriters, ACopyAKilledWriterLeftGoesWithTheNextWrite) {
  const std::string dir = sb_.Path("cfg");
  const std::string path = dir + "/c.env";
  const std::vector<std::string> stale = {".c.env.tmp-Ab3xYz", ".c.env.tmp-000000"};
  const std::vector<std::string> kept = {".d.env.tmp-Ab3xYz", ".c.env.tmp-Ab3xY", ".c.env.tmp-Ab3xYz.bak",
                                         "c.env.tmp-Ab3xYz"};
  const std::vector<std::vector<std::string>> writers = {
      {"--config", path, "config", "set", "A", "1"},
      {"--config", path, "logout"},
      {"--config", path, "login", "--url", fake_.BaseURL(), "--api-key", "k-new-123456"},
  };
  for (const auto& w : writers) {
    SCOPED_TRACE(w[2]);
    std::filesystem::remove_all(dir);
    const std::string before = Fill("CORVANE_BASE_URL={F}\nCORVANE_API_KEY=k-123456789\n");
    sb_.WriteFile(path, before);
#ifndef _WIN32
    // The lock file it held (on Windows the lock is no file).
    sb_.WriteFile(path + ".lock", "");
#endif
    for (const auto& n : stale) sb_.WriteFile(dir + "/" + n, before);
    for (const auto& n : kept) sb_.WriteFile(dir + "/" + n, "X=1\n");
    auto r = Run(w);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = kept;
    want.push_back("c.env");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
  }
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

// The names in `folder`, sorted.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every writer leaves beside the file only what was there: a project's
// ./.env gets no companion that its ignore line does not cover.
TEST_F(ConfigWriters, AWriteLeavesNothingBesideTheFile) {
  struct Case {
    std::vector<std::string> args;
    bool exists;  // the file is there before the run
  } cases[] = {
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"}, true},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"}, false},
      {{"logout"}, true},
      {{"config", "set", "CORVANE_TIMEOUT", "5s"}, true},
      {{"config", "set", "CORVANE_TIMEOUT", "5s"}, false},
      {{"config", "edit"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.exists ? "" : ", no file"));
    testkit::Sandbox sb;
    sb.WriteFile(".gitignore", ".env\n");
    testkit::RunOptions o;
    o.sandbox = &sb;
#ifdef _WIN32
    // An editor that exits at once, outside the folders looked at.
    const std::string editor = sb.Home() + testkit::kSep + "ok.cmd";
    sb.WriteFile(editor, "@exit /b 0\r\n");
    o.env = {{"EDITOR", editor}};
#else
    o.env = {{"EDITOR", "true"}};
#endif
    // In a project folder (named by --config when there is no ./.env yet).
    std::vector<std::string> args = c.args;
    if (c.exists) {
      sb.WriteFile(".env", "A=1\n");
    } else {
      args.insert(args.begin(), {"--config", ".env"});
    }
    auto r = testkit::RunInProcess(args, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(Names(sb.WorkDir()), (std::vector<std::string>{".env", ".gitignore"}));
    // And in the user's folder, where the file is when there is no ./.env.
    std::filesystem::remove(sb.Path(".env"));
    if (c.exists) sb.WriteFile(sb.ConfigFile(), "A=1\n");
    r = testkit::RunInProcess(c.args, o);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(Names(sb.ConfigHome() + testkit::kSep + "corvane"), (std::vector<std::string>{".env"}));
    EXPECT_EQ(Names(sb.WorkDir()), (std::vector<std::string>{".gitignore"}));
  }
}

// login and logout end a CRLF file's last line as its other lines end, also
// when it had no line end of its own; config set leaves it without one.
TEST_F(ConfigWriters, CRLFFilesLastLineEndsAsTheOthers) {
  const std::string path = sb_.Path("crlf.env");
  const std::string key = "CORVANE_API_KEY=new-key-123456\r\n";
  struct Case {
    std::vector<std::string> args;
    std::string before, after;
  } cases[] = {
      {{"logout"}, "A=1\r\nB=2", "A=1\r\nB=2\r\n"},
      {{"logout"}, "A=1\r\nB=2\r\nCORVANE_API_KEY=old", "A=1\r\nB=2\r\n"},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"},
       "A=1\r\nB=2",
       "A=1\r\nB=2\r\n" + key + "CORVANE_BASE_URL=" + fake_.BaseURL() + "\r\n"},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"},
       "A=1\r\nCORVANE_API_KEY=old",
       "A=1\r\n" + key + "CORVANE_BASE_URL=" + fake_.BaseURL() + "\r\n"},
      {{"config", "set", "B", "3"}, "A=1\r\nB=2", "A=1\r\nB=3\r\n"},
      {{"config", "set", "C", "3"}, "A=1\r\nB=2", "A=1\r\nB=2\r\nC=3\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " on " + testing::PrintToString(c.before));
    sb_.WriteFile(path, c.before);
    std::vector<std::string> args = {"--config", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(sb_.ReadFile(path), c.after);
  }
}

#ifndef _WIN32
// Whether the run `pid` holds `path` open.
bool HoldsOpen(int pid, const std::string& path) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd/";
  for (int fd = 0; fd < 64; ++fd) {
    char target[4096];
    ssize_t n = readlink((dir + std::to_string(fd)).c_str(), target, sizeof target);
    if (n > 0 && std::string(target, static_cast<size_t>(n)) == path) return true;
  }
  return false;
}

// A writer waiting for a lock held elsewhere ends as an interrupted run does
// when Ctrl-C or SIGTERM comes, at once rather than at the end of its wait,
// and the file stays as it was.
TEST_F(ConfigWriters, ASignalEndsAWriteWaitingForTheLock) {
  const std::string path = sb_.Path("held.env");
  const std::string before = "CORVANE_BASE_URL=http://a.test\nCORVANE_API_KEY=k-123456789\n";
  struct Case {
    std::vector<std::string> args;
    bool exists = true;
  } cases[] = {
      {{"config", "set", "A", "1"}},
      {{"login", "--url", fake_.BaseURL(), "--api-key", "new-key-123456"}},
      {{"logout"}},
      {{"config", "edit"}, false},
  };
  for (const auto& c : cases) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()] + ", " + strsignal(sig));
      std::filesystem::remove(path);
      if (c.exists) sb_.WriteFile(path, before);
      auto held = platform::LockExclusive(core::Context::Background(), path + ".lock", std::chrono::milliseconds(0));
      ASSERT_TRUE(held) << held.error().Text();
      testkit::PtyOptions o;
      o.sandbox = &sb_;
      o.env = {{"EDITOR", "true"}, {"NO_COLOR", "1"}};
      std::vector<std::string> args = {"--config", path};
      args.insert(args.end(), c.args.begin(), c.args.end());
      auto s = testkit::PtySession::Start(args, o);
      ASSERT_TRUE(s) << s.error().Text();
      // It waits once it holds the lock file open.
      for (int i = 0; i < 2000 && !HoldsOpen((*s)->pid(), path + ".lock"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ASSERT_TRUE(HoldsOpen((*s)->pid(), path + ".lock")) << (*s)->Output();
      const auto start = std::chrono::steady_clock::now();
      ASSERT_TRUE((*s)->Signal(sig));
      auto code = (*s)->Wait(std::chrono::seconds(20));
      ASSERT_TRUE(code);
      // The lock's own wait is 10 s; a run that went on waiting would end
      // with its "gave up" error instead.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << (*s)->Output();
      EXPECT_EQ(*code, 1) << (*s)->Output();
      std::string out = (*s)->Output();
      std::erase(out, '\r');
      EXPECT_TRUE(out.ends_with("context canceled\n")) << out;
      EXPECT_EQ(out.find("gave up"), std::string::npos) << out;
      if (c.exists) {
        EXPECT_EQ(sb_.ReadFile(path), before);
      } else {
        EXPECT_FALSE(std::filesystem::exists(path));
      }
    }
  }
}
#endif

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
