// Records of changesets (staged code changes), their pushes to the git
// provider and pull requests, with the naming rules of pushed branches, and
// ChangesetService, which calls the service for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace corvane {

using ChangesetStatus = std::string;
using PRStatus = std::string;
using ChangesetRunType = std::string;

struct Changeset {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string ProjectID;
  ChangesetStatus Status;
  std::string Type;
  std::string PublishedToBranchName;
  bool PublishedBranchExists = false;
  std::string PublishedVersionSha;
  std::string BaseVersionSha;
  std::string PRUrl;
  std::string PRStatus;
  std::string PRBaseBranchName;
  std::string PullRequestURL;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string CreatedBy;
  std::int64_t NumberOfCommitsAhead = 0;
  std::int64_t NumberOfCommitsBehind = 0;
  // What the pull-request creation itself answered (ready, pending, running,
  // created, success); set only by CreatePullRequest, not written with the
  // record.
  std::string PullRequestRequestStatus;
};

struct PaginatedChangesets {
  std::vector<Changeset> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t TotalPages = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
  std::int64_t Page = 0;
  std::int64_t PagingCounter = 0;
  std::optional<std::int64_t> PrevPage;
  std::optional<std::int64_t> NextPage;
};

struct ListChangesetsParams {
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::string SortBy;  // the service has no sort; not sent
};

struct ChangesetVersion {
  std::string Sha;
  std::string Message;
  std::string CreatedAt;
};

struct ChangesetVersionsResponse {
  std::vector<ChangesetVersion> Versions;  // [] when empty
};

struct PushToGitProviderRequest {
  std::string Provider;  // "github" when empty
  std::string BranchName;
  std::string VersionSha;
  std::string CommitMessage;
};

// What the service says about a push. A push is only good when its status
// is "success" and it reports no merge conflict (see CheckPush).
struct PushResult {
  std::string Status;
  std::string Branch;
  bool MergeConflict = false;
  std::vector<std::string> MergeConflictFiles;
  std::string ConflictResolutionURL;
  std::string Message;
};

struct CreatePullRequestRequest {
  std::string Title;
  std::string Body;
  std::string Head;
  std::string Base;      // the service's default when empty
  std::string Provider;  // "github" when empty
  bool Draft = false;    // the service has no draft setting; never sent
};

struct PushToGitRequest {
  std::string BranchName;
  std::string VersionSha;
  std::string CommitMessage;  // not sent when empty
  std::string Provider;       // "github" when empty
};

struct PushToGitResponse {
  std::string Status;
  std::string Message;
};

struct CreatePRRequest {
  std::string Title;
  std::string Body;
  std::string Base;  // the service's default when empty
  std::string Head;
  std::string Provider;  // "github" when empty
  bool Draft = false;    // the service has no draft setting; never sent
};

struct CreatePRResponse {
  std::string PRUrl;
  std::string Status;
  std::string Message;
};

struct CreateChangesetRequest {
  std::string Name;
  ChangesetRunType Type;  // "standalone" when empty
  std::string Description;
  std::vector<std::string> SpecIDs;
};

