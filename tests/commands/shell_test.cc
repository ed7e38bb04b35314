// The root command against the real binary: help groups, version, parse
// errors, output-format handling, the pre-run's configuration and the
// completion scripts.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "internal/commands/command.h"
#include "internal/commands/root.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/styles.h"
#include "tests/testkit/testkit.h"

namespace shell_test {

using nlohmann::json;
using testkit::Reply;

// Counts newline characters, so text without a final newline counts one line fewer: "a\nb" gives
// 1, "a\nb\n" gives 2 and an empty string 0. A test that expects 1 therefore also requires the
// line to be terminated.
size_t Lines(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

// GoogleTest builds a new fixture for each test, so no deployment or sandbox passes from one test
// to the next. Runs inside one test do share both: files written by an earlier run are still there
// for a later one, and the requests recorded by the fake add up.
class Shell : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a started
  // deployment.
  void SetUp() override { ASSERT_TRUE(fake_.Start()); }

  // Builds the environment in two layers, the deployment's pairs first and the caller's after
  // them. With deployment set to false only the caller's pairs are left, which is how the tests
  // act out a machine that was never configured.
  testkit::RunResult Run(std::vector<std::string> args, testkit::Pairs env = {}, bool deployment = true) {
    testkit::RunOptions o;
    if (deployment) o.env = testkit::DeploymentEnv(fake_);
    o.env.insert(o.env.end(), env.begin(), env.end());
    // The options hold only a pointer to the fixture's sandbox, so every run of a test works in
    // the same directories and sb_.ConfigFile() names the file the run looked for.
    o.sandbox = &sb_;
    return testkit::RunInProcess(args, o);
  }
  // The binary itself, for what only a process shows (its own debug dumps).
  testkit::RunResult RunBinary(std::vector<std::string> args, testkit::Pairs env = {}) {
    // Same layering as Run, but the deployment's variables are always included; there is no switch
    // to leave them out.
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    o.env.insert(o.env.end(), env.begin(), env.end());
    o.sandbox = &sb_;
    return testkit::RunCorvane(args, o);
  }

  testkit::FakeDeployment fake_;
  testkit::Sandbox sb_;
};

TEST_F(Shell, NoArgumentsPrintsGroupedHelp) {
  auto r = Run({});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.err, "");
  const char* groups[] = {"Getting Started:", "Optimise:", "Build with AI:", "Maintain:", "Resources:"};
  // Remembers where the previous heading was found. Since the comparison is strict and starts from
  // 0, the first heading needs some text before it, and each later one has to come after its
  // predecessor.
  size_t at = 0;
  for (const char* g : groups) {
    // The newlines on both sides make the heading match only as a line of its own, not as words
    // inside some sentence of the help.
    size_t pos = r.out.find(std::string("\n") + g + "\n");
    ASSERT_NE(pos, std::string::npos) << g << "\n" << r.out;
    EXPECT_GT(pos, at) << g;
    at = pos;
  }
  // Cuts out the text between a heading and the next blank line. The 2 stands for the newlines
  // around the title: "Resources:" has 10 characters, so its section starts 12 after the match. A
  // missing title would give a meaningless offset, so call this only after the loop above has
  // asserted the headings. For a last section with no blank line after it, substr stops at the end
  // of the text.
  auto section = [&](const std::string& title) {
    size_t start = r.out.find("\n" + title + "\n") + title.size() + 2;
    return r.out.substr(start, r.out.find("\n\n", start) - start);
  };
  // Commands of a group are listed sorted by name, each with its short help.
  std::string start = section("Getting Started:");
  std::vector<std::string> want = {"config", "login", "logout", "status", "tui"};
  // Starts at 0 and is compared with "greater or equal", because the first command may sit at the
  // very start of the section, where pos is 0 as well.
  size_t prev = 0;
  for (const auto& w : want) {
    // The two leading spaces and the trailing one tie the match to the name column, so a name that
    // is only part of a longer word does not count.
    size_t pos = start.find("  " + w + " ");
    ASSERT_NE(pos, std::string::npos) << w << "\n" << start;
    EXPECT_GE(pos, prev) << w;
    prev = pos;
  }
  EXPECT_NE(section("Resources:").find("completion"), std::string::npos);
  EXPECT_NE(section("Resources:").find("help "), std::string::npos);
  // Names padded to the longest one ("optimisation"), then the short help.
  EXPECT_NE(section("Resources:").find("  context      Manage the durable contexts injected into your agents"),
            std::string::npos);
  // "optimisation" has 12 letters and "maintain" 8, so 4 spaces of padding and 1 separator make
  // the 5 spaces expected here. A longer command name would change the spacing in both of these
  // checks.
  EXPECT_NE(section("Maintain:").find("  maintain     Scan, triage, and fix code-health issues"), std::string::npos);
  EXPECT_NE(section("Optimise:").find("changeset"), std::string::npos);
  EXPECT_NE(section("Build with AI:").find("discovery"), std::string::npos);
  EXPECT_NE(r.out.find("TYPICAL WORKFLOW\n================"), std::string::npos);
  EXPECT_NE(r.out.find("  3  auth (HTTP 401/3)"), std::string::npos);
  EXPECT_NE(r.out.find("--output-format string"), std::string::npos);
  EXPECT_EQ(r.out.find("Additional Commands"), std::string::npos) << "every root command has a group";
}

