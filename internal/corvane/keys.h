// The git key kinds the command line can register.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvane {

// The service's key type for a provider word: "github" (also when no word is
// given) -> "github_pat", "gitlab" -> "gitlab_pat", "bitbucket" ->
// "bitbucket_api_token", "azure" -> "azure_devops_pat". Words compare exactly;
// any other word is an error naming the accepted ones, so a typo never
// registers a key of the wrong kind.
core::Result<std::string> KeyTypeForProvider(std::string_view provider);

}  // namespace corvane
