// The key group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/key/subcommands.h"

namespace commands::key {
namespace {

// Fills in the key group: its long help, its examples and its three subcommands. The table in
// groups.cc points at Cmd, and AddGroups calls it when the command line names this group or every
// group is wanted; otherwise the node keeps just its name and short help. The help text is laid
// out by hand, so its columns and ruled headings must be kept aligned when edited.
constexpr const char* kKeyLong = R"(Git authentication keys (personal access tokens) let the platform reach
your private repositories. They are referenced by ID when importing projects
or creating pull requests.

WHY KEYS ARE NEEDED
───────────────────
  • Clone private repositories
  • Read code for analysis and optimisation
  • Create branches
  • Open pull requests

KEY TYPES BY PROVIDER
─────────────────────
  GitHub        Personal access token or fine-grained token, scope: repo
                https://github.com/settings/tokens
  GitLab        Personal access token, scopes: api, read_repository,
                write_repository
                https://gitlab.com/-/user_settings/personal_access_tokens
  Bitbucket     API token (--email also required), repository read/write
                https://id.atlassian.com/manage-profile/security/api-tokens
  Azure DevOps  Personal access token, Code: read/write
                https://dev.azure.com/<organization>/_usersSettings/tokens

COMMANDS
────────
  list     List all registered keys
  add      Register a new key
  delete   Remove a registered key (does not revoke the token)

SECURITY
────────
  Keys are encrypted at rest and never displayed after registration. Use
  minimal scopes, rotate tokens regularly and delete keys you no longer need.

USING KEYS
──────────
  Find the key ID with "corvane key list", then pass it to
  'corvane project import' with --key-id.

RELATED COMMANDS
────────────────
  corvane project import   Import a repository with a key
  corvane project list     List imported projects)";

// Each line must stay a command the subcommands accept: the Bitbucket one carries --email because
// key add refuses that provider without it.
constexpr const char* kKeyExample = R"(  corvane key list
  corvane key add --name my-github --provider github --token <token>
  corvane key add --name my-bitbucket --provider bitbucket --email me@example.com --token <token>
  corvane key delete <key-id>
  corvane project import --git-url https://github.com/acme/shop.git --key-id <key-id>)";

}  // namespace

void Cmd(Command& group) {
  // The node already exists with its name, short help and help section from the table, so only the
  // missing fields are set and the rest of the spec is left alone.
  group.MutableSpec().long_help = kKeyLong;
  group.MutableSpec().example = kKeyExample;
  AddListCmd(group);
  AddAddCmd(group);
  AddDeleteCmd(group);
}

}  // namespace commands::key
