// The road every command takes from a changeset to a branch on the git
// provider and on to a pull request: make or read the changeset, find its
// head commit, push it to a new branch, wait until the platform sees the
// branch, open the pull request. The commands differ in where the changeset
// comes from, how branches are named and what they print; they say so in the
// request and hear of each step through a callback. Nothing is printed here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/wait.h"

namespace core {
class Context;
}

namespace corvane {

class Services;

// Where generated branch names get their five digits. One per run, so runs
// side by side in one process draw from sources of their own; a test fixes
// the digits.
class BranchSuffixes {
 public:
  // The wall clock and a generator seeded at random.
  BranchSuffixes();
  // Every draw gives `n`.
  static BranchSuffixes Fixed(std::uint64_t n);

  // Nanoseconds of the wall clock since the Unix epoch.
  std::uint64_t Clock();
  // Uniform in 0..99999.
  std::uint64_t Random();

 private:
  std::optional<std::uint64_t> fixed_;
  std::mt19937 rng_;
};

struct PullRequestStep {
  enum class Kind {
    ReadingProject,     // project: none yet
    CreatingChangeset,  // create
    ChangesetCreated,   // created
    ReadingChangeset,   //
    ChangesetRead,      // changeset
    HeadChosen,         // changeset, head, sha
    Pushing,            // push
    PushRefused,        // push, pushed (the service's verdict)
    Pushed,             // push
    Waiting,            //
    Published,          // changeset (as the wait read it last)
    OnBranch,           // changeset, branch: already on a branch, nothing pushed
    OpeningPullRequest  // pullRequest
  };
  enum class Head { Published, Latest, Base };

  Kind kind;
  const Project* project = nullptr;
  const CreateChangesetRequest* create = nullptr;
  const ChangesetResponse* created = nullptr;
  const Changeset* changeset = nullptr;
  Head head = Head::Published;
  std::string_view sha;
  const PushToGitProviderRequest* push = nullptr;
  const PushResult* pushed = nullptr;
  std::string_view branch;
  const CreatePullRequestRequest* pullRequest = nullptr;
};

// The names the pull request and its branch get; a request's `name` hook may
// fill them once the changeset and its head are known.
struct PullRequestNames {
  std::string title;
  std::string body;
  std::string commitMessage;
  std::string stem;    // the branch: stem, "-" and five digits; empty: "corvane-"
                       // and the changeset id's first eight characters
  std::string branch;  // when set, the branch as it is, without digits
};

struct PullRequestRequest {
  std::string projectID;
  // The changeset: made from these versions (standalone), or when there are
  // none the existing one with this id.
  std::vector<std::string> specIDs;
  std::string changesetID;

  // The head commit. Resolve: the published commit when it differs from the
  // base, else the newest version, else "changeset has no changes to publish
  // (head == base)". OrBase: the same, falling back on the base commit. None:
  // no commit is named in the push.
  enum class Head { Resolve, OrBase, None };
  Head head = Head::Resolve;
  std::string headSha;  // when set, this commit; nothing is looked up

  // When the changeset stays on the branch it is on instead of being pushed.
  // WhenPublished: status "published" with a branch. StopWhenPublished: the
  // same, and nothing more is done (no head, project or pull request).
  // UnlessUnpublished: any status but "unpublished", on the branch it names.
  enum class Reuse { Never, WhenPublished, StopWhenPublished, UnlessUnpublished };
  Reuse reuse = Reuse::Never;

  // The five digits: the wall clock or the pseudo-random source.
  enum class Suffix { Clock, Random };
  Suffix suffix = Suffix::Random;

  PullRequestNames names;
  // Called once the changeset is read and its head found; may fill `names`.
  std::function<core::Status(const Changeset&, PullRequestNames&)> name;

  bool requireGit = false;             // "project does not have git integration configured"
  bool refuseOpenPullRequest = false;  // "changeset already has a pull request: <url>"
  // Open the pull request from the branch the wait reports rather than the
  // one pushed.
  bool branchFromService = false;
  bool openPullRequest = true;
  std::string base;  // empty: the project's branch, else "main"
  std::chrono::nanoseconds timeout = DefaultPublishTimeout;

  // What a failed read is wrapped in; empty: the error as it came.
  struct Wording {
    std::string project, changeset, versions, pullRequest;
  } wording;

  std::function<void(const PullRequestStep&)> report;
};

struct PullRequestOutcome {
  Project project;
  std::string changesetID;
  // The changeset last read: after the pull request, after the wait, or as
  // first read.
  Changeset changeset;
  PullRequestNames names;  // as the `name` hook left them
  std::string headSha;
  std::string headBranch;  // pushed to, or the one it was on
  std::string baseBranch;  // set when a pull request was opened
  bool pushed = false;
  bool stopped = false;  // StopWhenPublished found it published
};

// Runs the road; the first failure ends it, nothing is undone.
core::Result<PullRequestOutcome> RunPullRequestFlow(const core::Context& ctx, const Services& svc,
                                                    BranchSuffixes& suffixes, const PullRequestRequest& req);

}  // namespace corvane
