// The runner group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/runner/subcommands.h"

namespace commands::runner {
namespace {

// The COMMANDS list is typed by hand, so a subcommand added in Cmd needs its own line here too.
constexpr const char* kRunnerLong = R"(Runners (workers) execute your jobs: they run the compile, test and
benchmark commands of validation, optimisation and discovery runs. Pass a
runner's NAME to the --runner flag of those commands; where runners of
several owners share a name, pass OWNER/NAME with the OWNER column's id.

COMMANDS
  list     List available runners and their status)";

}  // namespace

// Changes the group it is handed in place; AddListCmd then registers list under it, with that
// subcommand's own help and handler.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kRunnerLong;
  group.MutableSpec().example = "  corvane runner list\n  corvane --output-format json runner list";
  AddListCmd(group);
}

}  // namespace commands::runner
