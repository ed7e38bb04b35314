// The git key kinds the command line can register, and KeyService, which
// reads and changes the keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace corvane {

// The service's key type for a provider word: "github" (also when no word is
// given) -> "github_pat", "gitlab" -> "gitlab_pat", "bitbucket" ->
// "bitbucket_api_token", "azure" -> "azure_devops_pat". Words compare exactly;
// any other word is an error naming the accepted ones, so a typo never
// registers a key of the wrong kind.
core::Result<std::string> KeyTypeForProvider(std::string_view provider);

// Git keys of the main service.
// What a key list's one page says of the whole list.
struct KeysPage {
  std::int64_t TotalDocs = 0;  // 0 when not given
  bool HasNextPage = false;
};

class KeyService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<Key> CreateKey(const core::Context& ctx, CreateKeyRequest req) const;
  core::Status DeleteKey(const core::Context& ctx, const std::string& keyID) const;
  core::Result<std::vector<Key>> ListKeys(const core::Context& ctx) const;
  // ListKeys' keys, built one at a time as they are visited, with what the
  // reply says of the whole list.
  core::Result<StreamedPage<KeysPage, Key>> StreamKeys(const core::Context& ctx) const;
};

}  // namespace corvane
