// A format character in service text (a zero-width space, a soft hyphen, a
// word joiner, a byte-order mark, a tag) is drawn as nothing on a terminal,
// so that "zw<U+200B>sp" would look like "zwsp": tables, details, summary
// lines and streamed rows show it escaped there, and pass it as sent to a
// pipe and in JSON. A joiner inside an emoji stays part of what it draws.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "internal/core/text.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace format_characters_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kKeys = "/movrindel-tamsel/api/utils/keys";

// Each command shows the name it is served: a table, a detail, a summary
// line and a streamed log row.
const std::vector<std::vector<std::string>> kCommands = {
    {"key", "list"},
    {"task", "get", "t1"},
    {"project", "delete", kProject, "--force"},
    {"logs", "tamsel"},
};

// A fake that serves `name` as every record's name and as a log line.
void Serve(testkit::FakeDeployment& fake, const std::string& name) {
  json rec = testkit::TaskRecord("t1", kProject, {{"name", name}, {"type", "github_pat"}});
  fake.SetDefault(Reply::Json(200, rec));
  fake.On("GET", kKeys, Reply::Json(200, testkit::Page({rec})));
  fake.On("GET", "/movrindel-tamsel/api/logs",
          Reply::Json(200, {{"entries", json::array({{{"timestamp", "2026-08-07T10:00:00Z"},
                                                      {"line", "row " + name + " end"},
                                                      {"level", "info"}}})},
                            {"count", 1}}));
  fake.OnRegex("DELETE", ".*", Reply::Json(200, json::object()));
}

testkit::RunResult RunIn(testkit::FakeDeployment& fake, const std::string& mode, std::vector<std::string> args) {
  if (mode == "JSON") args.insert(args.begin(), {"--output-format", "json"});
  testkit::RunOptions o;
  o.env = testkit::DeploymentEnv(fake);
  o.terminal = mode == "terminal";
  return testkit::RunInProcess(args, o);
}

