/*
 * Maps repository URLs to provider words, shapes the names of pushed branches and turns a push's
 * reported outcome into a status. The functions keep no state and call no service. hostOf first
 * reduces a URL to its lower-cased host, so the provider choice compares whole hosts or their
 * fixed starts and ends, and a provider's name inside a path cannot decide it.
 */
#include "internal/corvane/changesets.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace corvane {
namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The host of "scheme://user@host:port/path" or of the scp-like
// "user@host:path", lower-cased; empty when there is none.
std::string hostOf(std::string_view url) {
  std::string_view rest = url;
  if (auto p = rest.find("://"); p != std::string_view::npos) {
    rest.remove_prefix(p + 3);
    // The path goes before the search for '@', so an '@' in a path is not taken for the end of a
    // user name.
    rest = rest.substr(0, rest.find_first_of("/?#"));
  } else {
    rest = rest.substr(0, rest.find(':'));
  }
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host keeps its inner colons. Without a closing bracket, npos + 1 wraps to 0
  // and the host comes out empty.
  if (!rest.empty() && rest.front() == '[') return core::Lower(rest.substr(0, rest.find(']') + 1));
  return core::Lower(rest.substr(0, rest.find(':')));
}

}  // namespace

std::string GitProviderForURL(std::string_view gitURL) {
  const std::string host = hostOf(gitURL);
  if (host == "github.com") return "github";
  if (host == "gitlab.com" || host.starts_with("gitlab.")) return "gitlab";
  if (host == "bitbucket.org") return "bitbucket";
  if (host == "dev.azure.com" || endsWith(host, ".visualstudio.com")) return "azure_devops";
  return "github";
}

std::string GitProviderTitle(std::string_view provider) {
  if (provider == "gitlab") return "GitLab";
  if (provider == "bitbucket") return "Bitbucket";
  if (provider == "azure_devops") return "Azure DevOps";
  return "GitHub";
}

std::string ShortID(std::string_view id) { return std::string(id.substr(0, 8)); }

std::string BranchWithSuffix(std::string_view stem, std::uint64_t suffix) {
  return fmt::format("{}-{:05d}", stem, suffix % 100000);
}

core::Status CheckPush(const PushResult& push) {
  core::ErrorParts said{"push was not accepted ("};
  // Tested first, so a conflict rejects the push even when its status is "success".
  if (push.MergeConflict) {
    said.emplace_back("merge conflict");
  } else if (push.Status.empty()) {
    said.emplace_back("status unknown");
  } else if (push.Status != "success") {
    said.emplace_back("status ");
    said.emplace_back(core::ServiceText(push.Status));
  } else {
    return core::Ok();
  }
  if (!push.Message.empty()) {
    said.emplace_back(": ");
    said.emplace_back(core::ServiceText(push.Message));
  }
  said.emplace_back(")");
  return core::Fail(core::Said(std::move(said)));
}

}  // namespace corvane
