// Keeping secrets and oversized texts out of what the program prints: URL
// passwords, the secret values this process has sent, and error texts a
// service can make arbitrarily long.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Every masker reads the text as it means, not as it is spelled: JSON's
// backslash escapes ("\/", "\"", "\u00e4") are read as what they stand for,
// and what is masked is the whole spelling in `text`. Each runs in time
// linear in the text (times the number of registered secrets).

// The password of every URL in `text` ("scheme://user:pass@host") replaced
// by "xxxxx", and so is a user name that is a token rather than a name
// ("https://ghp_...@host"; see IsTokenLikeUser); a plain user name and the
// rest of the text are kept. Also found percent-encoded ("%3A%2F%2F", "%3A"
// and "%40" for the colon and the "@"), and URLs joined by any character.
std::string MaskURLPasswords(std::string_view text);

// A URL the user typed, which may lack "scheme://" ("bob:pw@host"): its
// password (or token user name) masked as MaskURLPasswords does.
std::string MaskTypedURL(std::string_view url);

// True for the user part of a URL that is a credential rather than a name:
// a known token prefix ("ghp_", "github_pat_", "glpat-" and the like), or a
// long opaque string of letters and digits ("git", "bob" and "deploy-bot"
// are names).
bool IsTokenLikeUser(std::string_view user);

// The token of every "Bearer <token>" in `text` (the word in any case)
// replaced by the mask.
std::string MaskBearerValues(std::string_view text);

// True for names that hold a secret: members, headers, parameters, XML
// elements. The name is split into words (at "_", "-", ".", ":", blanks,
// camelCase and digits); it is secret when one word, or two or three
// neighbours read together, is or ends in a secret word such as token,
// secret, password, passwd, credentials, cookie, authorization, api key or
// private key ("gitToken", "password_confirmation", "private_key_pem",
// "DB_PASSWORD_PROD", "apiKeyValue", "password2"). It is not when one of its
// words says the value is about a secret rather than one: a measure
// ("max_tokens", "tokens_used", "inputCostPerToken", "password_length"), a
// page cursor ("nextPageToken", "page_token") or a description of the
// secret ("token_type", "credential_id", "token_expires_at"). "tokens" alone
// is a count, and "author" or "key" are no secret words.
bool IsSecretName(std::string_view name);

// The value of every "<name>=<value>" and "<name>: <value>" in free text
// whose name is a secret name replaced by the mask: query parameters,
// assignments, header lines, and the members of JSON written inside a text
// ("\"password\":\"...\""). A quoted value ends at its quote; an unquoted
// one at the next blank or delimiter, except after a header's name
// (Authorization, Cookie), whose value runs to the end of its line.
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
// error lines, event lines, the dashboard): the run's registered secrets in
// every spelling, URL passwords and token-like URL user names. Applied to a
// whole text, before it is cut for display.
std::string MaskShown(std::string_view text);

// What MaskShown replaces in `text`: byte ranges in ascending order, none
// overlapping, each with its replacement; for texts shown in pieces (styled
// spans) that must be masked as one.
struct MaskedRange {
  std::size_t begin = 0, end = 0;
  std::string_view with;
};
std::vector<MaskedRange> ShownSecretRanges(std::string_view text);
// The same for MaskSecretText and for MaskSecrets (registered secrets
// only), and a text with such ranges replaced: a caller that masks many
// texts copies only those that hold a secret.
std::vector<MaskedRange> SecretTextRanges(std::string_view text);
std::vector<MaskedRange> KnownSecretRanges(std::string_view text);
std::string ApplyMasks(std::string_view text, const std::vector<MaskedRange>& ranges);

// The mask written in place of a secret.
inline constexpr std::string_view kSecretMask = "[REDACTED]";

// Every occurrence of each registered secret, and of each of `extra`, in
// `text` replaced by the mask, where it stands as a whole token (a key
// "test" is no part of "latest"): as written, JSON-escaped ("\/",
// "\u0041"), percent-encoded, or both.
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& extra = {});

// `text` cut to at most `max_chars` code points at a code-point boundary,
// with a marker saying how long it was; shorter texts are returned as they are.
inline constexpr std::size_t kMaxErrorChars = 1000;
std::string CutText(std::string_view text, std::size_t max_chars = kMaxErrorChars);

// MaskShown's text cut as CutText cuts: the mask first, so no secret that
// straddles the cut survives in part.
std::string MaskShownAndCut(std::string_view text, std::size_t max_chars = kMaxErrorChars);

}  // namespace core
