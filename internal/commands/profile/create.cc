// profile create: connect an LLM provider.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Connects a model provider by creating a profile from the flags. Credentials and certificate are
// worked out locally first, so a mistake in either ends the command before any request is sent.
// The service's answer, not the input, is what gets printed. Shared helpers handle the credential
// options, which is why they sit in a nested struct of their own.
struct CreateOptions {
  std::string name;
  std::string provider;
  CredentialOptions cred;
};

core::Status runCreate(Invocation& inv, const corvane::Services& svc, const CreateOptions& o) {
  auto creds = credentialsJSON(inv, o.cred);
  if (!creds) return core::Fail(creds.error());
  // An empty result is not an error from the helper; it means no credentials were given. An
  // unauthenticated endpoint therefore still has to be stated with --no-auth.
  if (creds->empty()) {
    return core::Fail("credentials required: pass --api-key, --no-auth, --credentials, or --credentials-file");
  }
  auto pem = sslCertPEM(inv, o.cred);
  if (!pem) return core::Fail(pem.error());
  corvane::CreateLLMProfileParams p;
  p.Name = o.name;
  p.Provider = o.provider;
  // The credentials and the certificate are moved into the request, so `creds` and `pem` must not
  // be read after this point.
  p.CredentialsJSON = std::move(*creds);
  p.BaseURL = o.cred.baseURL;
  p.SSLVerify = sslVerifyFlag(inv, o.cred);
  p.SSLCert = std::move(*pem);
  p.CacheTTL = o.cred.cacheTTL;
  inv.out.Progress("Creating profile...");
  auto created = svc.LLM().CreateLLMProfile(inv.ctx, p);
  if (!created) return core::Fail(created.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*created));
  inv.out.PrintSuccess("Profile created");
  printProfile(inv, *created);
  inv.out.Println();
  // The hint uses the new ID from the response because the catalog command takes a profile ID, not
  // a name.
  inv.out.PrintMuted("Browse its catalog: corvane profile catalog " + created->ID);
  return core::Ok();
}

// The JSON samples need no escaping in this raw string, as long as no closing parenthesis is
// directly followed by a quote.
constexpr const char* kCreateLong = R"(Connect an LLM provider: create a profile with its credentials.

Credentials, one of:
  --api-key            providers that take a single API key
  --no-auth            unauthenticated endpoints such as a local model server
  --credentials        a raw credentials JSON object, for the other schemes
  --credentials-file   the same object read from a file

"-" as the value of --api-key, --credentials or --credentials-file reads the
secret from standard input, so it need not stand on the command line.

See 'corvane profile providers' for the credential types of each provider.
The JSON object names its type under "type", beside that type's keys:
  {"type": "aws_iam", "access_key": "...", "secret_key": "...", "region": "..."}
  {"type": "gcp", "project_id": "...", "location": "...", "service_account_json": "..."}
Other types: api_key (api_key), aws_api_key (api_key, region), azure_api_key
(api_key, api_version), none.)";

constexpr const char* kCreateExample = R"(  # A provider with an API key
  corvane profile create --name openai --provider openai --api-key sk-...

  # AWS Bedrock with IAM credentials from a file
  corvane profile create --name bedrock --provider bedrock --credentials-file aws.json

  # A local server without authentication
  corvane profile create --name local --provider ollama --no-auth --base-url http://localhost:11434)";

}  // namespace

// Only name and provider are marked required. No single credential flag can be, since any one of
// several will do, so runCreate makes that check after parsing. The credential flags write into
// `o.cred`, which must outlive this function like the other bound fields.
void AddCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<CreateOptions>(
      {
          .use = "create",
          .short_help = "Connect an LLM provider",
          .long_help = kCreateLong,
          .example = kCreateExample,
          .args = NoArgs(),
      },
      runCreate);
  cmd.String("--name", &o.name, "Profile name (required)").Required();
  cmd.String("--provider", &o.provider, "Provider id, see 'corvane profile providers' (required)").Required();
  addCredentialFlags(cmd, o.cred);
}

}  // namespace commands::profile
