// Every command of the tree refuses a word beyond those it takes, before
// its configuration, services or run are reached.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/root.h"

namespace commands {
namespace {

using cliio::testing::Buffers;

// The words that name `cmd` below the root.
std::vector<std::string> PathWords(const Command& cmd) {
  std::vector<std::string> words;
  for (const Command* c = &cmd; c->Parent() != nullptr; c = c->Parent()) words.insert(words.begin(), c->Name());
  return words;
}

// A value each required flag accepts, so that the parse gets as far as the
// arguments.
std::vector<std::string> RequiredFlags(const Command& cmd) {
  std::vector<std::string> words;
  for (const auto& d : cmd.Flags()) {
    if (!d.required) continue;
    const std::string name = d.names.substr(d.names.rfind(',') + 1);
    switch (d.kind) {
      case FlagDecl::Kind::Bool: words.push_back(name); break;
      case FlagDecl::Kind::Int:
      case FlagDecl::Kind::Int64:
      case FlagDecl::Kind::Float: words.push_back(name + "=1"); break;
      case FlagDecl::Kind::Duration: words.push_back(name + "=1s"); break;
      default: words.push_back(name + "=x"); break;
    }
  }
  return words;
}

void EachRunnable(const Command& cmd, const std::function<void(const Command&)>& visit) {
  if (cmd.Spec().run) visit(cmd);
  for (const auto& c : cmd.AllChildren()) EachRunnable(*c, visit);
}

struct Outcome {
  core::Status status;
  int pre_runs = 0;
  std::string printed;
};

Outcome RunLine(const Command& root, const std::vector<std::string>& args) {
  Buffers io;
  cliio::Printer out{io, false};
  config::Environment env;
  RunEnv run{.io = io, .out = out, .env = env, .pace = {}};
  Outcome o;
  o.status = Execute(root, {.version_text = "v\n"}, core::Context::Background(), run, args, [&](Invocation&) {
    ++o.pre_runs;
    return core::Fail("the pre-run was reached");
  });
  o.printed = io.out + io.err;
  return o;
}

// The commands that take any number of words: lists of ids, and help's
// path of a command. A command joins them only on purpose.
const std::set<std::string> kUnbounded = {
    "corvane help",
    "corvane maintain issues close",
    "corvane maintain issues confirm",
    "corvane maintain issues dismiss",
    "corvane maintain issues fix",
    "corvane maintain issues prompt",
    "corvane maintain syncs run",
    "corvane model validate",
};

TEST(ArgumentRule, EveryCommandRefusesAWordBeyondThoseItTakes) {
  auto root = BuildRoot();
  std::set<std::string> unbounded;
  int checked = 0;
  EachRunnable(*root, [&](const Command& cmd) {
    const std::string path = cmd.Path();
    SCOPED_TRACE(path);
    const ArgsRule rule = cmd.Spec().args;
    if (rule.max < 0) {
      unbounded.insert(path);
      return;
    }
    std::vector<std::string> args = PathWords(cmd);
    for (const auto& f : RequiredFlags(cmd)) args.push_back(f);
    for (int i = 0; i < rule.max; ++i) args.push_back("word" + std::to_string(i));
    args.push_back("stray");
    auto got = RunLine(*root, args);
    ASSERT_FALSE(got.status);
    const std::string text = got.status.error().Text();
    // A node with subcommands and no words of its own reads the word as a
    // subcommand's name.
    const bool group = rule.max == 0 && !cmd.AllChildren().empty();
    const std::string want =
        (group ? "unknown command" : "unexpected argument") + std::string(" \"stray\" for \"") + path + "\"";
    EXPECT_TRUE(text.starts_with(want)) << text;
    if (!group && !cmd.Spec().args_hint.empty()) {
      EXPECT_TRUE(text.ends_with(" - " + cmd.Spec().args_hint)) << text;
    }
    EXPECT_EQ(got.pre_runs, 0);
    EXPECT_EQ(got.printed, "");
    ++checked;
  });
  EXPECT_EQ(unbounded, kUnbounded);
  EXPECT_GT(checked, 100);
}

// Too few words are refused in the parser's words, before the pre-run.
TEST(ArgumentRule, EveryCommandSaysHowManyWordsItNeeds) {
  auto root = BuildRoot();
  std::set<std::string> minimums;
  EachRunnable(*root, [&](const Command& cmd) {
    const ArgsRule rule = cmd.Spec().args;
    if (rule.min == 0) return;
    SCOPED_TRACE(cmd.Path());
    std::vector<std::string> args = PathWords(cmd);
    for (const auto& f : RequiredFlags(cmd)) args.push_back(f);
    for (int i = 0; i + 1 < rule.min; ++i) args.push_back("word" + std::to_string(i));
    auto got = RunLine(*root, args);
    ASSERT_FALSE(got.status);
    const std::string n = std::to_string(rule.min), given = std::to_string(rule.min - 1);
    std::string want;
    if (rule.max < 0) {
      want = "requires at least " + n + " arg(s), only received " + given;
      minimums.insert(cmd.Path());
    } else if (rule.max == rule.min) {
      want = "accepts " + n + " arg(s), received " + given;
    } else {
      want = "accepts between " + n + " and " + std::to_string(rule.max) + " arg(s), received " + given;
    }
    EXPECT_EQ(got.status.error().Text(), want);
    EXPECT_EQ(got.pre_runs, 0);
    EXPECT_EQ(got.printed, "");
  });
  // The commands that take one word or more: each of them was checked.
  EXPECT_TRUE(minimums.contains("corvane maintain issues confirm"));
  EXPECT_GE(minimums.size(), 5u);
}

// The words a command takes still reach it: the rule stops only the extra.
TEST(ArgumentRule, TheWordsACommandTakesPass) {
  auto root = BuildRoot();
  EachRunnable(*root, [&](const Command& cmd) {
    SCOPED_TRACE(cmd.Path());
    const ArgsRule rule = cmd.Spec().args;
    std::vector<std::string> args = PathWords(cmd);
    for (const auto& f : RequiredFlags(cmd)) args.push_back(f);
    for (int i = 0; i < std::max(rule.min, 1) && (rule.max < 0 || i < rule.max); ++i)
      args.push_back("word" + std::to_string(i));
    auto got = RunLine(*root, args);
    ASSERT_FALSE(got.status);
    EXPECT_EQ(got.status.error().Text(), "the pre-run was reached");
    EXPECT_EQ(got.pre_runs, 1);
  });
}

}  // namespace
}  // namespace commands
