// Tests of how commands are declared, parsed and run.
#include "internal/commands/command.h"

#include <gtest/gtest.h>

#include "internal/cliio/buffers_test.h"
#include "internal/cliio/cliio.h"

namespace commands {
namespace {

using cliio::testing::Buffers;

// The timeout and count defaults are non-zero on purpose: after a second run, a field put back to
// its default (20 minutes, 3) can be told from one that was merely cleared.
struct LeafOptions {
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
  std::vector<std::string> tags;
  std::int64_t count = 3;
  bool force = false;
};

// All three default to the empty string, so the values alone can't tell "--note=" from no --note
// at all. Tests that care look at the set of changed flags as well.
struct NeedOptions {
  std::string project, note, title;
};

// What the leaf saw, kept outside the options record.
struct Seen {
  std::vector<std::string> args;
  // Each run function fills only its own record, here or in `need`; the other keeps its defaults.
  // That lets one table of cases compare both records whichever leaf ran.
  LeafOptions opts;
  NeedOptions need;
  std::set<std::string> changed;
  int runs = 0;
};
// The leaves are declared with plain function pointers, which can't capture, so they reach the
// current tree's record through this pointer. Tree::Run sets it before each Execute, and it is
// valid only while that tree lives.
Seen* g_seen = nullptr;

core::Status RunLeaf(Invocation& inv, const LeafOptions& o) {
  g_seen->args = inv.args;
  // A copy is needed: `o` is the node's own record, which the next Execute resets before it
  // parses.
  g_seen->opts = o;
  g_seen->changed = inv.changed;
  ++g_seen->runs;
  return core::Ok();
}

// A small tree of its own: root > grp > leaf (one or two args, flags).
struct Tree {
  Command root{
      {.use = "tool", .short_help = "test root", .args = NoArgs(), .run = [](Invocation&) { return core::Ok(); }}};
  // Raised by the pre-run that Run hands to Execute, so it stays 0 when a line is refused before
  // that stage.
  int pre_runs = 0;
  Buffers io;
  cliio::Printer out{io, false};
  config::Environment env;
  // Holds references to the three members above, and `out` is itself built from `io`, so keep this
  // declaration order. The empty pace leaves the default intervals, which matter little here
  // because neither leaf waits.
  RunEnv run{.io = io, .out = out, .env = env, .pace = {}};
  Seen seen;