TEST(FormatCharacters, AreEscapedOnATerminalOnly) {
  struct Character {
    std::string raw, escaped;
  } characters[] = {
      {"\xe2\x80\x8b", "\\u200b"},          // zero-width space
      {"\xef\xbb\xbf", "\\ufeff"},          // byte-order mark
      {"\xc2\xad", "\\u00ad"},              // soft hyphen
      {"\xe2\x81\xa0", "\\u2060"},          // word joiner
      {"\xe2\x80\x8c", "\\u200c"},          // zero-width non-joiner
      {"\xe2\x80\x8d", "\\u200d"},          // a joiner between letters joins nothing drawn
      {"\xe2\x81\xa4", "\\u2064"},          // invisible plus
      {"\xe2\x81\xaa", "\\u206a"},          // a deprecated format control
      {"\xe1\xa0\x8e", "\\u180e"},          // Mongolian vowel separator
      {"\xef\xbf\xb9", "\\ufff9"},          // interlinear annotation
      {"\xd8\x80", "\\u0600"},              // Arabic number sign
      {"\xf3\xa0\x80\x81", "\\U000e0001"},  // language tag, past the BMP
      {"\xf3\xa0\x81\xa8", "\\U000e0068"},  // a tag that spells "h" unseen
      {"\xf0\x9d\x85\xb3", "\\U0001d173"},  // musical begin beam
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (const auto& c : characters) {
    const std::string name = "zw" + c.raw + "sp";
    Serve(fake, name);
    for (const auto& args : kCommands) {
      for (const std::string mode : {"terminal", "pipe", "JSON"}) {
        SCOPED_TRACE(c.escaped + " " + args[0] + " " + args[1] + ", " + mode);
        auto r = RunIn(fake, mode, args);
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        const std::string all = r.out + r.err;
        if (mode == "terminal") {
          EXPECT_NE(r.out.find("zw" + c.escaped + "sp"), std::string::npos) << r.out;
          EXPECT_EQ(all.find(c.raw), std::string::npos) << all;
        } else if (mode == "pipe") {
          EXPECT_NE(r.out.find(name), std::string::npos) << r.out;
        } else if (args[1] != "delete") {
          // The document holds the name as sent, however it spells it.
          const json doc = json::parse(r.out, nullptr, false);
          ASSERT_FALSE(doc.is_discarded()) << r.out;
          EXPECT_NE(doc.dump().find(name), std::string::npos) << r.out;
        }
      }
    }
  }
}

// An emoji joined of pictographs (with a skin tone, a variation selector)
// is one drawn character: its joiners stay on a terminal, while one that
// an escaped character cuts off, or that joins a letter, is escaped.
TEST(FormatCharacters, AJoinerInsideAnEmojiStays) {
  struct Case {
    std::string raw, shown;
  } cases[] = {
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb"},
      {"\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb",
       "\xf0\x9f\x91\xa9\xf0\x9f\x8f\xbd\xe2\x80\x8d\xf0\x9f\x92\xbb"},
      {"\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5", "\xe2\x9d\xa4\xef\xb8\x8f\xe2\x80\x8d\xf0\x9f\x94\xa5"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8d"
       "a",
       "\xf0\x9f\x91\xa9\\u200da"},
      {"\xf0\x9f\x91\xa9\xe2\x80\x8b\xe2\x80\x8d\xf0\x9f\x92\xbb", "\xf0\x9f\x91\xa9\\u200b\\u200d\xf0\x9f\x92\xbb"},
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (const auto& c : cases) {
    const std::string name = "zw " + c.raw + " sp";
    Serve(fake, name);
    for (const auto& args : kCommands) {
      for (const std::string mode : {"terminal", "pipe"}) {
        SCOPED_TRACE(testing::PrintToString(c.raw) + " " + args[0] + " " + args[1] + ", " + mode);
        auto r = RunIn(fake, mode, args);
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        EXPECT_NE(r.out.find("zw " + (mode == "terminal" ? c.shown : c.raw) + " sp"), std::string::npos) << r.out;
      }
    }
  }
}

// The key table on terminals of 40, 80 and 200 columns, its names holding
// format characters, is the table of the same names written as they show:
// each escape counts the columns it takes, and every line fits.
TEST(FormatCharacters, TablesMeasureWhatTheyShow) {
  TESTKIT_NEEDS_PTY();
  const std::string raw = "zw\xe2\x80\x8bsp \xc2\xad\xef\xbb\xbf-soft \xf3\xa0\x80\x81tag \xe2\x81\xa0joined";
  const std::string escaped = "zw\\u200bsp \\u00ad\\ufeff-soft \\U000e0001tag \\u2060joined";
  auto keys = [](const std::string& name) {
    return testkit::Page({{{"id", "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01"},
                           {"name", name},
                           {"userId", "u1"},
                           {"type", "github_pat"},
                           {"createdAt", "2025-03-04T05:06:07.89"}},
                          {{"id", "7c2e9a10-1b2c-4d5e-8f90-a1b2c3d4e5f6"},
                           {"name", "plain"},
                           {"userId", "u1"},
                           {"type", "bitbucket_app_password"},
                           {"createdAt", "2025-03-04T05:06:07.89"}}});
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  for (int cols : {40, 80, 200}) {
    SCOPED_TRACE(cols);
    std::string shown[2];
    for (int k = 0; k < 2; ++k) {
      fake.On("GET", kKeys, Reply::Json(200, keys(k == 0 ? raw : escaped)));
      auto run = testfixture::RunOnTerminal(fake, {"key", "list"}, cols);
      ASSERT_TRUE(run) << run.error().Text();
      ASSERT_EQ(run->exit, 0) << run->output;
      shown[k] = testkit::StripAnsi(run->output);
    }
    EXPECT_EQ(shown[0], shown[1]);
    std::istringstream in(shown[0]);
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      EXPECT_LE(core::DisplayWidth(line), cols) << line;
      rows += line.rfind("│", 0) == 0 ? 1 : 0;
    }
    EXPECT_GE(rows, 3) << shown[0];
  }
}

}  // namespace format_characters_test
