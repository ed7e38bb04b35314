// config show, set and edit against the real binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include "tests/testkit/inprocess.h"
#include "tests/testkit/testkit.h"

namespace config_cmd_test {

#ifdef _WIN32
// The editor tests ask this constant whether to run: those built on a #!/bin/sh script skip
// themselves where it is false, and the one built on batch files skips itself where it is true.
constexpr bool kShellScripts = false;
#else
constexpr bool kShellScripts = true;
#endif

// Fixture for the config commands. googletest builds a new object for each test, so each starts
// with its own sandbox, while the runs within a test share it and one run can read the file an
// earlier run wrote.
class ConfigCmd : public ::testing::Test {
 protected:
  // Runs the command inside the test process. A test that leaves out env passes no variables of
  // its own, so what the command finds must then come from the sandbox's files.
  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env = {}) {
    testkit::RunOptions o;
    o.env = std::move(env);
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }
  // The binary itself, whose streams the editor it starts takes over.
  testkit::RunResult RunBinary(std::vector<std::string> args, testkit::Pairs env = {}) {
    testkit::RunOptions o;
    o.env = std::move(env);
    o.sandbox = &sb_;
    return testkit::RunCorvane(args, o);
  }
  // The two settings that config show needs to call the configuration valid. Tests search the
  // output for this key's exact text to show that it was not printed, so changing it here means
  // changing those searches.
  testkit::Pairs Valid() const {
    return {{"CORVANE_BASE_URL", "http://127.0.0.1:9"}, {"CORVANE_API_KEY", "abcdefghijkl"}};
  }
  testkit::Sandbox sb_;
};

TEST_F(ConfigCmd, ShowListsEndpointsAndPreferences) {
  auto r = Run({"config", "show"}, Valid());
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The whole output is compared, so spacing and order count. Only the base URL and the key were
  // given: the service URLs are the base with a path added, and the timeout, retries and format
  // are the defaults.
  EXPECT_EQ(r.out,
            "Configuration: OK\n"
            "\n"
            "API Endpoints\n"
            "  Pindar:              http://127.0.0.1:9/movrindel-pindar\n"
            "  Ravelin:             http://127.0.0.1:9/movrindel-ravelin\n"
            "  Tamsel:              http://127.0.0.1:9/movrindel-tamsel\n"
            "  Mirel:               http://127.0.0.1:9/movrindel-mirel-api\n"
            "  Sorbel:              http://127.0.0.1:9/movrindel-sorbel\n"
            "\n"
            "Preferences\n"
            "  Debug:               false\n"
            "  Output Format:       text\n"
            "  Timeout:             2m0s\n"
            "  Retry Attempts:      3\n"
            "  Retry Delay:         1s\n");
  EXPECT_EQ(r.out.find("abcdefghijkl"), std::string::npos);

  auto env = Valid();
  env.push_back({"CORVANE_MODEL_TYPE", "m1"});
  env.push_back({"CORVANE_TIMEOUT", "90s"});
  r = Run({"config"}, env);  // the group alone shows too
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Durations are printed in normal form: 90s comes out as 1m30s, just as the default comes out as
  // 2m0s. The Model Type line had no place in the output above, where no model type was set.
  EXPECT_NE(r.out.find("  Timeout:             1m30s\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Model Type:          m1\n"), std::string::npos) << r.out;
}

TEST_F(ConfigCmd, ShowInJSONModeIsOneDocumentWithoutTheKey) {
  auto r = Run({"config", "show", "--output-format", "json"}, Valid());
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  // The document groups the values as the text does, under endpoints and preferences, and the
  // timeout is the same string that the text form prints.
  EXPECT_EQ((*doc)["endpoints"]["tamsel"], "http://127.0.0.1:9/movrindel-tamsel");
  EXPECT_EQ((*doc)["preferences"]["timeout"], "2m0s");
  EXPECT_EQ(r.out.find("abcdefghijkl"), std::string::npos);
}

