// key add: register a new Git authentication key.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/key/subcommands.h"
#include "internal/commands/shared/secret.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/services.h"

namespace commands::key {
namespace {

// Registers a Git key with the platform from the command line's flags. The fields here are the
// flags' targets: AddAddCmd binds each one, and runAdd receives the filled struct once the command
// line is parsed. It checks the provider and its extra field first, then settles the token, and
// only then sends the request, so a bad combination fails before standard input is read or the
// service is called.
struct AddOptions {
  std::string name;
  std::string provider = "github";
  std::string token;
  std::string email;
  std::string organization;
};

core::Status runAdd(Invocation& inv, const corvane::Services& svc, const AddOptions& o) {
  // An unknown provider word would otherwise quietly become a GitHub key.
  if (auto kind = corvane::KeyTypeForProvider(o.provider); !kind) return core::Fail(kind.error());
  // Bitbucket and Azure each need one field the other providers do not, so the flag parser cannot
  // simply mark it required. For example, "--provider azure" without --organization passes the
  // provider check above and stops at the second of these tests.
  if (o.provider == "bitbucket" && o.email.empty()) {
    return core::Fail("--email is required for Bitbucket tokens");
  }
  if (o.provider == "azure" && o.organization.empty()) {
    return core::Fail("--organization is required for Azure DevOps tokens");
  }
  // The options are const, so the token is copied into a local that standard input can replace and
  // the request can take over.
  std::string token = o.token;
  if (token == "-") {
    // The token from standard input keeps it out of process listings and
    // shell history.
    auto line = shared::ReadSecretLine(inv, "Token");
    if (!line) return core::Fail(core::Wrap(line.error(), "cannot read the token from standard input"));
    token = *line;
    // A blank first line reads without an error, so emptiness needs its own test; otherwise an
    // empty token would go to the service.
    if (token.empty()) return core::Fail("no token on standard input");
  }

  inv.out.Progress("Registering key...");
  corvane::CreateKeyRequest req{
      .Name = o.name,
      .Provider = o.provider,
      .Token = std::move(token),
      .Email = o.email,
      .Organization = o.organization,
  };
  // The request is moved in, and the token was moved into it, so neither may be used after this
  // call; the output below draws on the returned key.
  auto key = svc.Keys().CreateKey(inv.ctx, std::move(req));
  if (!key) return core::Fail(core::Wrap(key.error(), "failed to register key"));

  // JSON mode ends here, so standard output gets the one document without the text meant for
  // people.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*key));
  inv.out.PrintSuccess("Key registered successfully!");
  inv.out.Println();
  inv.out.PrintLabelValue("ID", key->ID);
  inv.out.PrintLabelValue("Name", key->Name);
  inv.out.PrintLabelValue("Provider", key->Provider);
  if (!key->CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created At", key->CreatedAt);
  inv.out.Println();
  inv.out.PrintMuted("Use this key ID when importing projects: --key-id " + key->ID);
  return core::Ok();
}

// The provider notes repeat the checks in runAdd and have to change with them. In a raw string, a
// closing parenthesis directly followed by a double quote would end the text.
constexpr const char* kAddLong = R"(Register a Git authentication key (a personal access token or API token)
so that the platform can reach your private repositories. The key is stored
securely by the platform and referenced by its ID when importing projects.
The token is sent once and never shown again.

Providers: github (default), gitlab, bitbucket (needs --email), azure (needs
--organization).

The token may come from standard input: with "--token -" one line is read,
which keeps it out of process listings and shell history.)";

constexpr const char* kAddExample = R"(  # GitHub
  corvane key add --name my-github --provider github --token <token>

  # GitLab
  corvane key add --name my-gitlab --provider gitlab --token <token>

  # Bitbucket (API token and the account's e-mail address)
  corvane key add --name my-bitbucket --provider bitbucket --email me@example.com --token <token>

  # Azure DevOps
  corvane key add --name my-azure --provider azure --organization my-org --token <token>

  # The token from standard input
  corvane key add --name my-github --token - < token.txt)";

}  // namespace

void AddAddCmd(Command& group) {
  auto [cmd, o] = group.Add<AddOptions>(
      {
          .use = "add",
          .short_help = "Register a new Git authentication key",
          .long_help = kAddLong,
          .example = kAddExample,
      },
      runAdd);
  cmd.String("--name", &o.name, "Descriptive name for the key (required)").Required();
  // The default shown is taken from the struct's initialiser, so "github" is written in one place.
  cmd.String("--provider", &o.provider, "Git provider (github, gitlab, bitbucket, azure)").Default(o.provider);
  cmd.String("--token", &o.token,
             "Personal Access Token or authentication token (required); \"-\" reads one line of standard input")
      .Required();
  cmd.String("--email", &o.email, "Email address (required for Bitbucket)");
  cmd.String("--organization", &o.organization, "Organization name (required for Azure DevOps)");
}

}  // namespace commands::key
