// The root command: the tree with its help groups, and the pre-run every command goes through.
#include "internal/commands/root.h"

#include <algorithm>

#include "build_version.h"
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/groups.h"
#include "internal/commands/internal.h"
#include "internal/core/strconv.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/services.h"
#include "internal/corvane/wait.h"
#include "internal/platform/platform.h"

namespace commands {
namespace {

constexpr const char* kStart = "Getting Started:";

const char* const kRootLong = R"(Corvane CLI is a command-line interface for the Corvane AI code optimization platform.

It enables automated code analysis, optimization, and validation through AI agents,
helping developers improve code quality, performance, and security.

TYPICAL WORKFLOW
================

1. CONNECT: Log in to your Corvane deployment
   corvane login                               # Prompts for URL and API key
   corvane status                              # Verify connectivity

2. IMPORT PROJECT: Add your codebase
   corvane key add --name "gh" --provider github --token <PAT>
   corvane project import --git-url <repo-url> --key-id <key-id>

3. ADD TARGETS: Select code to optimize (functions, methods, classes)
   corvane target add --project <name-or-id> --files src/main.go
   corvane target add --project <name-or-id> --prompt "find bottlenecks"
   corvane target list --project <name-or-id>

4. GENERATE VERSIONS: Create optimized code alternatives
   corvane target generate --project <id> --target <target-id> --method llm
   corvane target generate --project <id> --target <target-id> --method agent
   corvane target generate --project <id> --target <target-id> --method ga --runner <runner>
   corvane target diff <version-id>            # Inspect a generated version

5. VALIDATE: Test generated versions compile and pass tests
   corvane validation run --project <id> --runner <runner> --types compile,test --wait

6. SCORE & COMPARE: Evaluate quality of generated versions
   corvane target score --project <id>
   corvane target compare --project <id>

7. OPTIMIZE: Find best combination of versions
   corvane optimisation create --project <id> --all-enabled --runner <runner> --wait
   corvane optimisation best <opt-id>
   corvane optimisation solutions list <opt-id>

8. CREATE PR: Ship optimized code
   corvane optimisation pr <opt-id> --best --title "Performance improvements"

GLOBAL FLAGS
============
  --debug           Enable verbose debug output
  --config          Path to config file (default: ./.env if it holds a
                    corvane setting, else ~/.config/corvane/.env); it
                    must exist, except for login, config set and config
                    edit, which create it, and logout, which has nothing
                    to remove from it then.
                    When it sets a deployment URL or the API key, the
                    deployment and key come from it alone; other settings
                    of the default file still apply. A URL from the
                    environment that moves the deployment needs
                    CORVANE_API_KEY from there too.
  --output-format   Output format: text (default) or json. In json mode
                    stdout carries exactly one JSON document per command;
                    progress and errors go to stderr.

EXIT CODES
==========
  0  success                    4  not found (HTTP 404)
  1  generic error              5  server error (HTTP 5xx)
  3  auth (HTTP 401/3)          6  timed out waiting (--wait)
  login's key check ends with 1 when it fails, a rejected key (401/403) too.
  6 also ends the pr commands when the branch they pushed does not appear on
  the git provider in time (see their help).

ENVIRONMENT VARIABLES
=====================
  CORVANE_BASE_URL    Deployment base URL; all service endpoints derive
                      from it (set by 'corvane login')
  CORVANE_API_KEY     API key for authentication (set by 'corvane login')
  CORVANE_TIMEOUT     Request timeout (default: 120s)
  CORVANE_DEBUG       Enable debug mode

See 'corvane <command> --help' for more information on a specific command.)";

core::Status PreRun(Invocation& inv) {
  std::vector<std::string> notes;
  auto loaded = config::LoadForRun(inv.global.config_file, inv.env, &notes);
  if (!loaded) inv.config = {std::nullopt, loaded.error()};
  std::string format = inv.global.output_format;
  if (format.empty() && loaded) format = loaded->OutputFormat;
  if (format == "json") {
    inv.out.SetJSONOutput(true);
  } else if (!format.empty() && format != "text") {
    return core::Fail("unsupported output format " + core::Quote(format) + " (supported: text, json)");
  }
  for (const auto& note : notes) inv.out.PrintWarningOnStderr(note);
  if (loaded) {
    config::Config cfg = *loaded;
    if (inv.global.debug) cfg.Debug = true;
    // What the run itself holds is shown by no output, JSON included.
    inv.out.RunSecret(cfg.APIKey);
    inv.out.RunURLSecret(cfg.BaseURL);
    for (const auto& s : config::Services()) inv.out.RunURLSecret(cfg.*s.url);
    inv.config = {cfg, std::nullopt};
  }
  return core::Ok();
}

std::optional<std::string> Lookup(const config::Environment& env, const char* name) {
  auto it = env.vars.find(name);
  if (it == env.vars.end()) return std::nullopt;
  return it->second;
}

ParseSettings Settings() { return {.version_text = std::string("Corvane CLI ") + CORVANE_VERSION + "\n"}; }

// The group a command line needs built: the one its first word names, or
// the one after "help"; every group for "completion", whose scripts list the
// whole tree. Flags before it are the root's or global ones, so a word that
// follows a global flag taking a value is that value.
GroupFill FillFor(const std::vector<std::string>& args) {
  GlobalFlags none;
  std::vector<std::string> valued;
  for (const auto& d : GlobalFlagDecls(&none))
    if (d.kind != FlagDecl::Kind::Bool) valued.push_back(d.names);
  std::vector<std::string_view> words;
  for (size_t i = 0; i < args.size() && words.size() < 2; ++i) {
    const std::string& a = args[i];
    if (a == "--") break;  // what follows is arguments
    if (a.size() > 1 && a[0] == '-') {
      if (std::find(valued.begin(), valued.end(), a) != valued.end()) ++i;
      continue;
    }
    words.push_back(a);
  }
  if (words.empty()) return {};
  if (words[0] == "completion") return {.all = true};
  if (words[0] == "help") return {.word = words.size() > 1 ? words[1] : std::string_view()};
  return {.word = words[0]};
}

// The long help naming this system's default configuration file.
std::string RootLongHelp() {
  std::string text = kRootLong;
  const std::string_view linux_path = "~/.config/corvane/.env";
  if (auto at = text.find(linux_path); at != std::string::npos)
    text.replace(at, linux_path.size(), platform::DefaultConfigFileDisplay());
  return text;
}

std::unique_ptr<Command> BuildTree(GroupFill fill) {
  auto root = std::make_unique<Command>(CommandSpec{
      .use = "corvane",
      .short_help = "Corvane CLI - AI-Powered Code Optimization Platform",
      .long_help = RootLongHelp(),
      .args = NoArgs(),
      .run = [](Invocation& inv) -> core::Status {
        inv.out.WriteLiteral(cliio::Literal::Own(HelpText(inv.cmd)));
        return core::Ok();
      },
  });
  Command& r = *root;
  auth::AddLoginCmd(r, kStart);
  auth::AddLogoutCmd(r, kStart);
  auth::AddStatusCmd(r, kStart);
  configcmd::AddConfigCmd(r, kStart);
  dashboard::AddTUICmd(r, kStart);
  AddGroups(r, fill);
  version::AddVersionCmd(r, kResourcesSection);
  version::AddHelpCmd(r, kResourcesSection);
  AddCompletionCmd(r, kResourcesSection);
  return root;
}

}  // namespace

