// Keeping secrets and oversized texts out of what the program prints: URL
// passwords, the secret values this process has sent, and error texts a
// service can make arbitrarily long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The password of every URL in `text` ("scheme://user:pass@host") replaced
// by "xxxxx"; the user name and the rest of the text are kept. Also found
// with JSON's escaped slashes (":\/\/") and percent-encoded ("%3A%2F%2F",
// "%3A" and "%40" for the colon and the "@").
std::string MaskURLPasswords(std::string_view text);

// The token of every "Bearer <token>" in `text` (the word in any case)
// replaced by the mask.
std::string MaskBearerValues(std::string_view text);

// True for names that hold a secret: members, headers, parameters. Folded
// to lower case without "_", "-", "." and blanks, the name ends in a word
// such as token, secret, password, passwd, credentials, cookie,
// authorization, api key or private key ("gitToken", "db_password",
// "X-Api-Key", "Set-Cookie"); a name with a word of measure ("max_token",
// "inputCostPerToken") and names such as "author", "tokens_used" or "key"
// are not.
bool IsSecretName(std::string_view name);

// The value of every "<name>=<value>" and "<name>: <value>" in free text
// whose name is a secret name replaced by the mask: query parameters,
// assignments, header lines, and the members of JSON written inside a text
// ("\"password\":\"...\""). A quoted value ends at its quote, one after ":"
// at the end of its line, one after "=" at the next blank or delimiter.
std::string MaskSecretFields(std::string_view text);

// Everything recognisable as a secret in free text masked: registered
// secrets, secret-named fields, bearer tokens and URL passwords. The mask
// holds no quote or backslash, so the inside of a JSON string stays one.
std::string MaskSecretText(std::string_view text);

// Remembers a secret value this process sends (the API key, a git token, a
// provider credential) so every later debug dump masks it. Values shorter
// than kMinSecretLength are not worth masking (they would hide unrelated
// text) and are ignored.
inline constexpr std::size_t kMinSecretLength = 4;
void RegisterSecret(std::string_view value);
// The values registered so far.
std::vector<std::string> RegisteredSecrets();

// The masking every service text the program shows passes (printed output,
// error lines, the dashboard): the run's known secrets and URL passwords.
// Applied to a whole text, before it is cut for display.
std::string MaskShown(std::string_view text);

// The mask written in place of a secret.
inline constexpr std::string_view kSecretMask = "[REDACTED]";

// Every occurrence of each registered secret, and of each of `extra`, in
// `text` replaced by the mask, also in its JSON-escaped spelling.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra = {});

// `text` cut to at most `max_chars` code points at a code-point boundary,
// with a marker saying how long it was; shorter texts are returned as they are.
inline constexpr std::size_t kMaxErrorChars = 1000;
std::string CutText(std::string_view text, std::size_t max_chars = kMaxErrorChars);

}  // namespace core
