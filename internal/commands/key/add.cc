#include <fmt/format.h>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/key/subcommands.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::key {
namespace {

std::string flagName, flagProvider = "github", flagToken, flagEmail, flagOrganization;

core::Status runAdd(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  // An unknown provider word would otherwise quietly become a GitHub key.
  if (auto kind = corvane::KeyTypeForProvider(flagProvider); !kind) return core::Fail(kind.error());
  if (flagProvider == "bitbucket" && flagEmail.empty()) {
    return core::Fail("--email is required for Bitbucket tokens");
  }
  if (flagProvider == "azure" && flagOrganization.empty()) {
    return core::Fail("--organization is required for Azure DevOps tokens");
  }

  cliio::Progressf("Registering key...");
  corvane::CreateKeyRequest req{
      .Name = flagName,
      .Provider = flagProvider,
      .Token = flagToken,
      .Email = flagEmail,
      .Organization = flagOrganization,
  };
  auto key = (*svc)->Tamsel->CreateKey(inv.ctx, std::move(req));
  if (!key) return core::Fail(core::Wrap(key.error(), "failed to register key"));

  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*key));
  cliio::PrintSuccess("Key registered successfully!");
  cliio::Println();
  cliio::PrintLabelValue("ID", key->ID);
  cliio::PrintLabelValue("Name", key->Name);
  cliio::PrintLabelValue("Provider", key->Provider);
  if (!key->CreatedAt.empty()) cliio::PrintLabelValueMuted("Created At", key->CreatedAt);
  cliio::Println();
  cliio::PrintMuted(fmt::format("Use this key ID when importing projects: --key-id {}", key->ID));
  return core::Ok();
}

constexpr const char* kAddLong = R"(Register a Git authentication key (a personal access token or API token)
so that the platform can reach your private repositories. The key is stored
securely by the platform and referenced by its ID when importing projects.
The token is sent once and never shown again.

Providers: github (default), gitlab, bitbucket (needs --email), azure (needs
--organization).)";

constexpr const char* kAddExample = R"(  # GitHub
  corvane key add --name my-github --provider github --token <token>

  # GitLab
  corvane key add --name my-gitlab --provider gitlab --token <token>

  # Bitbucket (API token and the account's e-mail address)
  corvane key add --name my-bitbucket --provider bitbucket --email me@example.com --token <token>

  # Azure DevOps
  corvane key add --name my-azure --provider azure --organization my-org --token <token>)";

}  // namespace

void AddAddCmd(CLI::App* group) {
  CLI::App* cmd = NewCommand(group, {
                                        .use = "add",
                                        .short_help = "Register a new Git authentication key",
                                        .long_help = kAddLong,
                                        .example = kAddExample,
                                        .run = runAdd,
                                    });
  cmd->add_option("--name", flagName, "Descriptive name for the key (required)")->required();
  cmd->add_option("--provider", flagProvider, "Git provider (github, gitlab, bitbucket, azure)")->capture_default_str();
  cmd->add_option("--token", flagToken, "Personal Access Token or authentication token (required)")->required();
  cmd->add_option("--email", flagEmail, "Email address (required for Bitbucket)");
  cmd->add_option("--organization", flagOrganization, "Organization name (required for Azure DevOps)");
}

}  // namespace commands::key
