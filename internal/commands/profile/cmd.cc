// The profile group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/profile/subcommands.h"

namespace commands::profile {
namespace {

// Gives the profile group its long help and examples and attaches its seven subcommands to the
// group's node. The texts are maintained by hand, so they must be kept in step with the flags
// registered by the subcommands.
constexpr const char* kProfileLong = R"(Manage the platform's LLM provider connections (profiles).

A profile is one connection to a model provider - Anthropic, OpenAI, Azure,
Bedrock, Vertex, a local Ollama server - with its credentials, endpoint and
connection settings. The model entries under a profile are managed with
'corvane model' (add, update, delete, validate).

Credentials are sent only to the platform; no command prints or stores them.)";

constexpr const char* kProfileExample = R"(  # Which providers exist and which credentials they take
  corvane profile providers

  # Connect a provider with an API key (read from standard input)
  corvane profile create --name openai --provider openai --api-key - < key.txt

  # Browse its catalogue and register a model
  corvane profile catalog <profile-id>
  corvane model add --profile <profile-id> --from-catalog gpt-4o)";

}  // namespace

// Expects a node that already exists. Help and example are separate fields of its spec, and the
// Add calls then place every subcommand directly beneath that node.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kProfileLong;
  group.MutableSpec().example = kProfileExample;
  AddListCmd(group);
  AddGetCmd(group);
  AddCreateCmd(group);
  AddUpdateCmd(group);
  AddDeleteCmd(group);
  AddProvidersCmd(group);
  AddCatalogCmd(group);
}

}  // namespace commands::profile
