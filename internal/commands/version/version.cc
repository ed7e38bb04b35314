// version and help: the small nodes of the root package.
#include "build_version.h"
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/root.h"
#include "internal/core/strconv.h"
#include "internal/corvane/services.h"

namespace commands::version {
namespace {

// Provides the version and help commands on top of the Command tree, writing through the
// invocation's own output. The Add functions attach them to the root, and the values shown are
// macros that must be string literals. Help needs no global root, since it finds the top of the
// tree from the command being run.
core::Status runVersion(Invocation& inv) {
  if (inv.JSON()) {
    return inv.out.EmitJSON(
        {{"build_time", CORVANE_BUILD_TIME}, {"git_commit", CORVANE_GIT_COMMIT}, {"version", CORVANE_VERSION}});
  }
  inv.out.WriteLiteral(cliio::Literal::Own(std::string("Corvane CLI ") + CORVANE_VERSION + "\n" + "Build Time: " +
                                           CORVANE_BUILD_TIME + "\n" + "Git Commit: " + CORVANE_GIT_COMMIT + "\n"));
  return core::Ok();
}

core::Status runHelp(Invocation& inv) {
  // Starts at the help command itself and climbs until a node has no parent, then descends by the
  // given words. Without words, the root's help is printed.
  const Command* node = &inv.cmd;
  while (node->Parent() != nullptr) node = node->Parent();
  for (const auto& word : inv.args) {
    const Command* next = node->Find(word);
    if (next == nullptr) {
      std::string topic;
      // Joins all the words, so "help validation foo" is reported as "validation foo".
      for (const auto& w : inv.args) topic += (topic.empty() ? "" : " ") + w;
      return core::Fail("unknown help topic " + core::Quote(topic));
    }
    node = next;
  }
  inv.out.WriteLiteral(cliio::Literal::Own(HelpText(*node)));
  return core::Ok();
}

}  // namespace

// Words after version are refused by NoArgs before the handler runs.
void AddVersionCmd(Command& root, std::string group) {
  root.Add({
      .use = "version",
      .short_help = "Print version information",
      .args = NoArgs(),
      .run = runVersion,
      .group = std::move(group),
  });
}

void AddHelpCmd(Command& root, std::string group) {
  root.Add({
      .use = "help [command]",
      .short_help = "Help about any command",
      .long_help = "Help provides help for any command in the application.\n"
                   "Simply type corvane help [path to command] for full details.",
      // The words are the path of the command to explain.
      .args = ArbitraryArgs(),
      .run = runHelp,
      .group = std::move(group),
  });
}

}  // namespace commands::version