std::unique_ptr<Command> BuildRoot() { return BuildTree({.all = true}); }

std::unique_ptr<Command> BuildRoot(const std::vector<std::string>& args) { return BuildTree(FillFor(args)); }

int Main(const core::Context& ctx, const Process& p, const std::vector<std::string>& args) {
  // Every write and read of the run goes through it, so the error line below
  // knows whether the terminal's line was left open.
  cliio::LineTracking io(p.io);
  cliio::Printer out(
      io, cliio::DecideColor({.stdout_is_terminal = io.OutIsTerminal(),
                              .no_color = Lookup(p.env, "NO_COLOR"),
                              .clicolor = Lookup(p.env, "CLICOLOR"),
                              .clicolor_force = Lookup(p.env, "CLICOLOR_FORCE"),
                              .term = Lookup(p.env, "TERM"),
                              .console_styles = io.OutIsTerminal() ? platform::ConsoleShowsStyles(1) : std::nullopt}));
  auto root = BuildRoot(args);
  RunEnv run{.io = io, .out = out, .env = p.env, .pace = p.pace, .branch_suffix = p.branch_suffix};
  auto st = Execute(*root, Settings(), ctx, run, args, PreRun);
  // What standard output still holds goes out before the run is judged.
  (void)io.Flush();
  // Output that could not be written is the failure the user needs to hear
  // of, named once in place of the run's own error (often just the
  // cancellation the failed write set off), and the status is its own: one
  // the run's error would give (a wait's time-out) would tell of a failure
  // never said.
  if (auto failed = io.OutFailure(); failed && !failed->Is(platform::ErrInterrupted())) {
    out.PrintError(failed->Text());
    return 1;
  } else if (failed) {
    // A signal stopped a write that nobody took: the output is cut, and the
    // run ends with its cancellation, as a run interrupted elsewhere does,
    // whatever the cut write made of it.
    st = core::Fail(ctx.Err().value_or(failed.value()));
  }
  if (st) return 0;
  out.PrintErrorLine(corvane::HumanizeError(st.error()));
  return ExitCode(st.error());
}
int ExitCode(const core::Error& err) {
  if (err.Is(corvane::ErrWaitTimeout())) return 6;
  int code = corvane::APIStatusCode(err);
  if (code == 401 || code == 403) return 3;
  if (code == 404) return 4;
  if (code < 500) return 1;
  return 5;
}

std::string MaskKey(const std::string& key) {
  // What is shown tells keys apart without giving most of a short one away.
  if (key.size() >= 16) return key.substr(0, 2) + "****" + key.substr(key.size() - 2);
  return "****";
}

}  // namespace commands
