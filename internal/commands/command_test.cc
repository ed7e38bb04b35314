#include "internal/commands/command.h"

#include <gtest/gtest.h>

namespace commands {
namespace {

// A small tree of its own: root > grp > leaf (two args, a duration flag).
struct Tree {
  CLI::App root{"test root", "tool"};
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
  std::vector<std::string> got;
  int pre_runs = 0;

  Tree() {
    InitRoot(&root, {.use = "tool", .short_help = "test root", .args = NoArgs(),
                     .run = [](Invocation&) { return core::Ok(); }});
    CLI::App* grp = NewCommand(&root, {.use = "grp", .short_help = "a group", .group = "Things:"});
    CLI::App* leaf = NewCommand(grp, {.use = "leaf <a> <b>", .short_help = "a leaf", .args = RangeArgs(1, 2),
                                      .run = [this](Invocation& inv) {
                                        got = inv.args;
                                        return core::Ok();
                                      }});
    AddDurationFlag(leaf, "--timeout", &timeout, "How long to wait");
  }
  core::Status Run(std::vector<std::string> args) {
    return Execute(&root, core::Context::Background(), args, [this](Invocation&) {
      ++pre_runs;
      return core::Ok();
    });
  }
};

TEST(Execute, DurationFlagAndArguments) {
  Tree t;
  ASSERT_TRUE(t.Run({"grp", "leaf", "x", "--timeout", "90s", "--", "-y"}));
  EXPECT_EQ(t.timeout, std::chrono::seconds(90));
  EXPECT_EQ(t.got, (std::vector<std::string>{"x", "-y"}));
  EXPECT_EQ(t.pre_runs, 1);

  struct Case {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"grp", "leaf", "x", "--timeout", "soon"},
       "invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration \"soon\""},
      {{"grp", "leaf"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"grp", "leaf", "a", "b", "c"}, "accepts between 1 and 2 arg(s), received 3"},
      {{"grp", "leaf", "a", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"grp", "nope"}, "unknown command \"nope\" for \"tool grp\""},
      {{"stray", "grp"}, "unknown command \"stray\" for \"tool\""},
  };
  for (const auto& c : cases) {
    Tree fresh;
    auto st = fresh.Run(c.args);
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Text(), c.want);
    EXPECT_EQ(fresh.pre_runs, 0) << c.want;
  }
}

TEST(HelpText, GroupsFlagsAndDefaults) {
  Tree t;
  std::string root = HelpText(&t.root);
  EXPECT_NE(root.find("\nThings:\n  grp         a group\n"), std::string::npos) << root;
  std::string leaf = HelpText(FindChild(FindChild(&t.root, "grp"), "leaf"));
  EXPECT_NE(leaf.find("Usage:\n  tool grp leaf <a> <b> [flags]\n"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("--timeout duration   How long to wait (default 20m0s)"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("Global Flags:\n"), std::string::npos);
  // A group without subcommands still shows how it is called.
  std::string grp = HelpText(FindChild(&t.root, "grp"));
  EXPECT_NE(grp.find("Available Commands:\n  leaf"), std::string::npos) << grp;
}

}  // namespace
}  // namespace commands
