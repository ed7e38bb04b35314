// The README's first steps, run as written against a fake deployment: every
// command line there parses and reaches the deployment, so the README cannot
// drift from the program.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/testkit.h"

namespace readme_test {

using nlohmann::json;
using testkit::Reply;

// The command lines of the README's "First steps" block (indented lines
// starting with "corvane "), each without its trailing comment.
std::vector<std::string> FirstSteps() {
  std::ifstream in(std::string(CORVANE_SOURCE_DIR) + "/README.md");
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (line.starts_with("## ")) inside = line == "## First steps";
    if (!inside || !line.starts_with("    corvane ")) continue;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (!quoted && line[i] == '#' && i > 0 && line[i - 1] == ' ') {
        line.resize(i);
        break;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line.substr(4));
  }
  return lines;
}

// Words as a shell splits them, double quotes grouping; placeholders
// replaced by values the fake deployment stands for.
std::vector<std::string> Words(const std::string& line) {
  static const std::map<std::string, std::string> values = {
      {"<token>", "ghp_example_token"}, {"<key-id>", "key-1"},        {"<commit>", "0123abcd"},
      {"<runner-name>", "runner-1"},    {"<target-id>", "target-1"},  {"<task-id>", "task-1"},
      {"<version-id>", "version-1"},    {"<optimisation-id>", "opt-1"}, {"<changeset-id>", "cs-1"},
  };
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += c;
      any = true;
    }
  }
  if (any) words.push_back(word);
  for (auto& w : words) {
    if (auto it = values.find(w); it != values.end()) w = it->second;
    EXPECT_FALSE(w.starts_with("<")) << "placeholder without a value: " << w;
  }
  return words;
}

TEST(Readme, FirstStepsRunAsWritten) {
  auto steps = FirstSteps();
  ASSERT_GT(steps.size(), 30u) << "the README's first steps were not found";
  ASSERT_EQ(steps.front(), "corvane login");

  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  fake.On("GET", "/movrindel-tamsel", Reply::Json(200, json::object()));
  fake.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "user-1"}}));
  testkit::Sandbox sb;

  // Logging in asks for the deployment and the key, and stores both for
  // the steps that follow.
  testkit::PtyOptions po;
  po.sandbox = &sb;
  auto s = testkit::PtySession::Start({"login"}, po);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Corvane deployment URL"));
  ASSERT_TRUE((*s)->Send(fake.BaseURL() + "\r"));
  ASSERT_TRUE((*s)->ExpectOutput("API key"));
  ASSERT_TRUE((*s)->ExpectOutput("> "));  // shown once echo is off
  ASSERT_TRUE((*s)->Send("readme-key-123456\r"));
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  ASSERT_EQ(*code, 0) << (*s)->Output();

  // Each step parses and reaches the deployment; what the fake answers
  // decides nothing more here.
  for (size_t i = 1; i < steps.size(); ++i) {
    auto words = Words(steps[i]);
    ASSERT_EQ(words.front(), "corvane");
    words.erase(words.begin());
    fake.ClearRequests();
    testkit::RunOptions o;
    o.sandbox = &sb;
    o.stdin_text = "yes\n";  // the deletion's question
    auto r = testkit::RunInProcess(words, o);
    EXPECT_FALSE(r.timed_out) << steps[i];
    EXPECT_GT(fake.Requests().size(), 0u) << steps[i] << "\n" << testkit::Describe(r);
  }
}

// The examples of a command's help run: none uses what the command refuses.
TEST(Help, ExamplesOfferNothingTheProgramRefuses) {
  for (const char* cmd : {"optimisation", "target"}) {
    auto r = testkit::RunInProcess({cmd, "pr", "--help"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto examples = r.out.find("Examples:");
    auto flags = r.out.find("Flags:");
    ASSERT_NE(examples, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(examples, flags - examples).find("--draft"), std::string::npos) << r.out;
  }
}

}  // namespace readme_test
