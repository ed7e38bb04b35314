// A provider connection's credentials, taken from flags, a file or standard input.
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/shared/secret.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/profiles.h"
#include "internal/platform/platform.h"

namespace commands::profile {
namespace {

// Everything on standard input up to its end, lines joined by "\n".
core::Result<std::string> readStdin(Invocation& inv, const char* what) {
  std::string all;
  // Tracks the first line by flag and not by whether `all` is empty, so that a blank first line
  // keeps its line break: the lines "" and "x" give "\nx".
  bool first = true;
  for (;;) {
    auto line = inv.io.ReadLine(inv.ctx);
    // A read that yields no line ends the loop. A cancelled context is told apart first, so that
    // input cut short by an interrupt is not taken for the complete text.
    if (!line) {
      if (inv.ctx.Err()) return core::Fail(*inv.ctx.Err());
      break;
    }
    // The separator goes before each line but the first, so "a" and "b" give "a\nb" with no line
    // break at the end.
    if (!first) all += "\n";
    all += *line;
    first = false;
  }
  // A single blank line also leaves `all` empty and is refused like no input at all.
  if (all.empty()) return core::Fail(shared::Sprintf("no %s on standard input", what));
  return all;
}

// `text` (valid JSON) as the credentials it is, each of its secrets
// (corvane::CredentialSecrets) one of the run's first, so that a reply which
// echoes one (a 422 quoting the object) shows none.
std::string registered(const Invocation& inv, std::string text) {
  for (const auto& s : corvane::CredentialSecrets(text)) {
    core::RegisterSecret(s);
    inv.out.RunSecret(s);
  }
  return text;
}

}  // namespace

// Binds the flags to the fields of `o` by address, so `o` must stay in place until the command
// line has been parsed. That the credential flags exclude each other is not set up here;
// credentialsJSON checks it.
void addCredentialFlags(Command& cmd, CredentialOptions& o) {
  cmd.String("--api-key", &o.apiKey,
             "Provider API key (api_key credential type); \"-\" reads one line of standard input");
  cmd.String("--credentials", &o.credentials, "Raw credentials JSON object; \"-\" reads it from standard input");
  cmd.String("--credentials-file", &o.credentialsFile, "Path to a credentials JSON file");
  cmd.Bool("--no-auth", &o.noAuth, "No credentials (local/unauthenticated endpoints)");
  cmd.String("--base-url", &o.baseURL, "Provider base URL (required by some providers)");
  // The default agrees with the field's initial value, so the value alone does not show whether
  // the flag was typed; sslVerifyFlag asks for that separately.
  cmd.Bool("--ssl-verify", &o.sslVerify, "Verify the provider's TLS certificate").Default("true");
  cmd.String("--ssl-cert-file", &o.sslCertFile, "Path to a PEM certificate for the provider connection");
  cmd.String("--cache-ttl", &o.cacheTTL, "Prompt-cache TTL hint (e.g. 5m, 1h)");
}

// Refuses conflicting flags first, then builds the object from the one flag that has a value. The
// API key and --no-auth produce an object made here, while the other two pass on the user's own
// JSON once it has been checked and its secrets registered.
core::Result<std::string> credentialsJSON(Invocation& inv, const CredentialOptions& o) {
  std::vector<std::string> given;
  // Goes by whether a flag was typed, not by its value, so --api-key x with --no-auth fails with
  // "(got --api-key, --no-auth)".
  for (const char* f : {"--api-key", "--credentials", "--credentials-file", "--no-auth"}) {
    if (inv.Changed(f)) given.push_back(f);
  }
  if (given.size() > 1) {
    return core::Fail("only one of --api-key, --credentials, --credentials-file and --no-auth may be given (got " +
                      shared::Join(given, ", ") + ")");
  }
  if (!o.apiKey.empty()) {
    std::string key = o.apiKey;
    if (key == "-") {
      auto line = shared::ReadSecretLine(inv, "Provider API key");
      // The cases run from the most specific cause to the most general: a cancelled run, then the
      // reader's own error on a terminal, then ErrSecretLines with its text kept under a prefix.
      // What remains is reported as a missing key.
      if (!line) {
        if (inv.ctx.Err()) return core::Fail(*inv.ctx.Err());
        if (inv.io.InIsTerminal()) return core::Fail(line.error());
        if (line.error().Is(shared::ErrSecretLines()))
          return core::Fail(core::Wrap(line.error(), "cannot read the API key from standard input"));
        return core::Fail("no API key on standard input");
      }
      key = *line;
      // A blank line is a successful read, so it needs its own check to keep an empty key out of
      // the object.
      if (key.empty()) return core::Fail("no API key on standard input");
    }
    // Built as a record so that any character of the key is escaped.
    return core::Json{{"type", "api_key"}, {"api_key", key}}.dump();
  }
  // An object that says "none" differs from the empty string at the end of this function, which
  // means that no credentials were given.
  if (o.noAuth) return std::string(R"({"type":"none"})");
  if (!o.credentials.empty()) {
    std::string text = o.credentials;
    if (text == "-") {
      auto in = readStdin(inv, "credentials");
      if (!in) return core::Fail(in.error());
      text = std::move(*in);
    }
    // Must come before registered(), which expects valid JSON. The message leaves out the text
    // itself, since that may hold secrets.
    if (!corvane::IsValidJSON(text)) return core::Fail("--credentials is not valid JSON");
    return registered(inv, std::move(text));
  }
  if (!o.credentialsFile.empty()) {
    // Both sources give the same result type, so one error check and one prefix serve standard
    // input and a real path alike.
    core::Result<std::string> text =
        o.credentialsFile == "-" ? readStdin(inv, "credentials") : platform::ReadFile(inv.Path(o.credentialsFile));
    if (!text) return core::Fail(core::Wrap(text.error(), "failed to read credentials file"));
    if (!corvane::IsValidJSON(*text)) return core::Fail(o.credentialsFile + " is not valid JSON");
    return registered(inv, std::move(*text));
  }
  return std::string();
}

// Returns the file's content as read, without parsing it. There is no case for "-" here: the value
// is taken as a path.
core::Result<std::string> sslCertPEM(const Invocation& inv, const CredentialOptions& o) {
  if (o.sslCertFile.empty()) return std::string();
  auto pem = platform::ReadFile(inv.Path(o.sslCertFile));
  if (!pem) return core::Fail(core::Wrap(pem.error(), "failed to read certificate file"));
  return std::move(*pem);
}

// Gives three answers: nullopt when the flag is absent, otherwise true or false as typed. Without
// the first, an update that does not mention TLS would carry the field's default of true.
std::optional<bool> sslVerifyFlag(const Invocation& inv, const CredentialOptions& o) {
  if (!inv.Changed("--ssl-verify")) return std::nullopt;
  return o.sslVerify;
}

// Shared by the text output of get and update. Base URL, cache TTL and creation time are left out
// when empty, while the TLS setting and the model count are printed even when they are false or 0.
void printProfile(const Invocation& inv, const corvane::LLMProfile& p) {
  inv.out.PrintTitle(p.Name);
  inv.out.PrintLabelValue("ID", p.ID);
  inv.out.PrintLabelValue("Provider", p.Provider);
  if (!p.BaseURL.empty()) inv.out.PrintLabelValue("Base URL", p.BaseURL);
  inv.out.PrintLabelValue("SSL verify", p.SSLVerify ? "true" : "false");
  if (!p.CacheTTL.empty()) inv.out.PrintLabelValue("Cache TTL", p.CacheTTL);
  inv.out.PrintLabelValue("Models", std::to_string(p.ModelCount));
  if (!p.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", p.CreatedAt);
}

}  // namespace commands::profile
