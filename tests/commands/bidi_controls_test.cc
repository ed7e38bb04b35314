// A bidirectional control in service text (a right-to-left override, an
// isolate, a mark) would reorder the rest of its line on a terminal: tables
// and details show it escaped there, as every other control is, and pass it
// as sent to a pipe and in JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace bidi_controls_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

TEST(BidiControls, AreEscapedOnATerminalOnly) {
  struct Control {
    std::string raw, escaped;
  } controls[] = {
      {"\xe2\x80\xaa", "\\u202a"}, {"\xe2\x80\xab", "\\u202b"}, {"\xe2\x80\xac", "\\u202c"},
      {"\xe2\x80\xad", "\\u202d"}, {"\xe2\x80\xae", "\\u202e"}, {"\xe2\x81\xa6", "\\u2066"},
      {"\xe2\x81\xa7", "\\u2067"}, {"\xe2\x81\xa8", "\\u2068"}, {"\xe2\x81\xa9", "\\u2069"},
      {"\xe2\x80\x8e", "\\u200e"}, {"\xe2\x80\x8f", "\\u200f"}, {"\xd8\x9c", "\\u061c"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"key", "list"},
      {"project", "list"},
      {"task", "get", "t1"},
      {"project", "delete", kProject, "--force"},
  };
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.OnRegex("DELETE", ".*", Reply::Json(200, json::object()));
  for (const auto& c : controls) {
    const std::string name = "ab" + c.raw + "cd";
    json rec = testkit::TaskRecord("t1", kProject, {{"name", name}, {"type", "github_pat"}});
    fake.SetDefault(Reply::Json(200, rec));
    fake.On("GET", "/movrindel-tamsel/api/utils/keys", Reply::Json(200, testkit::Page({rec})));
    fake.On("GET", "/movrindel-tamsel/api/code/projects", Reply::Json(200, testkit::Page({rec})));
    for (const auto& args : commands) {
      for (const char* mode : {"terminal", "pipe", "JSON"}) {
        const std::string m = mode;
        SCOPED_TRACE(c.escaped + " " + args[0] + " " + args[1] + ", " + m);
        std::vector<std::string> line = args;
        if (m == "JSON") line.insert(line.begin(), {"--output-format", "json"});
        testkit::RunOptions o;
        o.env = testkit::DeploymentEnv(fake);
        o.terminal = m == "terminal";
        auto r = testkit::RunInProcess(line, o);
        ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
        const std::string all = r.out + r.err;
        if (m == "terminal") {
          EXPECT_NE(r.out.find("ab" + c.escaped + "cd"), std::string::npos) << r.out;
          EXPECT_EQ(all.find(c.raw), std::string::npos) << all;
        } else if (m == "pipe") {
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

}  // namespace bidi_controls_test
