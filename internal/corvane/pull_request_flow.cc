/*
 * Runs one request from a changeset to a pushed branch and on to a pull request, calling the
 * project and changeset services in order. RunPullRequestFlow builds a Flow, whose Run calls the
 * private steps; each step leaves its result in out_, where the next one finds it. The order
 * matters: the changeset id must be set before the changeset is read, the head and names must be
 * settled before the push, and the branch must be known before the pull request. The first error
 * returns at once, and out_ reaches the caller only on success.
 */
#include "internal/corvane/pull_request_flow.h"

#include "internal/core/context.h"
#include "internal/corvane/services.h"

namespace corvane {

BranchSuffixes::BranchSuffixes() : rng_(std::random_device{}()) {}

// The generator is still seeded at random, but with fixed_ set neither Clock nor Random gets as
// far as using it.
BranchSuffixes BranchSuffixes::Fixed(std::uint64_t n) {
  BranchSuffixes s;
  s.fixed_ = n;
  return s;
}

std::uint64_t BranchSuffixes::Clock() {
  if (fixed_) return *fixed_;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A draw advances rng_ without a lock, so one object serves one thread at a time.
std::uint64_t BranchSuffixes::Random() {
  if (fixed_) return *fixed_;
  return std::uniform_int_distribution<std::uint64_t>(0, 99999)(rng_);
}

namespace {

using Step = PullRequestStep;
using Kind = PullRequestStep::Kind;

// Wording is optional per request: with empty words the service's error goes out unchanged,
// otherwise it is wrapped in them.
core::Error Worded(core::Error err, const std::string& words) {
  return words.empty() ? err : core::Wrap(std::move(err), words);
}

// Holds references to the caller's arguments, so it must not outlive them. Run moves out_ away,
// which makes a Flow good for one run.
class Flow {
 public:
  Flow(const core::Context& ctx, const Services& svc, BranchSuffixes& suffixes, const PullRequestRequest& req)
      : ctx_(ctx), svc_(svc), suffixes_(suffixes), req_(req) {}

  core::Result<PullRequestOutcome> Run() {
    const bool create = !req_.specIDs.empty();
    // A changeset is made only for a project that can take it.
    if (create) {
      if (auto st = readProject(); !st) return core::Fail(st.error());
      if (auto st = createChangeset(); !st) return core::Fail(st.error());
    } else {
      out_.changesetID = req_.changesetID;
    }
    if (auto st = readChangeset(); !st) return core::Fail(st.error());
    // A reference, not a copy: publish and the pull request overwrite out_.changeset, and cs then
    // shows the newer record.
    const Changeset& cs = out_.changeset;
    const bool published = cs.Status == "published" && !cs.PublishedToBranchName.empty();
    // Tested before the check for an open pull request, so a published changeset that already has
    // one ends here as stopped and not as an error.
    if (req_.reuse == PullRequestRequest::Reuse::StopWhenPublished && published) {
      out_.stopped = true;
      out_.headBranch = cs.PublishedToBranchName;
      return std::move(out_);
    }
    if (req_.refuseOpenPullRequest && !cs.PRUrl.empty()) {
      return core::Fail(core::Said({"changeset already has a pull request: ", core::ServiceText(cs.PRUrl)}));
    }
    if (auto st = chooseHead(); !st) return core::Fail(st.error());
    PullRequestNames& names = out_.names;
    // The hook edits this copy, so the request stays as it was. If it fails, nothing has been
    // pushed yet, though a changeset made by this run remains.
    names = req_.names;
    if (req_.name) {
      if (auto st = req_.name(cs, names); !st) return core::Fail(st.error());
    }
    // For an existing changeset the project is read only now, so a run that stops early or has no
    // head to push never asks for it. A created changeset had its project read at the start.
    if (!create) {
      if (auto st = readProject(); !st) return core::Fail(st.error());
    }
    const std::string provider = GitProviderForURL(out_.project.GitURL);

    bool reuse = false;
    switch (req_.reuse) {
      case PullRequestRequest::Reuse::Never: break;
      case PullRequestRequest::Reuse::WhenPublished:
      case PullRequestRequest::Reuse::StopWhenPublished: reuse = published; break;
      case PullRequestRequest::Reuse::UnlessUnpublished: reuse = cs.Status != "unpublished"; break;
    }
    if (reuse) {
      out_.headBranch = cs.PublishedToBranchName;
      report({.kind = Kind::OnBranch, .changeset = &cs, .branch = out_.headBranch});
    } else if (auto st = publish(names, provider); !st) {
      return core::Fail(st.error());
    }
    if (!req_.openPullRequest) return std::move(out_);

    // A reused branch, or one taken from the service with branchFromService, is copied from the
    // changeset and can be empty; a pull request needs a head.
    if (out_.headBranch.empty()) return core::Fail("could not determine the published branch");
    // The request wins over the project: with no base asked for and a project on "develop" the
    // result is "develop", and with neither it is "main".
    out_.baseBranch = !req_.base.empty()                ? req_.base
                      : !out_.project.GitBranch.empty() ? out_.project.GitBranch
                                                        : "main";
    // Filled by position: here the head branch comes before the base branch.
    CreatePullRequestRequest pr{names.title, names.body, out_.headBranch, out_.baseBranch, provider, false};
    report({.kind = Kind::OpeningPullRequest, .pullRequest = &pr});
    auto after = svc_.Changesets().CreatePullRequest(ctx_, req_.projectID, out_.changesetID, pr);
    if (!after) return core::Fail(Worded(after.error(), req_.wording.pullRequest));
    out_.changeset = std::move(*after);
    // out_ is a member, so without the explicit move the whole outcome would be copied.
    return std::move(out_);
  }

 private:
  // Steps point at locals and at parts of out_ that later steps replace, so a callback must copy
  // whatever it wants to keep after it returns.
  void report(const Step& step) const {
    if (req_.report) req_.report(step);
  }

  core::Status readProject() {
    report({.kind = Kind::ReadingProject});
    auto project = svc_.Projects().GetProject(ctx_, req_.projectID);
    if (!project) return core::Fail(Worded(project.error(), req_.wording.project));
    if (req_.requireGit && project->GitURL.empty()) {
      return core::Fail("project does not have git integration configured");
    }
    out_.project = std::move(*project);
    return core::Ok();
  }

  // Keeps only the new id; Run then reads the changeset back through readChangeset, so both ways
  // in go on with the same kind of record.
  core::Status createChangeset() {
    CreateChangesetRequest creq;
    creq.Type = "standalone";
    creq.SpecIDs = req_.specIDs;
    report({.kind = Kind::CreatingChangeset, .create = &creq});
    auto created = svc_.Changesets().CreateChangesetFromSpecs(ctx_, req_.projectID, creq);
    if (!created) return core::Fail(core::Wrap(created.error(), "failed to create changeset"));
    out_.changesetID = created->ID;
    report({.kind = Kind::ChangesetCreated, .created = &*created});
    return core::Ok();
  }

  core::Status readChangeset() {
    report({.kind = Kind::ReadingChangeset});
    auto cs = svc_.Changesets().GetChangeset(ctx_, req_.projectID, out_.changesetID);
    if (!cs) return core::Fail(Worded(cs.error(), req_.wording.changeset));
    out_.changeset = std::move(*cs);
    report({.kind = Kind::ChangesetRead, .changeset = &out_.changeset});
    return core::Ok();
  }

  // Settles out_.headSha. A commit given in the request, or Head::None, returns early without a
  // HeadChosen step. Otherwise the published commit counts only if it differs from the base: with
  // published "a1", base "a1" and a first listed version "c3", the head is "c3" and is reported as
  // Latest.
  core::Status chooseHead() {
    const Changeset& cs = out_.changeset;
    if (!req_.headSha.empty()) {
      out_.headSha = req_.headSha;
      return core::Ok();
    }
    if (req_.head == PullRequestRequest::Head::None) return core::Ok();
    Step::Head from = Step::Head::Published;
    std::string head = cs.PublishedVersionSha;
    if (head.empty() || head == cs.BaseVersionSha) {
      auto versions = svc_.Changesets().GetChangesetVersions(ctx_, req_.projectID, cs.ID);
      if (!versions) return core::Fail(Worded(versions.error(), req_.wording.versions));
      if (!versions->Versions.empty()) {
        head = versions->Versions.front().Sha;
        from = Step::Head::Latest;
      } else if (req_.head == PullRequestRequest::Head::OrBase) {
        head = cs.BaseVersionSha;
        from = Step::Head::Base;
      }
    }
    // Catches both an empty version list and a first version that is itself the base commit.
    // OrBase skips this and may push the base.
    if (req_.head == PullRequestRequest::Head::Resolve && (head.empty() || head == cs.BaseVersionSha)) {
      return core::Fail("changeset has no changes to publish (head == base)");
    }
    out_.headSha = head;
    report({.kind = Kind::HeadChosen, .changeset = &cs, .head = from, .sha = out_.headSha});
    return core::Ok();
  }

  core::Status publish(const PullRequestNames& names, const std::string& provider) {
    std::string branch = names.branch;
    // A suffix is drawn only when no full branch name was given, so a named branch leaves the
    // random sequence untouched.
    if (branch.empty()) {
      const std::uint64_t n = req_.suffix == PullRequestRequest::Suffix::Clock ? suffixes_.Clock() : suffixes_.Random();
      const std::string stem = names.stem.empty() ? "corvane-" + ShortID(out_.changesetID) : names.stem;
      branch = BranchWithSuffix(stem, n);
    }
    PushToGitProviderRequest push{provider, branch, out_.headSha, names.commitMessage};
    report({.kind = Kind::Pushing, .push = &push});
    auto pushed = svc_.Changesets().PushChangesetToGitProvider(ctx_, req_.projectID, out_.changesetID, push);
    if (!pushed) return core::Fail(core::Wrap(pushed.error(), "failed to push changeset"));
    // The call can succeed and still carry a refusal in its result. PushRefused hands that verdict
    // to the callback before the error ends the run.
    if (auto st = CheckPush(*pushed); !st) {
      report({.kind = Kind::PushRefused, .push = &push, .pushed = &*pushed});
      return core::Fail(core::Wrap(st.error(), "failed to push changeset"));
    }
    // If the wait below fails, the branch has still been pushed but no outcome is returned; the
    // Pushed step is how a caller learns of it.
    out_.pushed = true;
    out_.headBranch = branch;
    report({.kind = Kind::Pushed, .push = &push});

    report({.kind = Kind::Waiting});
    auto published = svc_.Changesets().AwaitChangesetPublished(ctx_, req_.projectID, out_.changesetID, req_.timeout);
    if (!published) return core::Fail(core::Wrap(published.error(), "changeset was not published"));
    out_.changeset = std::move(*published);
    if (req_.branchFromService) out_.headBranch = out_.changeset.PublishedToBranchName;
    report({.kind = Kind::Published, .changeset = &out_.changeset});
    return core::Ok();
  }

  const core::Context& ctx_;
  const Services& svc_;
  BranchSuffixes& suffixes_;
  const PullRequestRequest& req_;
  PullRequestOutcome out_;
};

}  // namespace

core::Result<PullRequestOutcome> RunPullRequestFlow(const core::Context& ctx, const Services& svc,
                                                    BranchSuffixes& suffixes, const PullRequestRequest& req) {
  return Flow(ctx, svc, suffixes, req).Run();
}

}  // namespace corvane
