// The project group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/project/subcommands.h"

namespace commands::project {
namespace {

// Sets up the project command group: its help texts and its nine subcommands. The texts are
// constants that Cmd copies into the group's existing spec before it calls one Add function for
// each subcommand. The COMMANDS section below is written by hand in the order of those calls, so
// adding, renaming or removing a subcommand means changing both places.
constexpr const char* kProjectLong = R"(Projects are git repositories imported into the platform for analysis and
optimisation. A repository must be imported as a project before targets or
optimisations can be created for it.

PREREQUISITES
  Register a git key first with 'corvane key add' and find its ID with
  "corvane key list".

COMMANDS
  list       List code projects
  import     Import a new project from a git repository
  branch     Switch the branch (and optionally commit) a project tracks
  pull       Pull the latest changes from the upstream remote
  compare    Show how far the tracked commit lags upstream
  sync       Enable auto-sync (mirrors the repository to Gitea)
  commands   View and set the build commands
  runner     View and set the default runner
  delete     Delete a project

PROJECT LIFECYCLE
  1. Register a git key              corvane key add
  2. Import the repository           corvane project import
  3. Auto-sync mirrors the repository to the internal Gitea server, which
     task and pull request work needs
  4. Add targets                     corvane target add
  5. Generate versions               corvane target generate
  6. Create pull requests            corvane target pr

SUPPORTED GIT PROVIDERS
  GitHub (github), GitLab (gitlab), Bitbucket (bitbucket), Azure DevOps (azure)

RELATED COMMANDS
  corvane key list       Find key IDs for import
  corvane target list    List a project's targets
  corvane task list      List a project's tasks)";

// The raw string opens with two spaces on the first line so that it lines up with the rest. Double
// quotes need no escape inside it, but a closing parenthesis directly followed by a quote would
// end it early.
constexpr const char* kProjectExample = R"(  corvane project list
  corvane project import --git-url https://github.com/acme/shop.git --key-id <key-id>
  corvane project branch shop --branch release
  corvane project pull shop
  corvane project compare shop
  corvane project sync shop
  corvane project commands set -p shop --compile "make" --test "make test"
  corvane project runner set -p shop --runner gpu-pool
  corvane project delete shop)";

}  // namespace

void Cmd(Command& group) {
  // The group already exists when it is passed in, so only these two fields of its spec are set
  // here and the others stay as the caller left them.
  group.MutableSpec().long_help = kProjectLong;
  group.MutableSpec().example = kProjectExample;
  AddListCmd(group);
  AddImportCmd(group);
  AddBranchCmd(group);
  AddPullCmd(group);
  AddCompareCmd(group);
  AddSyncCmd(group);
  AddCommandsCmd(group);
  AddRunnerCmd(group);
  AddDeleteCmd(group);
}

}  // namespace commands::project