  Tree() {
    Command& grp = root.Add({.use = "grp", .short_help = "a group", .group = "Things:"});
    // Both names are references: `leaf` to the node that `grp` owns, `o` to the options record
    // that node keeps. The flags bound below therefore stay valid after the constructor returns.
    auto [leaf, o] =
        grp.Add<LeafOptions>({.use = "leaf <a> <b>", .short_help = "a leaf", .args = RangeArgs(1, 2)}, RunLeaf);
    leaf.Duration("--timeout", &o.timeout, "How long to wait");
    leaf.Strings("--tag", &o.tags, "Tags");
    leaf.Int64("-n,--count", &o.count, "How many");
    leaf.Bool("-f,--force", &o.force, "Skip the question");
    // Naming NeedOptions explicitly leaves nothing to deduce, so the lambda can convert to the
    // function pointer Add takes. It must stay without captures for that, which is why it writes
    // through g_seen.
    auto [need, n] =
        grp.Add<NeedOptions>({.use = "need", .short_help = "a leaf with required flags", .args = ArbitraryArgs()},
                             [](Invocation& inv, const NeedOptions& o) {
                               g_seen->args = inv.args;
                               g_seen->need = o;
                               g_seen->changed = inv.changed;
                               ++g_seen->runs;
                               return core::Ok();
                             });
    // Required asks whether the flag was given, not whether its value is non-empty: "--title= -p
    // x" is accepted with an empty title, while "-p x" alone is refused.
    need.String("-p,--project", &n.project, "Project").Required();
    need.String("--note", &n.note, "Note");
    need.String("--title", &n.title, "Title").Required();
  }
  // May be called repeatedly on one tree: `pre_runs` and `seen.runs` keep counting, while the
  // recorded arguments, options and changed flags are replaced whenever a leaf runs.
  core::Status Run(std::vector<std::string> args) {
    g_seen = &seen;
    return Execute(root, {.version_text = "tool 9\n"}, core::Context::Background(), run, args, [this](Invocation&) {
      ++pre_runs;
      return core::Ok();
    });
  }
};

TEST(Execute, FlagsFillAFreshRecordPerRun) {
  Tree t;
  // The value "a,b" is split in two and "--tag=c" adds a third. After "--" the word "-y" is an
  // argument, not a flag, which makes two words with "x", the most this leaf takes.
  ASSERT_TRUE(t.Run({"grp", "leaf", "x", "--timeout", "90s", "--tag", "a,b", "--tag=c", "-n", "7", "--", "-y"}));
  EXPECT_EQ(t.seen.opts.timeout, std::chrono::seconds(90));
  EXPECT_EQ(t.seen.opts.tags, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(t.seen.opts.count, 7);
  EXPECT_EQ(t.seen.args, (std::vector<std::string>{"x", "-y"}));
  // Flags are recorded by long name even when given in short form: "-n" appears as "--count".
  EXPECT_EQ(t.seen.changed, (std::set<std::string>{"--timeout", "--tag", "--count"}));
  EXPECT_EQ(t.pre_runs, 1);

  // The same tree's next run starts from the record's defaults.
  ASSERT_TRUE(t.Run({"grp", "leaf", "x", "-f"}));
  // The first run left 90 seconds, three tags and a count of 7 in the record, so a field missed by
  // the reset would show up here.
  EXPECT_EQ(t.seen.opts.timeout, std::chrono::minutes(20));
  EXPECT_TRUE(t.seen.opts.tags.empty());
  EXPECT_EQ(t.seen.opts.count, 3);
  EXPECT_TRUE(t.seen.opts.force);
  EXPECT_EQ(t.seen.changed, (std::set<std::string>{"--force"}));
}

// "--x=" gives the flag the empty value; the next word is read as it
// would be anyway, never taken as the value.
TEST(Execute, AnEqualsSignWithNothingAfterItIsTheEmptyValue) {
  // Members a case leaves out are empty or false, which is also what the leaf that did not run
  // leaves in `seen`.
  struct Case {
    std::vector<std::string> args;
    NeedOptions need;
    std::vector<std::string> tags;
    std::vector<std::string> rest;  // the arguments
    bool force = false;
  } cases[] = {
      {{"grp", "need", "-p", "x", "--note=", "--title", "t"}, {"x", "", "t"}},
      {{"grp", "need", "--title=", "-p", "x"}, {"x", "", ""}},
      {{"grp", "need", "--project=", "--note=", "--title="}, {"", "", ""}},
      {{"grp", "need", "-p", "x", "--title=", "--", "--note=n"}, {"x", "", ""}, {}, {"--note=n"}},
      {{"grp", "leaf", "--force=true", "x", "--tag=a", "y"}, {}, {"a"}, {"x", "y"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A new tree for each case keeps one leaf's recorded values from being compared in a later
    // case that runs the other.
    Tree t;
    auto st = t.Run(c.args);
    ASSERT_TRUE(st) << st.error().Text();
    EXPECT_EQ(t.seen.need.project, c.need.project);
    EXPECT_EQ(t.seen.need.note, c.need.note);
    EXPECT_EQ(t.seen.need.title, c.need.title);
    EXPECT_EQ(t.seen.opts.tags, c.tags);
    EXPECT_EQ(t.seen.opts.force, c.force);
    EXPECT_EQ(t.seen.args, c.rest);
    for (const auto& a : c.args) {
      // Picks the words that end in a bare equals sign and strips it, so "--note=" must be
      // recorded as "--note". Words such as "--force=true" and "--" are passed over.
      if (a.ends_with("=") && a.starts_with("--")) {
        EXPECT_TRUE(t.seen.changed.contains(a.substr(0, a.size() - 1))) << a;
      }
    }
  }
}

TEST(Execute, ParseErrorsAreReturnedNotPrinted) {
  struct Case {
    std::vector<std::string> args;
    // The whole message, compared exactly. A known flag is named by its long form, so "-n many" is
    // reported against "--count".
    const char* want;
  } cases[] = {
      {{"grp", "leaf", "x", "--timeout", "soon"},
       "invalid argument \"soon\" for \"--timeout\" flag: time: invalid duration \"soon\""},
      {{"grp", "leaf", "x", "-n", "many"}, "invalid argument \"many\" for \"--count\" flag"},
      // A number or a bool has no empty value.
      {{"grp", "leaf", "x", "--count=", "4"}, "invalid argument \"\" for \"--count\" flag"},
      {{"grp", "leaf", "x", "--force="}, "invalid argument \"\" for \"--force\" flag"},
      {{"grp", "leaf", "x", "--timeout=", "1s"},
       "invalid argument \"\" for \"--timeout\" flag: time: invalid duration \"\""},
      {{"grp", "leaf", "x", "--zap="}, "unknown flag: --zap"},
      // A list has no empty item, however it is written.
      {{"grp", "leaf", "x", "--tag=", "y"}, "invalid argument \"\" for \"--tag\" flag: an empty value"},
      {{"grp", "leaf", "--tag=", "--force=false", "x"}, "invalid argument \"\" for \"--tag\" flag: an empty value"},
      {{"grp", "leaf", "x", "--tag", ""}, "invalid argument \"\" for \"--tag\" flag: an empty value"},
      {{"grp", "leaf", "x", "--tag=a", "--tag="}, "invalid argument \"\" for \"--tag\" flag: an empty value"},
      {{"grp", "leaf"}, "accepts between 1 and 2 arg(s), received 0"},
      {{"grp", "leaf", "a", "b", "c"},
       "unexpected argument \"c\" for \"tool grp leaf\" (accepts between 1 and 2 arg(s), received 3)"},
      {{"grp", "leaf", "a", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {{"grp", "leaf", "a", "--zap=1"}, "unknown flag: --zap"},
      {{"grp", "nope"}, "unknown command \"nope\" for \"tool grp\""},
      {{"stray", "grp"}, "unknown command \"stray\" for \"tool\""},
      {{"grp", "need", "--note", "n"}, "required flag(s) \"project\", \"title\" not set"},
      {{"grp", "need", "--title", "t"}, "required flag(s) \"project\" not set"},
      {{"grp", "need", "-p", "x"}, "required flag(s) \"title\" not set"},
  };
  for (const auto& c : cases) {
    Tree t;
    auto st = t.Run(c.args);
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Text(), c.want);
    // Holds for word counts and missing required flags too: those checks also come before the
    // pre-run, not just the reading of single flags.
    EXPECT_EQ(t.pre_runs, 0) << c.want;
    EXPECT_EQ(t.seen.runs, 0) << c.want;
    // Joining the two streams checks with one comparison that neither got any text.
    EXPECT_EQ(t.io.out + t.io.err, "") << c.want;
  }
}

// The four messages of a wrong number of words, as the command-line parser
// words them, for each kind of rule.
TEST(Execute, AWrongNumberOfWordsIsSaidInTheParsersWords) {
  struct Case {
    ArgsRule rule;
    std::vector<std::string> words;
    // With too many words, the one named is the first past the maximum: for a limit of 2 and the
    // words a, b, c, that is "c".
    const char* want;
  } cases[] = {
      {ExactArgs(1), {}, "accepts 1 arg(s), received 0"},
      {ExactArgs(2), {"a"}, "accepts 2 arg(s), received 1"},
      {MinimumNArgs(1), {}, "requires at least 1 arg(s), only received 0"},
      {MinimumNArgs(3), {"a", "b"}, "requires at least 3 arg(s), only received 2"},
      {RangeArgs(2, 3), {"a"}, "accepts between 2 and 3 arg(s), received 1"},
      // Too many words name the first one left over, and the rule.
      {ExactArgs(1), {"a", "b"}, "unexpected argument \"b\" for \"tool cmd\" (accepts 1 arg(s), received 2)"},
      {MaximumNArgs(2),
       {"a", "b", "c"},
       "unexpected argument \"c\" for \"tool cmd\" (accepts at most 2 arg(s), received 3)"},
      {RangeArgs(1, 2),
       {"a", "b", "c"},
       "unexpected argument \"c\" for \"tool cmd\" (accepts between 1 and 2 arg(s), received 3)"},
  };
  for (const auto& c : cases) {
    Command root(
        {.use = "tool", .short_help = "test root", .args = NoArgs(), .run = [](Invocation&) { return core::Ok(); }});
    int runs = 0;
    // This form of Add takes the run inside the spec, where it is stored as a std::function, so
    // the lambda may capture the counter.
    root.Add({.use = "cmd", .short_help = "a command", .args = c.rule, .run = [&runs](Invocation&) {
                ++runs;
                return core::Ok();
              }});
    Buffers io;
    cliio::Printer out{io, false};
    config::Environment env;
    RunEnv run{.io = io, .out = out, .env = env, .pace = {}};
    // The first word selects the node and is not counted: "cmd a b" is received as 2 arguments.
    std::vector<std::string> args = {"cmd"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    auto st = Execute(root, {.version_text = "tool 9\n"}, core::Context::Background(), run, args,
                      [](Invocation&) { return core::Ok(); });
    ASSERT_FALSE(st) << c.want;
    EXPECT_EQ(st.error().Text(), c.want);
    EXPECT_EQ(runs, 0) << c.want;
  }
}

TEST(Execute, HelpAndVersionGoToTheStreams) {
  Tree t;
  ASSERT_TRUE(t.Run({"--version"}));
  EXPECT_EQ(t.io.out, "tool 9\n");
  Tree h;
  // The leaf needs at least one word and gets none, yet the call succeeds: a request for help is
  // answered before the argument count is checked.
  ASSERT_TRUE(h.Run({"grp", "leaf", "--help"}));
  EXPECT_EQ(h.io.out, HelpText(*h.root.Find("grp")->Find("leaf")));
  EXPECT_EQ(h.seen.runs, 0);
  Tree g;  // a node without a run function prints its help
  ASSERT_TRUE(g.Run({"grp"}));
  EXPECT_EQ(g.io.out, HelpText(*g.root.Find("grp")));
}

TEST(HelpText, GroupsFlagsAndDefaults) {
  Tree t;
  std::string root = HelpText(t.root);
  // The heading is the group title from the child's own spec, and the leading newline pins it to
  // the start of a line.
  EXPECT_NE(root.find("\nThings:\n  grp         a group\n"), std::string::npos) << root;
  EXPECT_NE(root.find("  -v, --version "), std::string::npos) << root;
  std::string leaf = HelpText(*t.root.Find("grp")->Find("leaf"));
  EXPECT_NE(leaf.find("Usage:\n  tool grp leaf <a> <b> [flags]\n"), std::string::npos) << leaf;
  // No Default was set on this flag; the text comes from the record's initial 20 minutes, written
  // as a duration.
  EXPECT_NE(leaf.find("--timeout duration   How long to wait (default 20m0s)"), std::string::npos) << leaf;
  // The type shown is a general one: a flag declared with Int64 reads "int".
  EXPECT_NE(leaf.find("  -n, --count int"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("--tag strings"), std::string::npos) << leaf;
  EXPECT_NE(leaf.find("Global Flags:\n"), std::string::npos);
  // The version flag belongs to the root alone, so a leaf's help must not offer it.
  EXPECT_EQ(leaf.find("--version"), std::string::npos) << leaf;
  std::string grp = HelpText(*t.root.Find("grp"));
  // The leaves have no group title, so they are listed under the general heading.
  EXPECT_NE(grp.find("Available Commands:\n  leaf"), std::string::npos) << grp;
}

}  // namespace
}  // namespace commands