TEST_F(Shell, EveryGroupNodeHasItsHelp) {
  struct Case {
    std::vector<std::string> path;
    // For most entries this is the one-line text from the root's listing. For tui and config set
    // it is how their own help page begins, so those two are checked against that page instead.
    std::string short_help;
  } cases[] = {
      {{"project"}, "Import and manage code repositories"},
      {{"target"}, "Select and manage code targets for optimization"},
      {{"validation"}, "Run compile, test, and benchmark validation on code versions"},
      {{"optimisation"}, "Find optimal combinations of code versions via benchmarking"},
      {{"changeset"}, "Inspect changesets - the staged code changes behind PRs"},
      {{"context"}, "Manage the durable contexts injected into your agents"},
      {{"logs"}, "Browse the platform's service logs (admin-only)"},
      {{"key"}, "Manage Git authentication keys for repository access"},
      {{"runner"}, "View the Corvane Runner fleet"},
      {{"task"}, "Manage AI coding tasks and their execution"},
      {{"plan"}, "Create feature plans with AI assistance for breaking down complex work"},
      {{"chat"}, "Have AI-powered conversations about your codebase"},
      {{"discovery"}, "Run AI-driven evolutionary code discovery"},
      {{"maintain"}, "Scan, triage, and fix code-health issues"},
      {{"profile"}, "Manage the platform's LLM provider connections"},
      {{"model"}, "View available LLM models for code generation and analysis"},
      {{"tui"}, "Launch the interactive terminal dashboard."},
      {{"config", "set"}, "Set a configuration value in the .env file.\n\nAvailable keys:"},
  };
  auto root = Run({});
  for (const auto& c : cases) {
    if (c.path.size() == 1 && c.path[0] != "tui") {
      // Listed by the root with its short help on one line.
      size_t at = root.out.find("\n  " + c.path[0] + " ");
      ASSERT_NE(at, std::string::npos) << c.path[0];
      // Takes the single line of the listing that holds the command: at points to the newline
      // before it, so the text starts at at + 1 and runs up to the next newline.
      std::string line = root.out.substr(at + 1, root.out.find('\n', at + 1) - at - 1);
      EXPECT_NE(line.find(" " + c.short_help), std::string::npos) << line;
    }
    auto args = c.path;
    args.push_back("--help");
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    std::string path = "corvane";
    for (const auto& w : c.path) path += " " + w;
    EXPECT_NE(r.out.find("Usage:\n  " + path), std::string::npos) << r.out;
    if (c.path[0] == "tui" || c.path[0] == "config") {
      // rfind with position 0 can match only at the start of the string, so this is a "starts
      // with" test; the tests below use the same idiom.
      EXPECT_EQ(r.out.rfind(c.short_help, 0), 0u) << r.out;
    }
    EXPECT_NE(r.out.find("Global Flags:\n"), std::string::npos);
    EXPECT_NE(r.out.find("--debug"), std::string::npos);
    // `help <path>` prints the same text.
    std::vector<std::string> help = {"help"};
    help.insert(help.end(), c.path.begin(), c.path.end());
    auto h = Run(help);
    EXPECT_EQ(h.exit_code, 0) << testkit::Describe(h);
    // The two outputs are compared byte for byte, so the `help` form has to print the flags and
    // usage line exactly as --help does.
    EXPECT_EQ(h.out, r.out);
  }
}

// A run builds only the part of the tree its command line names; every
// node, reached by its name, an alias or after global flags, still gets the
// help the whole tree gives it.
TEST_F(Shell, EveryNodeHelpsAsInTheWholeTree) {
  // Owns the complete tree. The list below keeps raw pointers into it, so it has to live until the
  // last comparison of this test.
  auto whole = commands::BuildRoot();
  std::vector<std::pair<std::vector<std::string>, const commands::Command*>> nodes;
  // A lambda cannot name itself, so it receives itself as the first argument to recurse. The path
  // is taken by value, which lets each child extend its own copy. The root has an empty path and
  // is not recorded; the "-h" case further down covers it.
  auto walk = [&](auto& self, const commands::Command& c, std::vector<std::string> path) -> void {
    if (!path.empty()) nodes.emplace_back(path, &c);
    for (const auto& child : c.AllChildren()) {
      auto next = path;
      next.push_back(child->Name());
      self(self, *child, next);
    }
  };
  walk(walk, *whole, {});
  // Without this floor an empty or cut-off walk would leave the loop below with little to check,
  // and the test would still pass.
  ASSERT_GT(nodes.size(), 100u);
  for (const auto& [path, node] : nodes) {
    std::string want = commands::HelpText(*node);
    auto args = path;
    args.push_back("--help");
    // Run without a deployment, because help has to work before anything is configured.
    auto r = Run(args, {}, /*deployment=*/false);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.out, want) << args[0] << " " << (path.size() > 1 ? path[1] : "");
    // The `help <name>` form is compared here for top-level nodes only; deeper nodes are reached
    // through --help alone.
    if (path.size() == 1) {
      std::vector<std::string> help = {"help"};
      help.insert(help.end(), path.begin(), path.end());
      EXPECT_EQ(Run(help, {}, false).out, want) << path[0];
    }
  }
  // Pairs what is typed with the canonical path of the node it should reach. The path uses real
  // names because it is looked up step by step in the whole tree: "optimization best" is typed,
  // while the lookup goes through optimisation and then best.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> path;
  } cases[] = {
      {{"opt", "--help"}, {"optimisation"}},
      {{"optimization", "best", "--help"}, {"optimisation", "best"}},
      {{"disco", "--help"}, {"discovery"}},
      {{"workers", "--help"}, {"runner"}},
      {{"--config", "project", "key", "list", "--help"}, {"key", "list"}},
      {{"--output-format", "json", "--debug", "target", "add", "--help"}, {"target", "add"}},
      {{"--config=x", "task", "--help"}, {"task"}},
      {{"help", "--debug", "plan"}, {"plan"}},
      {{"--help", "project"}, {"project"}},
      {{"-h"}, {}},
  };
  for (const auto& c : cases) {
    // Starts at the root, so the empty path of the "-h" case compares with the root's own help.
    const commands::Command* node = whole.get();
    for (const auto& w : c.path) node = node->Find(w);
    ASSERT_NE(node, nullptr);
    auto r = Run(c.args, {}, false);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(r.out, commands::HelpText(*node)) << c.args[0];
  }
  // Words after "--" and values of global flags name no group.
  auto r = Run({"--", "project"}, {}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "unknown command \"project\" for \"corvane\"\n");
  // --config takes "project" as its value, which leaves "list" as the first command word. A list
  // exists only below groups such as key or target, so the error has to name the root and not the
  // project group.
  r = Run({"--config", "project", "list"}, {}, false);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "unknown command \"list\" for \"corvane\"\n");
}