// A base URL without a key is not enough. Standard output stays empty, so a script that reads it
// gets nothing it could mistake for a configuration, and the one line on standard error names the
// missing variable.
TEST_F(ConfigCmd, ShowWithInvalidConfigurationFails) {
  auto r = Run({"config", "show"}, {{"CORVANE_BASE_URL", "http://h"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "configuration invalid: configuration error: CORVANE_API_KEY: required but not set\n");
}

// The default file (./.env, else the user's) is read beside --config: its
// preferences stand and the --config file adds what it alone holds; the
// deployment and key are the --config file's when it has any; the
// environment wins over both.
TEST_F(ConfigCmd, ShowMergesTheDefaultFileWithConfig) {
  const std::string login = "CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n";
  const std::string extra = sb_.Path("extra.env");
  // Each row keeps the login in a default file and puts the row's own text into extra.env. The 7s
  // timeout stands only in the latter, so seeing it proves that file was read; in the last row the
  // environment's 3s replaces it.
  struct Case {
    const char* name;
    std::string file;  // where the login is: ".env" or the user file
    std::string extra;
    testkit::Pairs env;
    std::string tamsel, timeout;
  } cases[] = {
      {"./.env and --config", ".env", "CORVANE_TIMEOUT=7s\n", {}, "http://127.0.0.1:9/movrindel-tamsel", "7s"},
      {"the user file and --config",
       sb_.ConfigFile(),
       "CORVANE_TIMEOUT=7s\n",
       {},
       "http://127.0.0.1:9/movrindel-tamsel",
       "7s"},
      {"a deployment in --config replaces the default file's",
       ".env",
       "CORVANE_BASE_URL=http://other.test\nCORVANE_API_KEY=zyxwvutsrqpo\nCORVANE_TIMEOUT=7s\n",
       {},
       "http://other.test/movrindel-tamsel",
       "7s"},
      {"the environment over both",
       sb_.ConfigFile(),
       "CORVANE_TIMEOUT=7s\n",
       {{"CORVANE_TIMEOUT", "3s"},
        {"TAMSEL_URL", "http://env.test/movrindel-tamsel"},
        {"CORVANE_API_KEY", "envkey-abcdef"}},
       "http://env.test/movrindel-tamsel",
       "3s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both places for a default file are cleared first. A login left over from the row before
    // would otherwise be found even if the row's own file were ignored.
    std::remove(sb_.Path(".env").c_str());
    std::remove(sb_.ConfigFile().c_str());
    sb_.WriteFile(c.file, login);
    sb_.WriteFile(extra, c.extra);
    auto r = Run({"config", "show", "--output-format", "json", "--config", extra}, c.env);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    // The path reported is the one given with --config, although the default file was read as
    // well.
    EXPECT_EQ((*doc)["config"], extra);
    EXPECT_EQ((*doc)["endpoints"]["tamsel"], c.tamsel);
    EXPECT_EQ((*doc)["preferences"]["timeout"], c.timeout);
    // The text form is run on the same files to show that both forms print the same merged
    // timeout.
    r = Run({"config", "show", "--config", extra}, c.env);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find("  Timeout:             " + c.timeout + "\n"), std::string::npos) << r.out;
  }
}

// A file saved with a byte-order mark reads in full, and edits keep it so.
TEST_F(ConfigCmd, FileWithAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  // The base URL stands on the first line on purpose: a reader that took the mark as part of the
  // name would not recognise CORVANE_BASE_URL, and the run below would fail for want of a
  // deployment.
  sb_.WriteFile(sb_.ConfigFile(), bom + "CORVANE_BASE_URL=http://127.0.0.1:9\r\nCORVANE_API_KEY=abcdefghijkl\r\n");
  auto r = Run({"config", "show"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("  Tamsel:              http://127.0.0.1:9/movrindel-tamsel\n"), std::string::npos) << r.out;
  // The same deployment, so the key stays; the replaced line keeps its "\r".
  r = Run({"config", "set", "CORVANE_BASE_URL", "http://127.0.0.1:9/"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()),
            bom + "CORVANE_BASE_URL=http://127.0.0.1:9/\r\nCORVANE_API_KEY=abcdefghijkl\r\n");
  r = Run({"config", "show", "--output-format", "json"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  // The stored URL now ends in a slash, and the endpoint built from it still has just one slash
  // before movrindel-tamsel.
  EXPECT_EQ((*doc)["endpoints"]["tamsel"], "http://127.0.0.1:9/movrindel-tamsel");
}

// Each row gives a file, one config set and the exact file that must result. An existing setting
// is replaced where it stands, and the blanks, quotes or export around the old one are not kept.
// The commented-out #B=1 does not count as a setting of B. A new name goes to the end, after a
// blank line.
TEST_F(ConfigCmd, SetEditsLines) {
  struct Case {
    std::string before, key, value, after;
  } cases[] = {
      {"A=1\nB=2\n", "B", "3", "A=1\nB=3\n"},
      {"A=1\nB=2\n", "C", "3", "A=1\nB=2\n\nC=3\n"},
      {"A=1\n  B  =  2  \n", "B", "3", "A=1\nB=3\n"},
      {"#B=1\nB=2\n", "B", "3", "#B=1\nB=3\n"},
      {"export B=\"old value\"\n", "B", "new value", "B=new value\n"},
  };
  std::string path = sb_.Path("my.env");
  for (const auto& c : cases) {
    // Written readable by others, so that the 0600 checked below must come from the command itself
    // and not from how the file began.
    sb_.WriteFile(path, c.before, 0644);
    auto r = Run({"config", "set", c.key, c.value, "--config", path});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.out, "Set " + c.key + " = " + c.value + "\nConfiguration updated in .env file\n");
    EXPECT_EQ(sb_.ReadFile(path), c.after) << c.before;
    if (testkit::kFileModes) {
      EXPECT_EQ(testkit::ModeOf(path), 0600u);
    }
  }
}

// New keys set one after another join the block the first one started: one
// blank line parts them from the file's own lines, however many are set.
TEST_F(ConfigCmd, SetKeepsTheFilesLayout) {
  // The rows differ in how the file ends. After A=1 and B=2 a blank line is added before C. After
  // a file whose last settings already follow a blank line, C joins them directly, and A=1 without
  // a line end first gets one. A comment at the end gets a blank line after it, and a CRLF file
  // gets CRLF in the added lines too.
  struct Case {
    std::string before;
    std::vector<std::pair<std::string, std::string>> sets;
    std::string after;
  } cases[] = {
      {"A=1\nB=2\n", {{"C", "3"}, {"D", "4"}, {"E", "5"}}, "A=1\nB=2\n\nC=3\nD=4\nE=5\n"},
      {"A=1\r\nB=2\r\n", {{"C", "3"}, {"D", "4"}}, "A=1\r\nB=2\r\n\r\nC=3\r\nD=4\r\n"},
      {"# c\nA=1\n", {{"C", "3"}, {"D", "4"}}, "# c\nA=1\n\nC=3\nD=4\n"},
      {"A=1\n\n# tail\n", {{"C", "3"}, {"D", "4"}}, "A=1\n\n# tail\n\nC=3\nD=4\n"},
      {"A=1\n\nB=2\n", {{"C", "3"}}, "A=1\n\nB=2\nC=3\n"},
      {"A=1", {{"C", "3"}}, "A=1\nC=3\n"},
  };
  std::string path = sb_.Path("layout.env");
  for (const auto& c : cases) {
    // The file is written once, and then each pair is set by a run of its own. The second run has
    // only the file's text to tell that the last block is one it may add to.
    sb_.WriteFile(path, c.before, 0600);
    for (const auto& [k, v] : c.sets) {
      auto r = Run({"config", "set", k, v, "--config", path});
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    }
    EXPECT_EQ(sb_.ReadFile(path), c.after) << testing::PrintToString(c.before);
  }
}

// A deployment URL is checked as login checks it before anything is
// written: a value that is no URL leaves the file, its key included, as it
// was. The same deployment written in other letter cases keeps the key.
TEST_F(ConfigCmd, SetChecksTheDeploymentBeforeChangingAnything) {
  const std::string stored = "CORVANE_BASE_URL=http://127.0.0.1:18931\nCORVANE_API_KEY=abcdefghijkl\n";
  std::string path = sb_.Path("deploy.env");
  // A row with an err must be refused with that text and leave the file alone. A row without one
  // must be stored, and keeps_key says whether the stored key survives the change of URL.
  struct Case {
    std::string key, value;
    std::string err;  // empty: stored
    bool keeps_key;
  } cases[] = {
      {"CORVANE_BASE_URL", "not-a-url",
       "invalid base URL \"not-a-url\": must start with http:// or https:// (or be one of: dev, stg, prod)", true},
      {"CORVANE_BASE_URL", "ftp://127.0.0.1:18931", "invalid base URL \"ftp://127.0.0.1:18931\"", true},
      {"CORVANE_BASE_URL", "http://", "invalid base URL \"http://\"", true},
      {"TAMSEL_URL", "http://", "invalid TAMSEL_URL \"http://\": URL must include host", true},
      {"PINDAR_URL", "not-a-url", "invalid PINDAR_URL \"not-a-url\": URL must include scheme (http:// or https://)",
       true},
      {"CORVANE_BASE_URL", "HTTP://127.0.0.1:18931", "", true},
      {"CORVANE_BASE_URL", "http://127.0.0.1:18931/", "", true},
      {"CORVANE_BASE_URL", "hTTp://LOCALHOST:18931", "", false},  // another host: the key goes
  };
  for (const auto& c : cases) {
    // Written again for each row, because an accepted row replaces the URL and may take the key
    // out.
    sb_.WriteFile(path, stored, 0600);
    auto r = Run({"config", "set", c.key, c.value, "--config", path});
    const std::string file = sb_.ReadFile(path).value_or("");
    if (!c.err.empty()) {
      EXPECT_EQ(r.exit_code, 1) << c.value << testkit::Describe(r);
      EXPECT_NE(r.err.find(c.err), std::string::npos) << c.value << ": " << r.err;
      // The whole file is compared, so a refused value can neither change the URL nor cost the
      // user the key.
      EXPECT_EQ(file, stored) << c.value;
      continue;
    }
    EXPECT_EQ(r.exit_code, 0) << c.value << testkit::Describe(r);
    EXPECT_NE(file.find(c.key + "=" + c.value + "\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("CORVANE_API_KEY=abcdefghijkl") != std::string::npos, c.keeps_key) << c.value << file;
    // The message and the file must agree: a removed key is announced on standard error, and a
    // kept one is not mentioned.
    EXPECT_EQ(r.err.find("was removed") == std::string::npos, c.keeps_key) << c.value << r.err;
  }
}

// A line appended by other means after config set (echo K=v >> .env) is a
// line of its own, and the next run reads both settings.
TEST_F(ConfigCmd, ALineAppendedAfterSetIsASettingOfItsOwn) {
  struct Case {
    const char* name;
    std::string before;
    std::string key, value;
  } cases[] = {
      {"a key appended", "CORVANE_MODEL_TYPE=m\n", "CORVANE_TIMEOUT", "9s"},
      {"a file without its last line end", "CORVANE_MODEL_TYPE=m\nCORVANE_TIMEOUT=5s", "CORVANE_TIMEOUT", "9s"},
      {"a CRLF file", "CORVANE_MODEL_TYPE=m\r\nCORVANE_TIMEOUT=5s\r\n", "CORVANE_TIMEOUT", "9s"},
      {"a CRLF file appended to", "CORVANE_MODEL_TYPE=m\r\n", "CORVANE_TIMEOUT", "9s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sb_.WriteFile(sb_.ConfigFile(), c.before);
    auto r = Run({"config", "set", c.key, c.value});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string written = sb_.ReadFile(sb_.ConfigFile()).value_or("");
    // One CRLF anywhere marks the file as a CRLF file here, and its last line must then end the
    // same way.
    const bool crlf = written.find("\r\n") != std::string::npos;
    EXPECT_TRUE(written.ends_with(crlf ? "\r\n" : "\n")) << written;
    // Opened in binary so that the line ends in a bare newline on Windows too. Had config set left
    // its last line open, this would run on into 9sCORVANE_DEBUG=true, and both settings checked
    // below would be lost.
    std::ofstream(sb_.ConfigFile(), std::ios::app | std::ios::binary) << "CORVANE_DEBUG=true\n";
    // The environment supplies the base URL and the key, which the file does not hold and config
    // show requires.
    r = Run({"--output-format", "json", "config", "show"}, Valid());
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["preferences"]["timeout"], "9s");
    EXPECT_EQ((*doc)["preferences"]["debug"], true);
  }
}

// config set of a variable the environment also sets says that the
// environment's value outranks the one written, as login does; a value
// the environment agrees with, or a variable it leaves alone, is not noted.
TEST_F(ConfigCmd, SetNotesTheEnvironmentsValueThatOverridesIt) {
  const std::string path = sb_.ConfigFile();
  // Builds the full note for one variable, so the comparison below also covers the path of the
  // file that was written.
  auto note = [&](const std::string& name) {
    return "Note: " + name + " is set in the environment and overrides what was stored in " + path +
           "; unset it so that later runs use the stored value\n";
  };
  struct Case {
    std::string key, value;
    testkit::Pairs env;
    std::string note;  // none: no note
  } cases[] = {
      {"CORVANE_API_KEY", "file-key-123456", {{"CORVANE_API_KEY", "env-key-999999"}}, note("CORVANE_API_KEY")},
      {"CORVANE_API_KEY", "file-key-123456", {{"CORVANE_API_KEY", ""}}, note("CORVANE_API_KEY")},
      {"CORVANE_API_KEY", "file-key-123456", {{"CORVANE_API_KEY", "file-key-123456"}}, ""},
      {"CORVANE_API_KEY", "file-key-123456", {{"CORVANE_BASE_URL", "http://env.test"}}, ""},
      {"CORVANE_BASE_URL", "http://file.test", {{"CORVANE_BASE_URL", "http://env.test"}}, note("CORVANE_BASE_URL")},
      {"CORVANE_BASE_URL", "http://file.test", {{"CORVANE_BASE_URL", "http://file.test/"}}, ""},
      {"CORVANE_BASE_URL",
       "http://file.test",
       {{"TAMSEL_URL", "http://env.test/movrindel-tamsel"}},
       note("TAMSEL_URL")},
      // The environment's base URL sets the file's service URL aside.
      {"TAMSEL_URL",
       "http://file.test/movrindel-tamsel",
       {{"CORVANE_BASE_URL", "http://env.test"}},
       note("CORVANE_BASE_URL")},
      {"CORVANE_TIMEOUT", "9s", {{"CORVANE_TIMEOUT", "3s"}}, note("CORVANE_TIMEOUT")},
      {"CORVANE_TIMEOUT", "9s", {{"CORVANE_TIMEOUT", "9s"}, {"CORVANE_DEBUG", "true"}}, ""},
      {"SOMETHING_ELSE", "1", {{"SOMETHING_ELSE", "2"}}, ""},
  };
  for (const auto& c : cases) {
    for (bool in_json : {false, true}) {
      SCOPED_TRACE(c.key + " " + testing::PrintToString(c.env) + (in_json ? " json" : ""));
      sb_.WriteFile(path, "CORVANE_MODEL_TYPE=m\n");
      std::vector<std::string> args = {"config", "set", c.key, c.value};
      // The flag goes before the command words, since it is one of the program's general options.
      if (in_json) args.insert(args.begin(), {"--output-format", "json"});
      auto r = Run(args, c.env);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      // The value on the command line is stored in each case; what the environment says affects
      // the note and not the file.
      EXPECT_EQ(sb_.ReadFile(path), "CORVANE_MODEL_TYPE=m\n\n" + c.key + "=" + c.value + "\n");
      // The note goes to standard error in both modes, which leaves standard output as a single
      // document in JSON mode.
      EXPECT_EQ(r.err, c.note);
      if (in_json) {
        EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      }
    }
  }
}

TEST_F(ConfigCmd, SetMasksTheKeyAndRefusesControlCharacters) {
  std::string path = sb_.Path("k.env");
  auto r = Run({"config", "set", "CORVANE_API_KEY", "abcdefghijkl", "--config", path});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out.rfind("Set CORVANE_API_KEY = ****\n", 0), 0u) << r.out;
  // A piece from the middle of the key, so that a mask showing part of it would be noticed as
  // well.
  EXPECT_EQ(r.out.find("efgh"), std::string::npos);

  auto before = sb_.ReadFile(path);
  // Written as it is, this value would take up two lines, and the second would be read as a
  // setting of its own that changes the deployment.
  r = Run({"config", "set", "A", "x\nCORVANE_BASE_URL=http://evil", "--config", path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("failed to set configuration: invalid value for A"), std::string::npos) << r.err;
  r = Run({"config", "set", "A B", "x", "--config", path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("invalid key \"A B\""), std::string::npos) << r.err;
  // Compared after both refusals, so neither the bad value nor the bad name may have touched the
  // file.
  EXPECT_EQ(sb_.ReadFile(path), before);
}

// A name that holds a blank, "=", a quote or a control character is refused
// for what it holds: "did you mean CORVANE_TIMEOUT?" for "CORVANE_TIMEOUT "
// would name what the user seems to have typed.
TEST_F(ConfigCmd, SetRefusesANameNoLineCanHoldForWhatItHolds) {
  // The shared end of the messages for blanks and the equals sign. The tab row has another ending,
  // because a tab is refused as a control character, and it is shown there as \t.
  const std::string blanks = ": must be non-empty without blanks, \"=\", \"#\" or quotes\n";
  struct Case {
    std::string key, error;
  } cases[] = {
      {"CORVANE_TIMEOUT ", "failed to set configuration: invalid key \"CORVANE_TIMEOUT \"" + blanks},
      {" CORVANE_TIMEOUT", "failed to set configuration: invalid key \" CORVANE_TIMEOUT\"" + blanks},
      {"corvane_timeout ", "failed to set configuration: invalid key \"corvane_timeout \"" + blanks},
      {"CORVANE_TIME OUT", "failed to set configuration: invalid key \"CORVANE_TIME OUT\"" + blanks},
      {"CORVANE_TIMEOUT=", "failed to set configuration: invalid key \"CORVANE_TIMEOUT=\"" + blanks},
      {"CORVANE_TIMEOUT\t",
       "failed to set configuration: invalid key \"CORVANE_TIMEOUT\\t\": control characters are not allowed\n"},
  };
  std::string path = sb_.Path("blank.env");
  const std::string before = "CORVANE_DEBUG=false\n";
  sb_.WriteFile(path, before);
  for (const auto& c : cases) {
    for (bool json : {false, true}) {
      SCOPED_TRACE(c.key + (json ? " in JSON mode" : ""));
      // What follows -- is taken as plain arguments, so the odd names reach the command just as
      // they are written here.
      std::vector<std::string> args = {"config", "set", "--config", path, "--", c.key, "5s"};
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      auto r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      // The same plain line is expected in both modes: JSON mode does not change how this error is
      // written.
      EXPECT_EQ(r.err, c.error);
      EXPECT_EQ(sb_.ReadFile(path), before);
    }
  }
}

// Each refused value is checked against the kind its setting needs: a format from a fixed list, a
// duration with a unit, a whole number of 0 or more, or a boolean. A bare 10 is no duration, and
// -1 is an integer but out of range, which gives it a message of its own.
TEST_F(ConfigCmd, SetRefusesWhatTheConfigurationWouldRefuse) {
  struct Case {
    std::string key, value, error;
  } cases[] = {
      {"CORVANE_OUTPUT_FORMAT", "yaml", "invalid CORVANE_OUTPUT_FORMAT \"yaml\": expected text or json\n"},
      {"CORVANE_TIMEOUT", "soon", "invalid CORVANE_TIMEOUT \"soon\": expected a duration like 30s or 2m\n"},
      {"CORVANE_RETRY_DELAY", "10", "invalid CORVANE_RETRY_DELAY \"10\": expected a duration like 30s or 2m\n"},
      {"CORVANE_RETRY_ATTEMPTS", "three", "invalid CORVANE_RETRY_ATTEMPTS \"three\": expected an integer\n"},
      {"CORVANE_RETRY_ATTEMPTS", "-1", "invalid CORVANE_RETRY_ATTEMPTS \"-1\": expected an integer of 0 or more\n"},
      {"CORVANE_DEBUG", "maybe", "invalid CORVANE_DEBUG \"maybe\": expected a boolean (true or false)\n"},
  };
  std::string path = sb_.Path("checked.env");
  sb_.WriteFile(path, "CORVANE_DEBUG=false\n");
  for (const auto& c : cases) {
    // The -- is needed for the row with -1, which would otherwise be read as a flag and not as a
    // value.
    auto r = Run({"config", "set", "--config", path, "--", c.key, c.value});
    EXPECT_EQ(r.exit_code, 1) << c.key << "=" << c.value;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(sb_.ReadFile(path), "CORVANE_DEBUG=false\n");
  }
  // What the check lets through, the program then runs with.
  for (auto [key, value] : {std::pair{"CORVANE_OUTPUT_FORMAT", "json"}, std::pair{"CORVANE_TIMEOUT", "45s"},
                            std::pair{"CORVANE_RETRY_ATTEMPTS", "0"}, std::pair{"CORVANE_DEBUG", "true"}}) {
    // These runs build on one another in the same file, so it ends up holding all four settings
    // for the check below.
    auto r = Run({"config", "set", key, value, "--config", path});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  }
  // Adds a deployment and a key, without which config show would report the configuration as
  // invalid whatever the preferences are.
  sb_.WriteFile(
      path, sb_.ReadFile(path).value_or("") + "\nCORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n");
  // No output format is given here. The stored CORVANE_OUTPUT_FORMAT=json is what makes the output
  // parse, so this run tests that setting along with the timeout.
  auto r = Run({"config", "show", "--config", path});
  EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["preferences"]["timeout"], "45s");
}

// The file's names are matched exactly. A name of the program's own that it
// does not read is refused with the nearest one it reads; a known name in
// another letter case is stored as the program reads it, and takes effect.
TEST_F(ConfigCmd, SetTakesOnlyNamesTheProgramReads) {
  // A misspelt name beside the one the message must suggest. Lower and mixed case are recognised
  // too, and CORVANE_TAMSEL_URL leads to TAMSEL_URL, so the nearest name need not begin with the
  // program's prefix.
  struct Refused {
    std::string key, nearest;
  } refused[] = {
      {"CORVANE_TIMOUT", "CORVANE_TIMEOUT"},   {"corvane_timout", "CORVANE_TIMEOUT"},
      {"CORVANE_APIKEY", "CORVANE_API_KEY"},   {"Corvane_Retry_Attempt", "CORVANE_RETRY_ATTEMPTS"},
      {"CORVANE_BASEURL", "CORVANE_BASE_URL"}, {"CORVANE_MODLE_TYPE", "CORVANE_MODEL_TYPE"},
      {"CORVANE_DEBGU", "CORVANE_DEBUG"},      {"CORVANE_TAMSEL_URL", "TAMSEL_URL"},
  };
  std::string path = sb_.Path("names.env");
  const std::string before = "CORVANE_DEBUG=false\n";
  for (const auto& c : refused) {
    SCOPED_TRACE(c.key);
    sb_.WriteFile(path, before);
    for (bool json : {false, true}) {
      // The value 5s suits few of these settings, but it plays no part: the name is refused first,
      // and the message speaks of the name alone.
      std::vector<std::string> args = {"config", "set", c.key, "5s", "--config", path};
      if (json) args.insert(args.begin(), {"--output-format", "json"});
      auto r = Run(args);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err,
                "unknown key \"" + c.key + "\": corvane reads no such setting; did you mean " + c.nearest + "?\n");
      EXPECT_EQ(sb_.ReadFile(path), before);
    }
  }

  // The line the file must gain for a name and value as typed. The first three names change to the
  // program's own spelling; the value is kept as it is.
  struct Stored {
    std::string key, value, line;
  } stored[] = {
      {"corvane_timeout", "5s", "CORVANE_TIMEOUT=5s"},
      {"Corvane_Retry_Attempts", "4", "CORVANE_RETRY_ATTEMPTS=4"},
      {"tamsel_url", "http://127.0.0.1:9/movrindel-tamsel", "TAMSEL_URL=http://127.0.0.1:9/movrindel-tamsel"},
      // Not one of the program's own names: stored as given, as any key is.
      {"DATABASE_URL", "postgres://db", "DATABASE_URL=postgres://db"},
  };
  for (const auto& c : stored) {
    SCOPED_TRACE(c.key);
    sb_.WriteFile(path, before);
    auto r = Run({"config", "set", c.key, c.value, "--config", path});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Takes the name from the expected line, up to the first equals sign: CORVANE_TIMEOUT=5s gives
    // CORVANE_TIMEOUT. The command has to report the name it stored and not the one that was
    // typed.
    const std::string shown = c.line.substr(0, c.line.find('='));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Set " + shown + " = " + c.value);
    EXPECT_EQ(sb_.ReadFile(path), before + "\n" + c.line + "\n");
  }

  // The lower-case name of an existing line replaces that line.
  sb_.WriteFile(path, "CORVANE_TIMEOUT=9s\nCORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n");
  auto r = Run({"--output-format", "json", "config", "set", "corvane_timeout", "5s", "--config", path});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["key"], "CORVANE_TIMEOUT");
  // The timeout is still the first line and stands there once. A second line in the typed spelling
  // would leave the old 9s in place.
  EXPECT_EQ(sb_.ReadFile(path),
            "CORVANE_TIMEOUT=5s\nCORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n");
  r = Run({"--output-format", "json", "config", "show", "--config", path});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["preferences"]["timeout"], "5s");
}

TEST_F(ConfigCmd, SetReadsASecretFromStandardInput) {
  // Each row starts from an empty file and gives the whole file expected afterwards. Input without
  // a value means there is no standard input to read, which is reported as EOF, unlike an empty
  // line, which is reported as no key. The key given on the command line with blanks at its ends
  // is stored in quotes, which keep those blanks part of the value.
  struct Case {
    std::string key;
    std::optional<std::string> input;
    int exit_code;
    std::string stored, err;
    std::string value = "-";  // the command line's value
  } cases[] = {
      {"CORVANE_API_KEY", "abcdefghijkl\n", 0, "\nCORVANE_API_KEY=abcdefghijkl\n", ""},
      {"CORVANE_API_KEY", "\n", 1, "", "no CORVANE_API_KEY on standard input\n"},
      // What PowerShell and Notepad write: a byte-order mark and CR LF.
      {"CORVANE_API_KEY",
       "\xEF\xBB\xBF"
       "abcdefghijkl\r\n",
       0, "\nCORVANE_API_KEY=abcdefghijkl\n", ""},
      {"CORVANE_API_KEY", "\xEF\xBB\xBF\r\n", 1, "", "no CORVANE_API_KEY on standard input\n"},
      {"CORVANE_API_KEY", std::nullopt, 1, "", "cannot read CORVANE_API_KEY from standard input: EOF\n"},
      // Blanks around a piped secret are no part of it (cmd's echo keeps the
      // one before "|"); only blanks become no secret at all.
      {"CORVANE_API_KEY", "abcdefghijkl \r\n", 0, "\nCORVANE_API_KEY=abcdefghijkl\n", ""},
      {"CORVANE_API_KEY", " \t abcdefghijkl\t \n", 0, "\nCORVANE_API_KEY=abcdefghijkl\n", ""},
      {"CORVANE_API_KEY",
       "\xEF\xBB\xBF"
       "  abcdefghijkl\t\r\n",
       0, "\nCORVANE_API_KEY=abcdefghijkl\n", ""},
      {"CORVANE_API_KEY", " \t \r\n", 1, "", "no CORVANE_API_KEY on standard input\n"},
      // A value given on the command line is taken as it is.
      {"CORVANE_API_KEY", std::nullopt, 0, "\nCORVANE_API_KEY=\" abcdefghijkl \"\n", "", " abcdefghijkl "},
      // Only secrets come from standard input; "-" is a value elsewhere.
      {"CORVANE_MODEL_TYPE", "ignored\n", 0, "\nCORVANE_MODEL_TYPE=-\n", ""},
  };
  for (const auto& c : cases) {
    std::string path = sb_.Path("secret.env");
    // An empty file is the starting point, so a refused row must leave it empty, and the blank
    // line that sets off a new setting is the first thing in an accepted one.
    sb_.WriteFile(path, "");
    // The options are filled in here because the fixture's Run has no parameter for standard
    // input.
    testkit::RunOptions o;
    o.sandbox = &sb_;
    o.stdin_text = c.input;
    auto r = testkit::RunInProcess({"config", "set", c.key, c.value, "--config", path}, o);
    EXPECT_EQ(r.exit_code, c.exit_code) << testkit::Describe(r);
    EXPECT_EQ(sb_.ReadFile(path), c.stored) << c.key << " " << c.input.value_or(c.value);
    EXPECT_EQ(r.err, c.err);
    // The secret may not be repeated on standard output, whether it came from the input or from
    // the command line.
    EXPECT_EQ(r.out.find("abcdefghijkl"), std::string::npos) << r.out;
  }
}

TEST_F(ConfigCmd, SetHelpOffersWhatItAccepts) {
  auto r = Run({"config", "set", "--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Each name must begin a line after two blanks and be followed by a blank, so a mention inside a
  // sentence, or a longer name that begins the same way, does not count.
  for (const char* key : {"CORVANE_BASE_URL", "PINDAR_URL", "RAVELIN_URL", "TAMSEL_URL", "MIREL_URL", "SORBEL_BASE_URL",
                          "NIMBREL_URL", "CORVANE_API_KEY", "CORVANE_DEBUG", "CORVANE_OUTPUT_FORMAT", "CORVANE_TIMEOUT",
                          "CORVANE_RETRY_ATTEMPTS", "CORVANE_RETRY_DELAY", "CORVANE_MODEL_TYPE"}) {
    EXPECT_NE(r.out.find("\n  " + std::string(key) + " "), std::string::npos) << key << "\n" << r.out;
  }
  // config set refuses yaml as an output format, so the help must not offer it.
  EXPECT_EQ(r.out.find("yaml"), std::string::npos) << r.out;
  // No example sets the sample's placeholder, which counts as no key.
  EXPECT_EQ(r.out.find("cvpat_your_api_key_here"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n  corvane config set CORVANE_API_KEY <key>\n"), std::string::npos) << r.out;
}

// The root's help text and its --config flag name one default.
TEST_F(ConfigCmd, RootHelpAndConfigFlagGiveOneDefault) {
  auto r = Run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  std::vector<std::string> defaults;
  // Collects the text in brackets at each place where the phrase occurs. Runs of blanks and line
  // ends become one blank, because the two places may wrap the same words differently.
  for (size_t at = r.out.find("Path to config file (default"); at != std::string::npos;
       at = r.out.find("Path to config file (default", at + 1)) {
    std::string text;
    for (size_t i = at; i < r.out.size() && r.out[i] != ')'; ++i) {
      bool space = r.out[i] == ' ' || r.out[i] == '\n';
      if (!space)
        text += r.out[i];
      else if (!text.empty() && text.back() != ' ')
        text += ' ';
    }
    defaults.push_back(text);
  }
  // Exactly two places are expected, and the check stops the test before the two entries are read
  // below.
  ASSERT_EQ(defaults.size(), 2u) << r.out;
  EXPECT_EQ(defaults[0], defaults[1]);
}

// The help and the README say which commands create a missing --config
// file, which file login and logout write, and how a failed key check ends.
TEST_F(ConfigCmd, HelpSaysWhatCreatesTheFileAndHowLoginEnds) {
  // Folds each run of blanks and newlines into one blank and drops those at the start, so a
  // sentence is found wherever the help wraps it. For example, "must\n    exist" becomes "must
  // exist".
  auto flat = [](const std::string& text) {
    std::string out;
    for (char ch : text) {
      bool space = ch == ' ' || ch == '\n';
      if (!space)
        out += ch;
      else if (!out.empty() && out.back() != ' ')
        out += ' ';
    }
    return out;
  };
  // The general help is checked for two wordings of the same rule about a missing file, and then
  // for the exit code of a failed key check.
  auto root = Run({"--help"});
  ASSERT_EQ(root.exit_code, 0) << testkit::Describe(root);
  EXPECT_NE(flat(root.out).find(
                "it must exist, except for login, config set and config edit, which create it, and logout, which "
                "has nothing to remove from it then"),
            std::string::npos)
      << root.out;
  EXPECT_NE(
      flat(root.out).find("which must exist (login, config set and config edit create it; logout has nothing to remove "
                          "then)"),
      std::string::npos)
      << root.out;
  EXPECT_NE(flat(root.out).find("login's key check ends with 1 when it fails, a rejected key (401/403) too"),
            std::string::npos)
      << root.out;
  for (const char* cmd : {"login", "logout"}) {
    auto r = Run({cmd, "--help"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(flat(r.out).find("Without --config the file is ./.env when the working directory has one"),
              std::string::npos)
        << r.out;
  }
  // Read from the source tree, so the README's wording is bound to this test and a change to these
  // sentences must be made in both. A file that cannot be opened gives empty text, and the
  // searches below then fail.
  std::ifstream in(testkit::SourceDir() + "/README.md");
  std::stringstream readme;
  readme << in.rdbuf();
  EXPECT_NE(flat(readme.str()).find("`login`'s key check ends with 1 whenever it fails: a rejected key (401/403)"),
            std::string::npos);
  EXPECT_NE(flat(readme.str())
                .find("except for `login`, `config set` and `config edit`, which create it, and `logout`, which has "
                      "nothing to remove from it then"),
            std::string::npos);
}

// A setting the loader refuses is named, whatever else is missing; it is
// never taken for a missing login.
TEST_F(ConfigCmd, InvalidSettingIsNamedNotTakenForNoLogin) {
  // The first row has neither a deployment nor a key, and still the bad timeout is what gets
  // reported. The ftp address is set as the base URL but is named as PINDAR_URL, one of the
  // service URLs built from it.
  struct Case {
    std::string file, error;
  } cases[] = {
      {"CORVANE_TIMEOUT=abc\n", "invalid CORVANE_TIMEOUT \"abc\""},
      {"CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\nCORVANE_RETRY_DELAY=later\n",
       "invalid CORVANE_RETRY_DELAY \"later\""},
      {"CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\nCORVANE_OUTPUT_FORMAT=yaml\n",
       "unsupported output format \"yaml\""},
      {"CORVANE_BASE_URL=ftp://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n",
       "PINDAR_URL: URL scheme must be http or https"},
  };
  for (const auto& c : cases) {
    sb_.WriteFile(sb_.ConfigFile(), c.file);
    // A command that needs a login, so it would have reason to say that there is none; the last
    // check makes sure it does not.
    auto r = Run({"project", "list"});
    EXPECT_EQ(r.exit_code, 1) << c.file;
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("not logged in"), std::string::npos) << r.err;
  }
}

// A new base URL leaves no service URL behind to outrank it, such as the
// sample's development ones, which would take the key there over plain http.
TEST_F(ConfigCmd, SetBaseURLMakesEveryEndpointFollowIt) {
  // The base URL goes first. Changing the deployment can remove a stored key, so a key set before
  // it might not be there for config show. With no file yet, the first of these runs also creates
  // one.
  for (const char* key : {"CORVANE_BASE_URL", "CORVANE_API_KEY"}) {
    auto r = Run({"config", "set", key, std::string(key) == "CORVANE_API_KEY" ? "abcdefghijkl" : "https://prod.test"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  }
  auto content = sb_.ReadFile(sb_.ConfigFile()).value_or("");
  EXPECT_EQ(content.find("_URL=http://"), std::string::npos) << content;
  // The model type line was not set by this test, so finding it shows that the rest of the sample
  // file is still there and that only the service URLs were dealt with.
  EXPECT_NE(content.find("CORVANE_MODEL_TYPE="), std::string::npos) << content;
  auto r = Run({"config", "show", "--output-format", "json"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  for (const char* s : {"pindar", "ravelin", "tamsel", "mirel", "sorbel"}) {
    // Calling rfind with position 0 tests the beginning of the string, so each endpoint must start
    // with the new host; what follows movrindel- differs by service.
    EXPECT_EQ((*doc)["endpoints"][s].get<std::string>().rfind("https://prod.test/movrindel-", 0), 0u) << r.out;
  }

  // Other keys leave the service URLs alone.
  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=http://a.test\nTAMSEL_URL=http://t.test/movrindel-tamsel\n");
  r = Run({"config", "set", "PINDAR_URL", "http://p.test"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Setting one service URL changes neither the base URL nor the other service's line; the new one
  // is added after a blank line.
  EXPECT_EQ(sb_.ReadFile(sb_.ConfigFile()),
            "CORVANE_BASE_URL=http://a.test\nTAMSEL_URL=http://t.test/movrindel-tamsel\n\nPINDAR_URL=http://p.test\n");
}

TEST_F(ConfigCmd, SetWithoutFileWritesTheSampleNeverTheWorkingExample) {
  // Lies in the working directory, while the file about to be created is the user's own in another
  // folder, so its content must not end up there.
  sb_.WriteFile(".env.example", "CORVANE_BASE_URL=http://from-example\n");
  auto r = Run({"config", "set", "CORVANE_DEBUG", "true"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto content = sb_.ReadFile(sb_.ConfigFile());
  ASSERT_TRUE(content);
  EXPECT_EQ(content->find("from-example"), std::string::npos) << *content;
  // The file must begin with the built-in sample, which shows where the new content came from.
  EXPECT_EQ(content->rfind("# Corvane CLI Configuration\n\n# API Key (Required)\nCORVANE_API_KEY=", 0), 0u);
  EXPECT_NE(content->find("CORVANE_DEBUG=true\n"), std::string::npos);
  EXPECT_EQ(content->find("NIMBREL_URL"), std::string::npos);
  if (testkit::kFileModes) {
    EXPECT_EQ(testkit::ModeOf(sb_.ConfigFile()), 0600u);
  }
  // The folder made for the file is closed to other users as well, since the file in it holds the
  // API key.
  if (testkit::kFileModes) {
    EXPECT_EQ(testkit::ModeOf(sb_.ConfigHome() + "/corvane"), 0700u);
  }

  // A file beside the example starts from it.
  r = Run({"config", "set", "X", "1", "--config", ".env"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(sb_.ReadFile(".env"), "CORVANE_BASE_URL=http://from-example\n\nX=1\n");
}

TEST_F(ConfigCmd, PathThatCannotBeReadFailsAndIsLeftAlone) {
  std::string dir = sb_.Path("folder.env");
  // Writing a file below it makes folder.env a folder, which exists but cannot be read as a file.
  sb_.WriteFile(dir + "/inside", "x");
  // Both commands read the file before they change it, so both must stop at the failed read
  // instead of treating the folder as a missing file.
  for (std::vector<std::string> args : {std::vector<std::string>{"config", "set", "A", "1", "--config", dir},
                                        std::vector<std::string>{"logout", "--config", dir}}) {
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find("failed to read "), std::string::npos) << r.err;
  }
  EXPECT_EQ(sb_.ReadFile(dir + "/inside"), "x");
}

TEST_F(ConfigCmd, UnreadableFileFailsAndIsLeftAlone) {
  if (!testkit::kFileModes) GTEST_SKIP() << "Windows has no write-only files";
  if (testkit::RunningAsRoot()) GTEST_SKIP() << "root reads any file";
  std::string path = sb_.Path("locked.env");
  // Mode 0200 allows writing but not reading. A command that took the failed read for an empty
  // file could still write, and would lose the stored key.
  sb_.WriteFile(path, "CORVANE_API_KEY=keep\n", 0200);
  auto r = Run({"config", "set", "A", "1", "--config", path});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("failed to set configuration: failed to read .env file: "), std::string::npos) << r.err;
  // The test needs read permission itself before it can compare the content.
  std::filesystem::permissions(path, std::filesystem::perms(0600));
  EXPECT_EQ(sb_.ReadFile(path), "CORVANE_API_KEY=keep\n");
}

// Writes a shell script that stands in for an editor and returns its path. Besides recording how
// it was called, the script adds EDITED=1 to the file named by its first argument, which lets a
// test see that the edited file is the right one. The name matters when the script is to be found
// through PATH, as with nano. Mode 0755 makes it executable.
std::string WriteEditor(const testkit::Sandbox& sb, const std::string& name) {
  std::string path = sb.Path("bin/" + name);
  // Records its arguments and the environment it was given.
  sb.WriteFile(path,
               "#!/bin/sh\n"
               "printf '%s\\n' \"$@\" > \"" +
                   sb.Path("editor.args") +
                   "\"\n"
                   "env > \"" +
                   sb.Path("editor.env") +
                   "\"\n"
                   "echo 'EDITED=1' >> \"$1\"\n",
               0755);
  return path;
}

TEST_F(ConfigCmd, EditRunsTheEditorOnTheFile) {
  if (!kShellScripts) GTEST_SKIP() << "the stand-in editor is a POSIX shell script";
  std::string editor = WriteEditor(sb_, "myedit");
  // The second and third settings mean nothing to the program. They are here to be looked for in
  // the editor's environment afterwards.
  sb_.WriteFile(".env", "CORVANE_API_KEY=k\nLD_PRELOAD=/nowhere/evil.so\nOTHER_SECRET=s\n");
  auto r = RunBinary({"config", "edit"}, {{"EDITOR", editor}});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "Configuration saved\n");
  // The editor gets one argument, the relative name of the file in the working directory.
  EXPECT_EQ(sb_.ReadFile("editor.args"), ".env\n");
  EXPECT_NE(sb_.ReadFile(".env").value_or("").find("EDITED=1"), std::string::npos);
  // Nothing of the file reaches the editor's environment: the file is read
  // as configuration, never loaded into the program's environment.
  std::string env = sb_.ReadFile("editor.env").value_or("");
  EXPECT_EQ(env.find("CORVANE_API_KEY=k"), std::string::npos) << env;
  EXPECT_EQ(env.find("LD_PRELOAD"), std::string::npos) << env;
  EXPECT_EQ(env.find("OTHER_SECRET"), std::string::npos) << env;
}

TEST_F(ConfigCmd, EditDefaultsToNanoAndCreatesTheFile) {
  if (!kShellScripts) GTEST_SKIP() << "the stand-in editor is a POSIX shell script";
  WriteEditor(sb_, "nano");
  const char* path = std::getenv("PATH");
  auto r = Run({"config", "edit"}, {{"PATH", sb_.Path("bin") + ":" + (path ? path : "/usr/bin:/bin")}});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find(".env file does not exist."), std::string::npos) << r.out;
  // There is no .env in the working directory, so the file created and opened is the user's own.
  EXPECT_EQ(sb_.ReadFile("editor.args"), sb_.ConfigFile() + "\n");
  auto content = sb_.ReadFile(sb_.ConfigFile()).value_or("");
  EXPECT_EQ(content.rfind("# Corvane CLI Configuration\n", 0), 0u) << content;
  if (testkit::kFileModes) {
    EXPECT_EQ(testkit::ModeOf(sb_.ConfigFile()), 0600u);
  }
}

// The editor the user set is a command of words, split as a shell splits
// them and never run through one: VISUAL first, then EDITOR, then the
// fallbacks on the search path, nano before vi.
TEST_F(ConfigCmd, EditStartsTheEditorTheUserSet) {
  if (!kShellScripts) GTEST_SKIP() << "the stand-in editors are POSIX shell scripts";
  // Each stand-in records its own name and its arguments, one a line.
  auto editor = [&](const std::string& name) {
    const std::string path = sb_.Path("bin/" + name);
    sb_.WriteFile(
        path,
        "#!/bin/sh\n{ printf '%s\\n' \"${0##*/}\"; printf '%s\\n' \"$@\"; } > \"" + sb_.Path("editor.args") + "\"\n",
        0755);
    return path;
  };
  const std::string spaced = editor("my edit");
  const std::string plain = editor("myedit");
  const std::string bin = sb_.Path("bin");
  sb_.WriteFile(".env", "CORVANE_DEBUG=false\n");
  struct Case {
    const char* name;
    testkit::Pairs env;
    std::vector<std::string> fallbacks;  // put on the search path
    std::string ran;                     // the lines the editor recorded
  } cases[] = {
      {"EDITOR of words", {{"EDITOR", plain + " --wait -n"}}, {}, "myedit\n--wait\n-n\n.env\n"},
      {"quotes keep a word whole", {{"EDITOR", "'" + spaced + "' \"+1 2\" a\\ b"}}, {}, "my edit\n+1 2\na b\n.env\n"},
      {"VISUAL before EDITOR", {{"VISUAL", plain + " -v"}, {"EDITOR", "'" + spaced + "'"}}, {}, "myedit\n-v\n.env\n"},
      {"an empty VISUAL is unset", {{"VISUAL", " "}, {"EDITOR", plain}}, {}, "myedit\n.env\n"},
      {"no shell runs it", {{"EDITOR", plain + " ;touch $HOME/x |"}}, {}, "myedit\n;touch\n$HOME/x\n|\n.env\n"},
      {"nano first", {}, {"nano", "vi"}, "nano\n.env\n"},
      {"then vi", {}, {"vi"}, "vi\n.env\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fallbacks of the row before must go, or nano would still win where only vi is meant to
    // exist. The old record must go too, or a row whose editor did not start could match it.
    std::remove(sb_.Path("bin/nano").c_str());
    std::remove(sb_.Path("bin/vi").c_str());
    std::remove(sb_.Path("editor.args").c_str());
    for (const auto& f : c.fallbacks) editor(f);
    auto env = c.env;
    // The search path is the sandbox's folder alone, so a real nano or vi on the machine cannot be
    // picked. The scripts manage with this because they name /bin/sh in full and need nothing but
    // printf.
    env.push_back({"PATH", bin});
    auto r = Run({"config", "edit"}, env);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.out, "Configuration saved\n");
    EXPECT_EQ(sb_.ReadFile("editor.args"), c.ran);
  }
  // Had a shell run the fifth row's words, touch would have been a command; no file x may have
  // appeared.
  EXPECT_FALSE(sb_.ReadFile("x"));

  // The last row left vi behind, and the first failure below needs a search path with no editor on
  // it.
  std::remove(sb_.Path("bin/nano").c_str());
  std::remove(sb_.Path("bin/vi").c_str());
  // Cases in which no editor can be started. In the last one EDITOR is usable, but VISUAL comes
  // first and its open quote is reported; a broken setting is not passed over for the next one.
  struct Failure {
    testkit::Pairs env;
    std::string err;
  } failures[] = {
      {{},
       "failed to open editor: VISUAL and EDITOR are not set and neither nano nor vi was found; set EDITOR to your "
       "editor\n"},
      {{{"EDITOR", "'" + spaced}}, "failed to open editor: EDITOR: unterminated quote in \"'" + spaced + "\"\n"},
      {{{"VISUAL", "\"" + plain}, {"EDITOR", plain}},
       "failed to open editor: VISUAL: unterminated quote in \"\\\"" + plain + "\"\n"},
  };
  for (const auto& f : failures) {
    auto env = f.env;
    env.push_back({"PATH", bin});
    auto r = Run({"config", "edit"}, env);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, f.err);
  }

  auto r = Run({"config", "edit", "--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("$VISUAL, else $EDITOR, else nano, else vi."), std::string::npos) << r.out;
}

// On Windows the same: VISUAL, then EDITOR as words (quotes keep a path with
// blanks whole, a backslash is the path's), then notepad; the help says so.
TEST_F(ConfigCmd, EditStartsTheEditorTheUserSetOnWindows) {
  if (kShellScripts) GTEST_SKIP() << "the stand-in editors are batch files";
  sb_.WriteFile(".env", "CORVANE_DEBUG=false\r\n");
  std::string bin = sb_.Path("bin");
  // Turned into the form Windows users write, because the tests below have to show that a
  // backslash in EDITOR stays part of the path.
  std::replace(bin.begin(), bin.end(), '/', '\\');
  const std::string args = sb_.Path("editor.args");
  // Each stand-in records its own name and its arguments.
  auto editor = [&](const std::string& name) {
    // In a batch file %~n0 is the script's name without folder and extension, and %* stands for
    // its arguments, so the record is one line such as myedit -n +1 .env.
    sb_.WriteFile("bin/" + name + ".bat", "@echo off\r\n> \"" + args + "\" echo %~n0 %*\r\n");
    return bin + "\\" + name + ".bat";
  };
  const std::string spaced = editor("my edit");
  const std::string plain = editor("myedit");
  editor("notepad");
  // Unlike the shell version, the record is a single line. In the third row EDITOR holds an
  // unquoted path with a blank, which does no harm because VISUAL is used.
  struct Case {
    const char* name;
    testkit::Pairs env;
    std::string ran;
  } cases[] = {
      {"EDITOR of words", {{"EDITOR", plain + " -n +1"}}, "myedit -n +1 .env"},
      {"a quoted path", {{"EDITOR", "\"" + spaced + "\" -n"}}, "my edit -n .env"},
      {"VISUAL before EDITOR", {{"VISUAL", plain + " -v"}, {"EDITOR", spaced}}, "myedit -v .env"},
      {"notepad when neither is set", {}, "notepad .env"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the record of the row before, so that an editor that did not start shows up as <not
    // run>.
    std::filesystem::remove(args);
    auto env = c.env;
    env.push_back({"PATH", bin});
    // Lets the plain name notepad be found as notepad.bat in the sandbox's folder, the one folder
    // on the search path.
    env.push_back({"PATHEXT", ".BAT;.EXE"});
    auto r = Run({"config", "edit"}, env);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    std::string ran = sb_.ReadFile(args).value_or("<not run>");
    while (!ran.empty() && (ran.back() == '\n' || ran.back() == '\r' || ran.back() == ' ')) ran.pop_back();
    EXPECT_EQ(ran, c.ran);
  }
  auto r = Run({"config", "edit", "--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("$VISUAL, else $EDITOR, else notepad."), std::string::npos) << r.out;
}

TEST_F(ConfigCmd, EditorFailureIsReported) {
  sb_.WriteFile(".env", "A=1\n");
  testkit::RunResult r;
  if (kShellScripts) {  // POSIX's false: an editor that fails
    r = Run({"config", "edit"}, {{"EDITOR", "false"}});
    EXPECT_EQ(r.exit_code, 1);
    // The editor's own exit status is given in the message, while the command itself ends with 1.
    EXPECT_EQ(r.err, "failed to open editor: exit status 1\n");
  }
  // JSON mode keeps standard output for one document; an editor cannot run.
  r = Run({"config", "edit", "--output-format", "json"}, {{"EDITOR", "true"}});
  // The editor true would have succeeded, so the failure comes from JSON mode and not from the
  // editor.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("not available in JSON mode"), std::string::npos) << r.err;
  r = Run({"config", "edit"}, {{"EDITOR", "no-such-editor-here"}});
  EXPECT_EQ(r.exit_code, 1);
  // Only the beginning is compared; the reason that follows is not fixed by this test.
  EXPECT_EQ(r.err.rfind("failed to open editor: ", 0), 0u) << r.err;
}

TEST_F(ConfigCmd, EditRefusesAPathThatIsNotARegularFile) {
  if (!kShellScripts) GTEST_SKIP() << "the stand-in editor is a POSIX shell script";
  // An editor that only leaves a mark: it must never start.
  std::string editor = sb_.Path("bin/mark");
  // The script creates an empty file when it runs. That file's existence is the evidence used
  // below, since its content says nothing.
  sb_.WriteFile(editor, "#!/bin/sh\n: > \"" + sb_.Path("editor.ran") + "\"\n", 0755);
  sb_.WriteFile("real.env", "A=1\n");
  ASSERT_TRUE(std::filesystem::create_directory(sb_.Path("d.env")));
  std::filesystem::create_symlink(sb_.Path("real.env"), sb_.Path("link.env"));
#ifndef _WIN32
  // Opening a FIFO for reading normally waits until someone opens it for writing, so the command
  // has to find out what the path is before it opens it, or this run would hang.
  ASSERT_EQ(::mkfifo(sb_.Path("fifo.env").c_str(), 0600), 0);
#endif
  // Paths that exist but differ in kind. The folder and the FIFO must be refused before the editor
  // starts, while the link is judged by the file it leads to.
  struct Case {
    std::string path;
    bool edited;
  } cases[] = {
      {"d.env", false},
#ifndef _WIN32
      {"fifo.env", false},
#endif
      {"link.env", true},  // a link to a regular file is edited through
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Clears the mark, so that it can only come from the run in this round.
    std::filesystem::remove(sb_.Path("editor.ran"));
    auto r = Run({"--config", c.path, "config", "edit"}, {{"EDITOR", editor}});
    EXPECT_EQ(sb_.ReadFile("editor.ran").has_value(), c.edited);
    if (c.edited) {
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(r.out, "Configuration saved\n");
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "");
    // The message names the path as it was given on the command line and not its full form in the
    // sandbox.
    EXPECT_EQ(r.err, "failed to open editor: " + c.path + " is not a regular file\n");
  }
}

TEST_F(ConfigCmd, DotEnvFolderIsNotAConfigurationFile) {
  // A folder with the name of the default file. It must not hide the user's file, neither when
  // settings are read nor when one is written. This differs from a folder named with --config,
  // which is an error.
  ASSERT_TRUE(std::filesystem::create_directory(sb_.Path(".env")));
  sb_.WriteFile(sb_.ConfigFile(), "CORVANE_BASE_URL=http://127.0.0.1:9\nCORVANE_API_KEY=abcdefghijkl\n");
  auto r = Run({"config", "show"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  r = Run({"config", "set", "CORVANE_DEBUG", "true"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The new setting has to be in the user's file, the same one that config show read above.
  EXPECT_NE(sb_.ReadFile(sb_.ConfigFile()).value_or("").find("CORVANE_DEBUG=true"), std::string::npos);
}

}  // namespace config_cmd_test
