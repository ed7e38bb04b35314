/*
 * Maps a git provider word to the service's key type by exact comparison, and fails with a message
 * for a word it does not know.
 */
#include "internal/corvane/keys.h"

#include <fmt/format.h>

#include "internal/core/strconv.h"

namespace corvane {

core::Result<std::string> KeyTypeForProvider(std::string_view provider) {
  if (provider.empty() || provider == "github") return std::string("github_pat");
  if (provider == "gitlab") return std::string("gitlab_pat");
  if (provider == "bitbucket") return std::string("bitbucket_api_token");
  if (provider == "azure") return std::string("azure_devops_pat");
  // The word is quoted so that a stray space in it can be seen.
  return core::Fail(
      fmt::format("unknown git provider {} (accepted: github, gitlab, bitbucket, azure)", core::Quote(provider)));
}

}  // namespace corvane