struct ChangesetResponse {
  std::string ID;
  std::string Name;
  std::string Description;
  std::string ProjectID;
  std::string BaseVersionSha;
  std::string LatestVersionSha;
  std::string PRBaseBranchName;
  std::string PRBranchName;
  std::string PRUrl;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct ChangesetFileDiff {
  std::string Path;
  std::string Status;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::string Diff;
};

struct ChangesetDiff {
  std::string BaseVersion;
  std::string HeadVersion;
  std::int64_t FilesChanged = 0;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::vector<ChangesetFileDiff> Files;
};

struct PRDetails {
  std::string PRTitle;
  std::string PRDescription;
  std::string NewBranchName;
};

Json ToJSON(const Changeset& c);
Json ToJSON(const PaginatedChangesets& p);
Json ToJSON(const ChangesetVersionsResponse& v);
Json ToJSON(const ChangesetResponse& r);
Json ToJSON(const ChangesetDiff& d);
Json ToJSON(const PRDetails& d);
Json ToJSON(const PushToGitRequest& r);
Json ToJSON(const PushToGitResponse& r);
Json ToJSON(const CreatePRRequest& r);
Json ToJSON(const CreatePRResponse& r);

// The service's git provider word for a repository URL, from its host:
// github.com -> "github"; gitlab.com or a host starting "gitlab." ->
// "gitlab"; bitbucket.org -> "bitbucket"; dev.azure.com or a host ending
// ".visualstudio.com" -> "azure_devops"; anything else -> "github". Both
// https URLs and scp-like "git@host:path" forms are understood.
std::string GitProviderForURL(std::string_view gitURL);

// The provider's name for progress lines ("GitHub", "GitLab", ...).
std::string GitProviderTitle(std::string_view provider);

// The first eight characters of an id (the whole id when shorter), the tail
// of generated branch names.
std::string ShortID(std::string_view id);

// "<stem>-<suffix>" with the suffix written as five digits (suffix taken
// modulo 100000).
std::string BranchWithSuffix(std::string_view stem, std::uint64_t suffix);

// Nothing when the push went through; otherwise an error saying why
// ("merge conflict" or the status), with the message the service gave.
core::Status CheckPush(const PushResult& push);

// Changesets: staged changes, their pushes and pull requests.
class ChangesetService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<PaginatedChangesets> ListProjectChangesets(const core::Context& ctx, const std::string& projectID,
                                                          ListChangesetsParams params) const;
  // The same page, its records built as they are visited.
  core::Result<StreamedPage<PaginatedChangesets, Changeset>> StreamProjectChangesets(const core::Context& ctx,
                                                                                     const std::string& projectID,
                                                                                     ListChangesetsParams params) const;
  core::Result<Changeset> GetChangeset(const core::Context& ctx, const std::string& projectID,
                                       const std::string& changesetID) const;
  core::Result<ChangesetVersionsResponse> GetChangesetVersions(const core::Context& ctx, const std::string& projectID,
                                                               const std::string& changesetID) const;
  // The service's verdict on the push; CheckPush tells whether it went through.
  core::Result<PushResult> PushChangesetToGitProvider(const core::Context& ctx, const std::string& projectID,
                                                      const std::string& changesetID,
                                                      PushToGitProviderRequest req) const;
  core::Status SyncChangeset(const core::Context& ctx, const std::string& projectID,
                             const std::string& changesetID) const;
  // Opens the pull request and reads the changeset back.
  core::Result<Changeset> CreatePullRequest(const core::Context& ctx, const std::string& projectID,
                                            const std::string& changesetID, CreatePullRequestRequest req) const;
  core::Result<ChangesetResponse> CreateChangesetFromSpecs(const core::Context& ctx, const std::string& projectID,
                                                           CreateChangesetRequest req) const;
  // Empty SHAs: the changeset's base, and its newest version.
  core::Result<ChangesetDiff> GetChangesetDiff(const core::Context& ctx, const std::string& projectID,
                                               const std::string& changesetID, std::string baseSha,
                                               std::string headSha) const;
  core::Result<PRDetails> GetChangesetPRDetails(const core::Context& ctx, const std::string& projectID,
                                                const std::string& changesetID) const;
  // Polls every 2 seconds until the pushed branch exists (one sync request
  // after the third miss); the last changeset read. When the wait fails
  // (time-out, a failed read, the context), `lastRead` receives the last
  // changeset read, or none when the last read failed.
  core::Result<Changeset> AwaitChangesetPublished(const core::Context& ctx, const std::string& projectID,
                                                  const std::string& changesetID, std::chrono::nanoseconds timeout,
                                                  std::optional<Changeset>* lastRead = nullptr) const;
  // The push and the pull request as the service answers them, nothing read
  // back. A pull request the service reports as failed is an error.
  core::Result<PushToGitResponse> PushChangesetToGitRaw(const core::Context& ctx, const std::string& projectID,
                                                        const std::string& changesetID, PushToGitRequest req) const;
  core::Result<CreatePRResponse> CreatePullRequestRaw(const core::Context& ctx, const std::string& projectID,
                                                      const std::string& changesetID, CreatePRRequest req) const;
};

}  // namespace corvane
