// profile update: update a provider connection.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Updates a provider connection from the flags given. runUpdate first turns the shared credential
// flags into a credentials object and a certificate, then sends them with the plain fields in one
// request and prints the profile the service returns. AddUpdateCmd adds --name and leaves the
// other flags to addCredentialFlags.
struct UpdateOptions {
  std::string name;
  CredentialOptions cred;
};

core::Status runUpdate(Invocation& inv, const corvane::Services& svc, const UpdateOptions& o) {
  // Flag conflicts, bad JSON and unreadable files are all found before the request, so such a
  // failure leaves the profile as it was.
  auto creds = credentialsJSON(inv, o.cred);
  if (!creds) return core::Fail(creds.error());
  auto pem = sslCertPEM(inv, o.cred);
  if (!pem) return core::Fail(pem.error());
  corvane::UpdateLLMProfileParams p;
  // A string flag that was not given arrives here as an empty string.
  p.Name = o.name;
  p.CredentialsJSON = std::move(*creds);
  p.BaseURL = o.cred.baseURL;
  // Stays unset unless --ssl-verify was typed, so changing only the name does not send a TLS
  // setting.
  p.SSLVerify = sslVerifyFlag(inv, o.cred);
  p.SSLCert = std::move(*pem);
  p.CacheTTL = o.cred.cacheTTL;
  inv.out.Progress("Updating profile...");
  auto updated = svc.LLM().UpdateLLMProfile(inv.ctx, inv.args.at(0), p);
  if (!updated) return core::Fail(updated.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*updated));
  inv.out.PrintSuccess("Profile updated");
  printProfile(inv, *updated);
  return core::Ok();
}

}  // namespace

void AddUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<UpdateOptions>(
      {
          .use = "update <profile-id>",
          .short_help = "Update a provider connection",
          .long_help = "Update a provider connection. Only the flags you pass change; credentials flags replace "
                       "the stored credentials.",
          .example = "  corvane profile update <profile-id> --name production\n"
                     "  corvane profile update <profile-id> --api-key - < new-key.txt\n"
                     "  corvane profile update <profile-id> --ssl-verify=false",
          .args = ExactArgs(1),
      },
      runUpdate);
  cmd.String("--name", &o.name, "New profile name");
  addCredentialFlags(cmd, o.cred);
}

}  // namespace commands::profile
