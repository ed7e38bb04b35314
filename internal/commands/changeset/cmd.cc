// The changeset group: its help and its subcommands.
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"

namespace commands::changeset {

// Fills in the group's long help and examples, then passes the same group node to one Add function
// per subcommand, each of which attaches its own flags and handler. No command runs here; this
// only builds the command tree.
void Cmd(Command& group) {
  group.MutableSpec().long_help =
      "Changesets are the staged file changes that optimisation solutions, tasks, plans,\n"
      "chats and maintain fixes produce before they become pull requests.";
  group.MutableSpec().example =
      "  corvane changeset list --project <project-id>\n"
      "  corvane changeset diff <changeset-id> --project <project-id>\n"
      "  corvane changeset diff <changeset-id> --project <project-id> --stat";
  AddListCmd(group);
  AddGetCmd(group);
  AddDiffCmd(group);
  AddPRCmd(group);
  AddPublishCmd(group);
}

}  // namespace commands::changeset
