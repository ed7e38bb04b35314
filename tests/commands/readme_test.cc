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

// The command lines of `text` (lines starting with `indent` and "corvane "),
// each without its trailing comment.
std::vector<std::string> CommandLines(const std::string& text, const std::string& indent) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.starts_with(indent + "corvane ") && line != indent + "corvane") continue;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '"') quoted = !quoted;
      if (!quoted && line[i] == '#' && i > 0 && line[i - 1] == ' ') {
        line.resize(i);
        break;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line.substr(indent.size()));
  }
  return lines;
}

// The README's "First steps" block.
std::vector<std::string> FirstSteps() {
  std::ifstream in(testkit::SourceDir() + "/README.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  auto start = text.find("\n## First steps\n");
  if (start == std::string::npos) return {};
  auto end = text.find("\n## ", start + 1);
  return CommandLines(text.substr(start, end == std::string::npos ? std::string::npos : end - start), "    ");
}

// Words as a shell splits them, double quotes grouping; placeholders
// replaced by values the fake deployment stands for.
std::vector<std::string> Words(const std::string& line) {
  static const std::map<std::string, std::string> values = {
      {"<token>", "ghp_example_token"},
      {"<key-id>", "key-1"},
      {"<commit>", "0123abcd"},
      {"<runner-name>", "runner-1"},
      {"<target-id>", "target-1"},
      {"<task-id>", "task-1"},
      {"<version-id>", "version-1"},
      {"<optimisation-id>", "opt-1"},
      {"<changeset-id>", "cs-1"},
      {"<PAT>", "ghp_example_token"},
      {"<repo-url>", "https://github.com/acme/shop.git"},
      {"<name-or-id>", "shop"},
      {"<id>", "shop"},
      {"<runner>", "runner-1"},
      {"<opt-id>", "opt-1"},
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

// Runs each line with the configuration in `sb`: each parses and reaches
// the deployment; what the fake answers decides nothing more here.
void RunEach(testkit::FakeDeployment& fake, const testkit::Sandbox& sb, const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    auto words = Words(line);
    ASSERT_EQ(words.front(), "corvane");
    words.erase(words.begin());
    fake.ClearRequests();
    testkit::RunOptions o;
    o.sandbox = &sb;
    o.stdin_text = "yes\n";  // a deletion's question
    auto r = testkit::RunInProcess(words, o);
    EXPECT_FALSE(r.timed_out) << line;
    EXPECT_GT(fake.Requests().size(), 0u) << line << "\n" << testkit::Describe(r);
  }
}

TEST(Readme, FirstStepsRunAsWritten) {
  TESTKIT_NEEDS_PTY();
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

  RunEach(fake, sb, std::vector<std::string>(steps.begin() + 1, steps.end()));
}

// The workflow in the root's help runs as written too (logging in is the
// README's first step above).
TEST(Help, RootWorkflowRunsAsWritten) {
  auto help = testkit::RunInProcess({"--help"});
  ASSERT_EQ(help.exit_code, 0) << testkit::Describe(help);
  auto start = help.out.find("TYPICAL WORKFLOW");
  auto end = help.out.find("GLOBAL FLAGS");
  ASSERT_NE(start, std::string::npos);
  auto lines = CommandLines(help.out.substr(start, end - start), "   ");
  ASSERT_GT(lines.size(), 15u) << help.out;
  std::erase(lines, "corvane login");

  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  testkit::Sandbox sb;
  sb.WriteFile(sb.ConfigFile(), "CORVANE_BASE_URL=" + fake.BaseURL() + "\nCORVANE_API_KEY=help-key-123456\n");
  RunEach(fake, sb, lines);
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
