// version, tui and help: the small nodes of the root package.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/core/strconv.h"
#include "internal/corvane/services.h"

#ifndef CORVANE_BUILD_TIME
// Provides the version, tui and help commands and the constants that describe the build. Each Add
// function creates a node under the root it is given and returns it, with one of the run functions
// as its handler. The version and help handlers write their text straight to standard output
// through cliio, while the dashboard handler only returns errors. The two macros let the build
// pass in its time and commit, and fall back to "unknown" when it does not.
#define CORVANE_BUILD_TIME "unknown"
#endif
#ifndef CORVANE_GIT_COMMIT
// A value set by the build must be a quoted string literal, since it initialises a const char*
// below.
#define CORVANE_GIT_COMMIT "unknown"
#endif

namespace commands {

const char* const Version = "1.0.11";
const char* const BuildTime = CORVANE_BUILD_TIME;
const char* const GitCommit = CORVANE_GIT_COMMIT;

namespace {

core::Status runVersion(Invocation&) {
  // The output mode is read from cliio, not from the invocation, which is why the parameter has no
  // name.
  if (cliio::JSONOutput()) {
    // A std::map orders its keys, so they are handed over as build_time, git_commit, version,
    // whatever the order written here.
    std::map<std::string, std::string> doc = {{"version", Version}, {"build_time", BuildTime}, {"git_commit", GitCommit}};
    return cliio::EmitJSON(cliio::Json(doc));
  }
  // Starting with a std::string makes each + a string concatenation; two plain char pointers
  // cannot be added.
  cliio::WriteStdout(std::string("Corvane CLI ") + Version + "\n" + "Build Time: " + BuildTime + "\n" +
                     "Git Commit: " + GitCommit + "\n");
  return core::Ok();
}

core::Status runDashboard(Invocation& inv) {
  // An error in setting up the services is reported ahead of the message below.
  auto services = corvane::ServicesFrom(inv.ctx);
  if (!services) return core::Fail(services.error());
  // The full-screen dashboard is not part of this build; say so rather than
  // pretend to start it.
  return core::Fail("the terminal dashboard is not available in this build yet");
}

// Walks down from the root one word at a time: "help validation run" goes to validation, then to
// its child run, and prints that node's help. With no words the loop does not run and the root's
// own help appears.
core::Status runHelp(Invocation& inv) {
  CLI::App* node = RootCmd();
  for (const auto& word : inv.args) {
    CLI::App* next = FindChild(node, word);
    if (next == nullptr) {
      std::string topic;
      // The message quotes the whole path, not just the word that failed: "help validation foo"
      // reports "validation foo".
      for (const auto& w : inv.args) topic += (topic.empty() ? "" : " ") + w;
      return core::Fail("unknown help topic " + core::Quote(topic));
    }
    node = next;
  }
  cliio::WriteStdout(HelpText(node));
  return core::Ok();
}

}  // namespace

// Extra words are accepted and ignored, as runVersion does not look at its arguments.
CLI::App* AddVersionCmd(CLI::App* root, std::string group) {
  return NewCommand(root, {
                              .use = "version",
                              .short_help = "Print version information",
                              .args = ArbitraryArgs(),
                              .run = runVersion,
                              .group = std::move(group),
                          });
}

CLI::App* AddTUICmd(CLI::App* root, std::string group) {
  return NewCommand(root, {
                              .use = "tui",
                              .short_help = "Launch the interactive terminal dashboard",
                              .long_help = "Launch the interactive terminal dashboard.\n\n"
                                           "The dashboard provides a two-panel view:\n"
                                           "  - Left panel: List of code projects\n"
                                           "  - Right panel: Project details and metadata\n\n"
                                           "Navigation:\n"
                                           "  - \xe2\x86\x91/\xe2\x86\x93 or j/k: Navigate project list\n"
                                           "  - Tab: Switch between panels\n"
                                           "  - r: Refresh project list\n"
                                           "  - q or Ctrl+C: Quit",
                              .example = "  # Launch the dashboard\n  corvane tui",
                              .args = NoArgs(),
                              .run = runDashboard,
                              .group = std::move(group),
                          });
}

// Takes any number of words because they form a path of unknown depth; runHelp is what rejects a
// wrong one.
CLI::App* AddHelpCmd(CLI::App* root, std::string group) {
  return NewCommand(root, {
                              .use = "help [command]",
                              .short_help = "Help about any command",
                              .long_help = "Help provides help for any command in the application.\n"
                                           "Simply type corvane help [path to command] for full details.",
                              .args = ArbitraryArgs(),
                              .run = runHelp,
                              .group = std::move(group),
                          });
}

}  // namespace commands
