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
// by "xxxxx"; the user name and the rest of the text are kept.
std::string MaskURLPasswords(std::string_view text);

// The token of every "Bearer <token>" in `text` (the word in any case)
// replaced by the mask.
std::string MaskBearerValues(std::string_view text);

// True for member names that hold a secret ("token", "api_key", "password",
// "credentials", ...), compared without case, "_" and "-".
bool IsSecretName(std::string_view name);

// Remembers a secret value this process sends (the API key, a git token, a
// provider credential) so every later debug dump masks it. Values shorter
// than kMinSecretLength are not worth masking (they would hide unrelated
// text) and are ignored.
inline constexpr std::size_t kMinSecretLength = 4;
void RegisterSecret(std::string_view value);
// The values registered so far.
std::vector<std::string> RegisteredSecrets();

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
