// The profile group's subcommands, each added by its own file, and what
// create and update share: the credential flags, the credentials and the
// certificate read from them, and the profile block.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"
#include "internal/corvane/profiles.h"

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::profile {

void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddCreateCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddProvidersCmd(Command& group);
void AddCatalogCmd(Command& group);

struct CredentialOptions {
  std::string apiKey;
  std::string credentials;
  std::string credentialsFile;
  bool noAuth = false;
  std::string baseURL;
  bool sslVerify = true;
  std::string sslCertFile;
  std::string cacheTTL;
};
void addCredentialFlags(Command& cmd, CredentialOptions& o);

// The credentials object the flags give, "" for none. At most one of the
// credential flags may be given; "-" as the value of --api-key, --credentials
// or --credentials-file reads the secret from standard input.
core::Result<std::string> credentialsJSON(Invocation& inv, const CredentialOptions& o);
// The PEM text of --ssl-cert-file, "" without the flag.
core::Result<std::string> sslCertPEM(const Invocation& inv, const CredentialOptions& o);
// The TLS setting only when --ssl-verify was given.
std::optional<bool> sslVerifyFlag(const Invocation& inv, const CredentialOptions& o);

// The profile as text output shows it: a base URL with its password masked,
// as in the debug dumps (the request sends it as typed).
void printProfile(const Invocation& inv, const corvane::LLMProfile& p);

}  // namespace commands::profile