// The pull-request commands wait for the branch they pushed without a
// --wait of their own: their help says how long and how that ends, and the
// root's status table says 6 ends them too.
TEST_F(Shell, PullRequestCommandsSayTheyWaitForTheirBranch) {
  // The line breaks are part of the expected text, so wrapping this paragraph differently in the
  // help means changing it here too. All five commands must carry it word for word.
  const std::string wait =
      "Once the branch is pushed, the command waits up to 2 minutes for it to appear on\n"
      "the git provider; when it has not appeared by then, the command fails with\n"
      "\"changeset was not published: timed out waiting for operation to complete\" and\n"
      "exit status 6.";
  const std::vector<std::vector<std::string>> commands = {
      {"target", "pr"}, {"changeset", "pr"}, {"task", "pr"}, {"optimisation", "pr"}, {"maintain", "issues", "pr"}};
  // Each entry is copied, since the list is const and --help still has to be appended.
  for (auto args : commands) {
    args.push_back("--help");
    SCOPED_TRACE(testing::PrintToString(args));
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find(wait), std::string::npos) << r.out;
    // The trailing space limits the search to a flag called exactly --wait as it would stand in a
    // flag list or a sentence; a longer name with the same beginning does not match.
    EXPECT_EQ(r.out.find("--wait "), std::string::npos) << "no such flag to offer";
  }
  auto r = Run({"--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("  3  auth (HTTP 401/3)          6  timed out waiting (--wait)\n"
                       "  login's key check ends with 1 when it fails, a rejected key (401/403) too.\n"
                       "  6 also ends the pr commands when the branch they pushed does not appear on\n"
                       "  the git provider in time (see their help).\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Shell, VersionFlagCommandAndJSON) {
  auto r = Run({"--version"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, "Corvane CLI 1.0.11\n");

  r = Run({"version"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Three lines are the version, the build time and the commit. Only the labels of the last two
  // are checked, since their values differ from build to build.
  ASSERT_EQ(Lines(r.out), 3u) << r.out;
  EXPECT_EQ(r.out.rfind("Corvane CLI 1.0.11\nBuild Time: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nGit Commit: "), std::string::npos);
  EXPECT_EQ(r.out.find("\x1b["), std::string::npos);

  r = Run({"version", "--output-format", "json"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["version"], "1.0.11");
  // Key order is read from the raw text, because a parsed object need not keep the order in which
  // it was written. The expected order is build_time, git_commit, version.
  EXPECT_LT(r.out.find("\"build_time\""), r.out.find("\"git_commit\""));
  EXPECT_LT(r.out.find("\"git_commit\""), r.out.find("\"version\""));
}

TEST_F(Shell, ParseErrorsAreOneLineAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    // Looked for as a part of the error, not compared with all of it. That is why `login --url`
    // with no value can expect just the flag's name. In `task list -p p x` the -p flag uses up the
    // first p, so only x is left over.
    std::string message;
  } cases[] = {
      {{"bogus"}, "unknown command \"bogus\" for \"corvane\""},
      {{"--bogus"}, "unknown flag: --bogus"},
      {{"status", "--nope=1"}, "unknown flag: --nope"},
      {{"config", "show", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"project", "bogus"}, "unknown command \"bogus\" for \"corvane project\""},
      // A word for a command that takes none is no command: one rule, with
      // the hint the command has.
      {{"tui", "extra"}, "unexpected argument \"extra\" for \"corvane tui\""},
      {{"runner", "list", "x"}, "unexpected argument \"x\" for \"corvane runner list\""},
      {{"key", "list", "x"}, "unexpected argument \"x\" for \"corvane key list\""},
      {{"status", "now"}, "unexpected argument \"now\" for \"corvane status\""},
      {{"project", "list", "shop"},
       "unexpected argument \"shop\" for \"corvane project list\" - to search by name, use --search <text>"},
      {{"version", "now"}, "unexpected argument \"now\" for \"corvane version\""},
      {{"config", "show", "all"}, "unexpected argument \"all\" for \"corvane config show\""},
      {{"task", "list", "-p", "p", "x"}, "unexpected argument \"x\" for \"corvane task list\""},
      // A node with subcommands of its own reads the word as one's name.
      {{"target", "generate", "-p", "p", "x"}, "unknown command \"x\" for \"corvane target generate\""},
      {{"config", "set", "ONLY_KEY"}, "accepts 2 arg(s), received 1"},
      {{"config", "set", "A", "B", "C"},
       "unexpected argument \"C\" for \"corvane config set\" (accepts 2 arg(s), received 3)"},
      {{"logs", "svc", "more"}, "unexpected argument \"more\" for \"corvane logs\" (accepts 1 arg(s), received 2)"},
      {{"login", "--url"}, "--url"},
      {{"--debug=maybe", "version"}, "invalid argument \"maybe\" for \"--debug\" flag"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_EQ(r.out, "") << r.out;
    // Exactly one newline in the error means one terminated line, with no usage text after it.
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Usage"), std::string::npos) << r.err;
  }
  // The fake is shared by all the runs above, so a count of zero here shows that none of the
  // mistyped command lines reached the service.
  EXPECT_EQ(fake_.Requests().size(), 0u);
}

TEST_F(Shell, UnsupportedOutputFormatStopsEveryCommand) {
  // version is a command that runs without a deployment, so a failure here shows that the format
  // is checked for commands that need no service too.
  auto r = Run({"version", "--output-format", "xml"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "unsupported output format \"xml\" (supported: text, json)\n");

  // The environment variable takes the same path as the flag: same message, same exit status, only
  // the rejected name differs.
  r = Run({"version"}, {{"CORVANE_OUTPUT_FORMAT", "yaml"}});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "unsupported output format \"yaml\" (supported: text, json)\n");

  // A configured json format counts only when the whole configuration loads.
  r = Run({"version"}, {{"CORVANE_OUTPUT_FORMAT", "json"}});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
  r = Run({"version"}, {{"CORVANE_OUTPUT_FORMAT", "json"}}, /*deployment=*/false);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out.rfind("Corvane CLI 1.0.11\n", 0), 0u) << r.out;
}

TEST_F(Shell, CommandsNeedingServicesFailWithoutConfiguration) {
  // No variables are passed and the new sandbox has no configuration file, so the lookup finds
  // nothing at all. This run has no terminal either, yet the missing login is what gets reported.
  auto r = Run({"tui"}, {}, /*deployment=*/false);
  EXPECT_EQ(r.exit_code, 1);
  // Nothing is set anywhere: the error names the file the run read.
  EXPECT_EQ(r.err, "not logged in - " + sb_.ConfigFile() +
                       " does not exist; run 'corvane login' to connect to a Corvane deployment\n");
  // With a configuration but no terminal the dashboard refuses to start.
  r = Run({"tui"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "error running TUI: the dashboard needs a terminal on standard input and output\n");
}

// A command's own flag checks name the mistake even where no deployment is
// configured, or the configuration is broken: nothing needs the services
// before they pass.
TEST_F(Shell, FlagChecksComeBeforeTheServices) {
  struct Case {
    std::vector<std::string> args;
    // The whole of standard error without its newline, unlike the partial match used for parse
    // errors. "compile," splits into "compile" and an empty type, hence the two spaces in that
    // message. The long --rule list names r1 to r21, one more than the limit of 20, and a --target
    // of one blank counts as no target.
    std::string err;
  } cases[] = {
      {{"target", "add", "-p", "P"}, "either --files or --prompt must be provided"},
      {{"target", "add", "-p", "P", "--files", "a.go", "--prompt", "x"},
       "cannot use both --files and --prompt at the same time"},
      {{"target", "generate", "-p", "P"}, "at least one target is required (--target)"},
      {{"target", "generate", "-p", "P", "--target", "t1", "--method", "bogus"},
       "invalid method: bogus (use 'llm', 'agent', or 'ga')"},
      {{"target", "generate", "--target", "t1"}, "required flag(s) \"project\" not set"},
      {{"target", "list"}, "required flag(s) \"project\" not set"},
      {{"target", "score", "-p", "P", "--method", "bogus"}, "invalid method: bogus (use 'llm' or 'agent')"},
      {{"target", "compare", "-p", "P", "--show-only"}, "at least one target is required with --show-only (--target)"},
      {{"target", "validate", "-p", "P", "--runner", "r", "--types", "lint"},
       "invalid validation type: lint (use compile, test, or benchmark)"},
      {{"target", "pr", "-p", "P", "--title", "T"}, "at least one version is required (--version)"},
      {{"optimisation", "pr", "o1", "--title", "T"}, "either --solution or --best is required"},
      {{"optimisation", "pr", "o1", "--title", "T", "--solution", "s1", "--best"},
       "cannot use both --solution and --best"},
      {{"optimisation", "pr", "o1", "--title", "T", "--best", "--metric", "Speed"},
       "invalid metric: Speed (use overall, runtime, cpu, or memory)"},
      {{"optimisation", "pr", "o1", "--title", "T", "--solution", "s1", "--metric", "Speed"},
       "invalid metric: Speed (use overall, runtime, cpu, or memory)"},
      {{"validation", "run", "-p", "P", "--runner", "r", "--types", "compile,"},
       "invalid validation type:  (use compile, test, or benchmark)"},
      {{"validation", "results", "-p", "P", "--target", " "}, "at least one target is required (--target)"},
      {{"project", "branch", "P", "--branch", ""}, "--branch is required"},
      {{"project", "commands", "set", "-p", "P"},
       "at least one command must be specified (--compile, --test, or --benchmark)"},
      {{"maintain", "rules", "create", "-p", "P"}, "provide exactly one of --prompt or --markdown-file"},
      {{"maintain", "rules", "update", "r1", "-p", "P"}, "provide at least one of --name or --markdown-file"},
      {{"maintain", "scans", "run", "-p", "P", "--rule",
        "r1,r2,r3,r4,r5,r6,r7,r8,r9,r10,r11,r12,r13,r14,r15,r16,r17,"
        "r18,r19,r20,r21"},
       "too many rules: 21 (max 20)"},
      {{"maintain", "scans", "run", "-p", "P", "--rule", "r1", "--count", "0"}, "invalid --count 0 (must be 1-1000)"},
  };
  // Both variables are present, so the configuration counts as given, but the URL cannot be used.
  // This tells "broken" apart from "absent" in the loop below.
  const testkit::Pairs broken = {{"CORVANE_BASE_URL", "not a url"}, {"CORVANE_API_KEY", "k"}};
  for (const auto& c : cases) {
    // Every case runs twice, with nothing configured and with the broken pairs, and must give the
    // same message both times. The deployment stays off in both runs, as working settings would
    // hide a check that comes too late.
    for (bool configured : {false, true}) {
      auto r = Run(c.args, configured ? broken : testkit::Pairs{}, /*deployment=*/false);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.err, c.err + "\n") << (configured ? "broken configuration" : "no configuration");
      EXPECT_EQ(r.out, "");
    }
  }
  // The checks passed, the missing configuration is what stops the run.
  auto r = Run({"target", "add", "-p", "P", "--files", "a.go"}, {}, /*deployment=*/false);
  EXPECT_EQ(r.err, "not logged in - " + sb_.ConfigFile() +
                       " does not exist; run 'corvane login' to connect to a Corvane deployment\n");
}

TEST_F(Shell, ColourOnlyWhenForcedOrOnATerminal) {
  auto plain = Run({"config", "show"});
  ASSERT_EQ(plain.exit_code, 0) << testkit::Describe(plain);
  EXPECT_EQ(plain.out.find("\x1b["), std::string::npos);
  EXPECT_NE(plain.out.find("  Timeout:             2m0s\n"), std::string::npos) << plain.out;

  auto forced = Run({"config", "show"}, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_NE(forced.out.find(testkit::styles::In(testkit::styles::kSuccess, "Configuration: OK")), std::string::npos)
      << forced.out;
  // When both variables are set, NO_COLOR wins: the output has to equal the plain run byte for
  // byte, not merely lack the success colour.
  auto off = Run({"config", "show"}, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "1"}});
  EXPECT_EQ(off.out, plain.out);

  // Errors follow the same decision as standard output.
  auto err = Run({"bogus"}, {{"CLICOLOR_FORCE", "1"}});
  // The colour sequence has to be the very first thing on standard error, so nothing may be
  // printed ahead of the coloured error.
  EXPECT_EQ(err.err.rfind(testkit::styles::kError, 0), 0u) << err.err;
  err = Run({"bogus"});
  EXPECT_EQ(err.err.find("\x1b["), std::string::npos);
}

TEST_F(Shell, DebugFlagReachesTheServicesWithoutLeakingTheKey) {
  // An empty but complete page, so `key list` succeeds and the exit status checks below hold. As
  // the default reply it also serves the later runs.
  fake_.SetDefault(Reply::Json(200, {{"docs", json::array()},
                                     {"totalDocs", 0},
                                     {"totalPages", 1},
                                     {"hasPrevPage", false},
                                     {"hasNextPage", false},
                                     {"page", 1},
                                     {"pagingCounter", 1}}));
  // The baseline for the debug runs. They are asked to print more than this run did, rather than
  // merely something, so ordinary messages on standard error are not mistaken for a dump.
  auto quiet = RunBinary({"key", "list"});
  ASSERT_EQ(quiet.exit_code, 0) << testkit::Describe(quiet);
  for (auto args : {std::vector<std::string>{"--debug", "key", "list"}, std::vector<std::string>{"key", "list"}}) {
    // The number of words tells the two ways of turning debugging on apart: three words already
    // contain --debug, two words get the variable instead.
    auto r = args.size() == 3 ? RunBinary(args) : RunBinary(args, {{"CORVANE_DEBUG", "true"}});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Debug dumps appear on standard error, never with the key.
    EXPECT_GT(r.err.size(), quiet.err.size()) << r.err;
    // The text searched for has to be the key that DeploymentEnv hands out. If the key changes
    // there, change it in these checks as well, or they would pass without testing anything.
    EXPECT_EQ(r.err.find("test-key-123456"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("test-key-123456"), std::string::npos) << r.out;
  }
  // The fake still answers with the page made for `key list`, so this run is checked only for the
  // key and not for its exit status.
  auto status = RunBinary({"--debug", "status"});
  EXPECT_EQ(status.err.find("test-key-123456"), std::string::npos) << status.err;
}

// Returns the full path so that callers can join it into a shell command. They insert it without
// quotes, so the sandbox path and the name must not contain spaces or shell characters.
std::string WriteScript(const testkit::Sandbox& sb, const std::string& name, const std::string& text) {
  std::string path = sb.Path(name);
  sb.WriteFile(path, text);
  return path;
}

TEST_F(Shell, CompletionScriptsLoadAndComplete) {
  // PowerShell's script is only searched for known text, not loaded. It stands before the skip
  // together with the rejected shell name, so both are checked on Windows too.
  auto ps = Run({"completion", "powershell"});
  ASSERT_EQ(ps.exit_code, 0);
  EXPECT_NE(ps.out.find("Register-ArgumentCompleter -CommandName 'corvane'"), std::string::npos);
  EXPECT_NE(ps.out.find("'corvane config' = @{"), std::string::npos);

  auto bad = Run({"completion", "tcsh"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.err, "unknown command \"tcsh\" for \"corvane completion\"\n");
#ifdef _WIN32
  GTEST_SKIP() << "loading the scripts needs bash, zsh and fish";
#endif

  auto bash = Run({"completion", "bash"});
  ASSERT_EQ(bash.exit_code, 0) << testkit::Describe(bash);
  std::string bash_file = WriteScript(sb_, "corvane.bash", bash.out);
  // Load it, then ask it to complete "corvane con" and "corvane config s".
  std::string probe = "source " + bash_file +
                      " && COMP_WORDS=(corvane con) COMP_CWORD=1 && _corvane && echo \"${COMPREPLY[*]}\""
                      " && COMP_WORDS=(corvane --debug --config x config s) COMP_CWORD=5 && _corvane && "
                      "echo \"${COMPREPLY[*]}\""
                      " && COMP_WORDS=(corvane status --out) COMP_CWORD=2 && _corvane && echo \"${COMPREPLY[*]}\"";
  // In the probe, COMP_CWORD is the zero-based index of the word being completed. In the second
  // call that is 5, the "s" after corvane, --debug, --config, x and config; the function has to
  // step over x as the value of --config to find the config command.
  std::string out_file = sb_.Path("bash.out");
  // The probe is wrapped in single quotes here, so it must not contain any itself. The two options
  // keep the user's startup files out, and standard error goes into the same file so that a shell
  // error shows up in the failure message.
  ASSERT_EQ(std::system(("bash --norc --noprofile -c '" + probe + "' > " + out_file + " 2>&1").c_str()), 0)
      << sb_.ReadFile(out_file).value_or("");
  // One line per call, with the replies joined by spaces: "con" gives two commands, "s" two
  // subcommands of config, and "--out" the one flag that starts that way.
  EXPECT_EQ(sb_.ReadFile(out_file).value_or(""), "config context\nshow set\n--output-format\n");

  auto zsh = Run({"completion", "zsh"});
  ASSERT_EQ(zsh.exit_code, 0);
  std::string zsh_file = WriteScript(sb_, "_corvane", zsh.out);
  std::string zsh_out = sb_.Path("zsh.out");
  // compinit has to run before the script is sourced, because it sets up the completion system the
  // script registers with. -u uses the files it finds without asking and -D writes no dump file.
  // The _comps table then tells which function completes corvane.
  std::string zcmd = "zsh -f -c 'autoload -U compinit; compinit -u -D; source " + zsh_file +
                     " && print -r -- ${_comps[corvane]}' > " + zsh_out + " 2>&1";
  ASSERT_EQ(std::system(zcmd.c_str()), 0) << sb_.ReadFile(zsh_out).value_or("");
  EXPECT_EQ(sb_.ReadFile(zsh_out).value_or(""), "_corvane\n");
  // Drive the function with the completion helpers stubbed to print what
  // they are offered.
  std::string stubs = sb_.Path("zsh-stubs");
  // The stubs replace zsh's helpers after the script is loaded. _describe gets the name of an
  // array as its last argument and prints the entries, each cut at its first colon. CURRENT counts
  // from 1 in zsh, so in the first call 4 is the "s" and not the word after it.
  sb_.WriteFile(stubs,
                "_describe() { local n=${@[-1]}; print -r -- ${${(P)n}%%:*} }\n"
                "_files() { print FILES }\n"
                "words=(corvane --debug config s); CURRENT=4; _corvane\n"
                "words=(corvane --config x); CURRENT=3; _corvane\n"
                "words=(corvane config --o); CURRENT=3; _corvane\n");
  zcmd = "zsh -f -c 'autoload -U compinit; compinit -u -D; source " + zsh_file + "; source " + stubs + "' > " +
         zsh_out + " 2>&1";
  ASSERT_EQ(std::system(zcmd.c_str()), 0) << sb_.ReadFile(zsh_out).value_or("");
  // The stubs print everything they are offered and do not filter by what was typed, so "edit"
  // appears next to show and set although the word begins with "s". The second line shows that the
  // value of --config is completed with files.
  EXPECT_EQ(sb_.ReadFile(zsh_out).value_or(""), "show set edit\nFILES\n--help -h --debug --config --output-format\n");

  auto fish = Run({"completion", "fish"});
  ASSERT_EQ(fish.exit_code, 0);
  std::string fish_file = WriteScript(sb_, "corvane.fish", fish.out);
  std::string fish_out = sb_.Path("fish.out");
  // With -n fish only parses the script and runs nothing, so a syntax error is reported apart from
  // a wrong completion.
  ASSERT_EQ(std::system(("fish -n " + fish_file + " > " + fish_out + " 2>&1").c_str()), 0)
      << sb_.ReadFile(fish_out).value_or("");
  // Home and configuration directory point into the sandbox, so fish neither reads nor changes the
  // files of the user who runs the tests. `complete -C` prints the candidates for a line, each
  // with a tab and its description.
  std::string fcmd = "HOME=" + sb_.Home() + " XDG_CONFIG_HOME=" + sb_.ConfigHome() + " fish --no-config -c 'source " +
                     fish_file + "; complete -C \"corvane con\"; complete -C \"corvane config s\"' > " + fish_out +
                     " 2>&1";
  ASSERT_EQ(std::system(fcmd.c_str()), 0) << sb_.ReadFile(fish_out).value_or("");
  EXPECT_EQ(sb_.ReadFile(fish_out).value_or(""),
            "config\tConfiguration management\ncontext\tManage the durable contexts injected into your agents\n"
            "set\tSet a configuration value\nshow\tShow current configuration\n");
}

// File names are completed after "--flag=" and inside an open quote, as
// zsh and fish complete them for their own commands; each script is driven
// in its real shell: zsh on a pseudo-terminal (zpty) with Tab typed, fish
// through its own "complete -C".
TEST_F(Shell, CompletionOffersFilesAfterAnEqualsSignAndInQuotes) {
#ifdef _WIN32
  GTEST_SKIP() << "driving the scripts needs zsh and fish";
#endif
  // The name "my notes.md" contains a space, so it completes properly only if quoting is handled.
  // "other.txt" does not start with "my" and must not be offered.
  const std::string dir = sb_.Path("files");
  sb_.WriteFile(dir + "/my notes.md", "");
  sb_.WriteFile(dir + "/other.txt", "");
  // The index matters: the expected fish results further down are matched to these lines by
  // position, so add or remove entries in both lists together.
  const std::vector<std::string> typed = {
      "corvane context add --body-file=my",     "corvane --config=my",
      "corvane context add --body-file \"my n", "corvane context update c1 --body-file=\"my n",
      "corvane context add --body-file 'my n",
  };

  auto zsh = Run({"completion", "zsh"});
  ASSERT_EQ(zsh.exit_code, 0);
  const std::string zsh_file = WriteScript(sb_, "_corvane", zsh.out);
  // Types the line and a Tab into an interactive zsh, then waits (10 s at
  // most, a guard) for the completed name to be drawn.
  const std::string driver = WriteScript(sb_, "drive.zsh",
                                         "zmodload zsh/zpty\n"
                                         "zpty -b z 'zsh -f -i'\n"
                                         "zpty -w z 'PS1=\"> \"; autoload -U compinit; compinit -u -D; source " +
                                             zsh_file + "; cd " + dir +
                                             "'\n"
                                             "zpty -w -n z \"$(<$1)\"$'\\t'\n"
                                             "out= chunk=\n"
                                             "for i in {1..100}; do\n"
                                             "  zpty -r -t z chunk && out+=$chunk\n"
                                             "  [[ $out == *otes.md* ]] && break\n"
                                             "  sleep 0.1\n"
                                             "done\n"
                                             "zpty -d z\n"
                                             "[[ $out == *otes.md* ]] && print completed || print nothing\n");
  // The driver reads the typed line from this file, which spares it a round of shell quoting. It
  // sends no newline, so the line is completed but never executed. It looks for "otes.md" because
  // the terminal echoes the input and no typed line goes further than "my n"; only a completion
  // can draw the rest. Its 100 rounds of 0.1 s make up the 10 s limit.
  const std::string line_file = sb_.Path("line");
  const std::string out_file = sb_.Path("shell.out");
  for (const auto& t : typed) {
    SCOPED_TRACE("zsh: " + t);
    sb_.WriteFile(line_file, t);
    std::string cmd = "HOME=" + sb_.Home() + " zsh -f " + driver + " " + line_file + " > " + out_file + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << sb_.ReadFile(out_file).value_or("");
    EXPECT_EQ(sb_.ReadFile(out_file).value_or(""), "completed\n");
  }

  auto fish = Run({"completion", "fish"});
  ASSERT_EQ(fish.exit_code, 0);
  const std::string fish_file = WriteScript(sb_, "corvane.fish", fish.out);
  // fish gives back the whole word it would insert. With "=" the flag belongs to that word, so it
  // is repeated in the result; after a space the value is a word of its own and only the file name
  // comes back.
  const std::vector<std::string> offered = {"--body-file=my notes.md\n", "--config=my notes.md\n", "my notes.md\n",
                                            "--body-file=my notes.md\n", "my notes.md\n"};
  for (size_t i = 0; i < typed.size(); ++i) {
    SCOPED_TRACE("fish: " + typed[i]);
    sb_.WriteFile(line_file, typed[i]);
    // The line is read with cat because several of them hold an unclosed quote, which would break
    // the command if written into it. Changing to the directory first lets the relative names be
    // found.
    std::string cmd = "cd " + dir + " && HOME=" + sb_.Home() + " XDG_CONFIG_HOME=" + sb_.ConfigHome() +
                      " fish --no-config -c 'source " + fish_file + "; complete -C (cat " + line_file + ")' > " +
                      out_file + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << sb_.ReadFile(out_file).value_or("");
    EXPECT_EQ(sb_.ReadFile(out_file).value_or(""), offered[i]);
  }
}

// Inside single quotes for bash: ' becomes '\''.
std::string ShellQuoted(const std::string& s) {
  // An empty string becomes '', which the shell still passes on as an argument. The driver below
  // needs that, as a word that vanished would shift the ones after it.
  std::string out = "'";
  // The quote is closed, an escaped quote is added and the quoting opens again: a'b turns into
  // 'a'\''b'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// bash's completion function called as bash calls it: the line split into
// COMP_WORDS at COMP_WORDBREAKS, which hold "=" unless a user took it out. A
// flag's value after "=" is no command name: the reply is left empty for the
// file names of "-o default", which readline completes after the "=", or,
// where "=" does not break words, holds the files after the flag.
TEST_F(Shell, BashCompletesAFlagsValueAfterAnEqualsSign) {
#ifdef _WIN32
  GTEST_SKIP() << "driving the script needs bash";
#endif
  const std::string dir = sb_.Path("files");
  // "pl" matches only a file, while "co" begins both config.env and the commands config, context
  // and completion. A flag value wrongly taken for a command name would therefore show up in the
  // reply.
  sb_.WriteFile(dir + "/plan.env", "");
  sb_.WriteFile(dir + "/config.env", "");
  // The two sets differ only in "=", so a pair of cases with the same line shows the effect of
  // that one character.
  const std::string breaks = " \t\n\"'><=;|&(:";
  const std::string noEquals = " \t\n\"'><;|&(:";
  struct Case {
    std::string line;
    std::string wordbreaks;
    std::vector<std::string> words;  // as bash splits the line
    std::string want;                // COMPREPLY, joined by spaces
  } cases[] = {
      {"corvane --config=pl", breaks, {"corvane", "--config", "=", "pl"}, ""},
      {"corvane --config=co", breaks, {"corvane", "--config", "=", "co"}, ""},
      {"corvane --config=", breaks, {"corvane", "--config", "="}, ""},
      {"corvane --output-format=js", breaks, {"corvane", "--output-format", "=", "js"}, ""},
      {"corvane context add --body-file=co", breaks, {"corvane", "context", "add", "--body-file", "=", "co"}, ""},
      {"corvane target list -p=co", breaks, {"corvane", "target", "list", "-p", "=", "co"}, ""},
      // The value is no command, even when it is named like one.
      {"corvane --config=status config s", breaks, {"corvane", "--config", "=", "status", "config", "s"}, "show set"},
      {"corvane --config=plan.env co",
       breaks,
       {"corvane", "--config", "=", "plan.env", "co"},
       "config context completion"},
      {"corvane --debug co", breaks, {"corvane", "--debug", "co"}, "config context completion"},
      {"corvane --config=pl", noEquals, {"corvane", "--config=pl"}, "--config=plan.env"},
      {"corvane --config=co", noEquals, {"corvane", "--config=co"}, "--config=config.env"},
      {"corvane --config=x config s", noEquals, {"corvane", "--config=x", "config", "s"}, "show set"},
      {"corvane --debug=co", noEquals, {"corvane", "--debug=co"}, ""},
  };
  auto bash = Run({"completion", "bash"});
  ASSERT_EQ(bash.exit_code, 0) << testkit::Describe(bash);
  // try takes the word breaks, the line and then the words. After the shift only the words are
  // left, so COMP_CWORD is the last of them: for corvane, --config, = and pl it is 3. COMP_POINT
  // puts the cursor at the end of the line. An empty reply still prints an empty line, so the
  // output stays in step with the cases.
  std::string driver = "source " + WriteScript(sb_, "corvane.bash", bash.out) + " && cd " + dir +
                       " || exit 1\n"
                       "try() {\n"
                       "  COMP_WORDBREAKS=$1 COMP_LINE=$2 COMP_POINT=${#2}\n"
                       "  shift 2\n"
                       "  COMP_WORDS=(\"$@\") COMP_CWORD=$(($# - 1)) COMPREPLY=()\n"
                       "  _corvane\n"
                       "  printf '%s\\n' \"${COMPREPLY[*]}\"\n"
                       "}\n"
                       "complete -p corvane\n";
  // The first expected line is what `complete -p` prints. It checks that the function is
  // registered with "-o default", on which the empty replies for file names depend.
  std::string want = "complete -o default -F _corvane corvane\n";
  for (const auto& c : cases) {
    // The call and its expected line are added in the same pass, so the order of output and
    // expectation cannot drift apart.
    driver += "try " + ShellQuoted(c.wordbreaks) + " " + ShellQuoted(c.line);
    for (const auto& w : c.words) driver += " " + ShellQuoted(w);
    driver += "\n";
    want += c.want + "\n";
  }
  const std::string driver_file = WriteScript(sb_, "drive.bash", driver);
  const std::string out_file = sb_.Path("bash.out");
  ASSERT_EQ(std::system(("bash --norc --noprofile " + driver_file + " > " + out_file + " 2>&1").c_str()), 0)
      << sb_.ReadFile(out_file).value_or("");
  EXPECT_EQ(sb_.ReadFile(out_file).value_or(""), want);

  // And in an interactive bash on a pseudo-terminal, with the keys typed:
  // one Tab completes the file name, two list the files. Each wait is a
  // guard (30 s at most) for the screen to show what is expected.
  sb_.WriteFile(dir + "/cold.txt", "");
  // cold.txt is added only now because it also starts with "co": in the scripted cases it would
  // turn the single match config.env into two. Here two matches are wanted, so that Tab has to
  // list them instead of completing one.
  testkit::PtyOptions po;
  po.binary = "/bin/bash";
  // An empty readline configuration, so that personal key bindings or completion settings do not
  // change what Tab does.
  po.env = {{"INPUTRC", "/dev/null"}};
  po.sandbox = &sb_;
  po.workdir = dir;
  auto term = testkit::PtySession::Start({"--norc", "--noprofile", "-i"}, po);
  ASSERT_TRUE(term) << term.error().Text();
  auto& t = **term;
  constexpr auto kGuard = std::chrono::seconds(30);
  // The quotes keep the typed line from showing what the command prints.
  ASSERT_TRUE(t.Send("source " + sb_.Path("corvane.bash") + "; echo READ''Y\r"));
  // Waits until the script is loaded. A Tab typed earlier could be handled before the completion
  // is registered.
  ASSERT_TRUE(t.ExpectOutput("READY", kGuard)) << t.Output();
  ASSERT_TRUE(t.Send("corvane --config=pl\t"));
  // The space at the end is part of the check: readline adds it after a unique match, so it shows
  // that the name was completed in full.
  EXPECT_TRUE(t.ExpectOutput("corvane --config=plan.env ", kGuard)) << t.Output();
  // \x15 is Ctrl-U, which clears the line left by the previous step. The literal is split because
  // "c" is a hexadecimal digit and would otherwise be read as part of the escape.
  ASSERT_TRUE(
      t.Send("\x15"
             "corvane --config=co\t\t"));
  EXPECT_TRUE(t.ExpectOutputRegex(R"(cold\.txt +config\.env)", kGuard)) << t.Output();
  // Searches everything the terminal has shown since it started. "context" begins with "co" too,
  // so it would appear here if command names were offered for the flag's value; no line typed
  // above may contain the word.
  EXPECT_EQ(t.Output().find("context"), std::string::npos) << t.Output();
}

}  // namespace shell_test

namespace shell_test {

// The exit status follows the service's answer; every failure is one line.
TEST(ExitStatus, FollowsTheServiceStatus) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  // The expected mapping: 401 and 403 end with 3, 404 with 4, the 5xx answers with 5, and the
  // other client errors with 1.
  struct Case {
    int status;
    int want;
  } cases[] = {{401, 3}, {403, 3}, {404, 4}, {400, 1}, {409, 1}, {422, 1}, {500, 5}, {503, 5}};
  for (const auto& c : cases) {
    // Replaces the previous reply on each pass. The detail text is looked for in the error below,
    // so the service's own words have to reach the user.
    fake.SetDefault(testkit::Reply::Json(c.status, {{"detail", "nope"}}));
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    auto r = testkit::RunCorvane({"key", "list"}, o);
    EXPECT_EQ(r.exit_code, c.want) << c.status << " " << testkit::Describe(r);
    EXPECT_EQ(Lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find("nope"), std::string::npos) << r.err;
  }
  // No status at all (nothing listens) is a plain failure.
  testkit::RunOptions o;
  // The configuration itself is complete and valid, so the run gets as far as connecting. With no
  // answer there is no status to map, and the result is 1 rather than the 5 used for server
  // errors.
  o.env = {{"CORVANE_BASE_URL", testkit::UnusedLoopbackURL()}, {"CORVANE_API_KEY", "k"}};
  auto r = testkit::RunCorvane({"key", "list"}, o);
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
}

}  // namespace shell_test
