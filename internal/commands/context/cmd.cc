// The context group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/internal.h"

namespace commands::context {
namespace {

// The three words in this help are the same values that list and update take for --availability.
// The add command instead spells two of them as flags and treats on_demand as the absence of both.
constexpr const char* kContextLong = R"(Manage your stored contexts: durable knowledge about how you work, applied
to every agent you run.

Each context has an availability:

  always_on   Injected into every agent's system prompt. Counts against the
              upfront token budget (check with 'corvane context usage').
  on_demand   Agents see its name and description and read the body when
              they decide they need it.
  disabled    Stored, but not offered to agents.

Contexts are personal: they apply only to the agents you run.)";

constexpr const char* kContextExample = R"(  # A convention every agent should follow
  corvane context add --name "commit style" --body "Use conventional commits." --always-on

  # Reference material agents read when they need it
  corvane context add --name "api guide" --description "How our REST API is laid out" --body-file api.md

  # How much of the upfront budget the always-on contexts take
  corvane context usage)";

}  // namespace

// Completes a group node that the caller has already created: the long help and example are
// written into its spec, then each call below hangs one subcommand on that same node.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kContextLong;
  group.MutableSpec().example = kContextExample;
  // Each Add...Cmd is declared in subcommands.h, so a new subcommand needs a declaration there and
  // a call here.
  AddListCmd(group);
  AddGetCmd(group);
  AddAddCmd(group);
  AddUpdateCmd(group);
  AddDeleteCmd(group);
  AddUsageCmd(group);
}

}  // namespace commands::context
