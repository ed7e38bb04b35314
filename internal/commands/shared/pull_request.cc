// The road from chosen versions to a pull request, and what the pull-request commands print on the way.
#include "internal/commands/shared/pull_request.h"

#include <algorithm>
#include <chrono>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/textutil.h"
#include "internal/core/json.h"
#include "internal/core/text.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/services.h"
#include "internal/corvane/wait.h"

namespace commands::shared {

// Turns a PRRoad into a request for corvane::RunPullRequestFlow, prints progress as the flow calls
// back, and afterwards reports the outcome as text or JSON. OpenPullRequest builds the request
// with its report callback, and the steps that callback has no case for fall through to
// PrintCommonStep. The changeset the flow hands back travels in PRResult::after. ReportPullRequest
// takes it as its last argument and reads the URL and the creation's status from it to tell a
// pending pull request from a created one.
std::string PublishWaitHelp() {
  // The cast drops any part of a minute, so a bound of 150 seconds would read as 2 minutes here.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(corvane::DefaultPublishTimeout).count();
  return "Once the branch is pushed, the command waits up to " + std::to_string(minutes) +
         " minutes for it to appear on\n"
         "the git provider; when it has not appeared by then, the command fails with\n"
         "\"changeset was not published: timed out waiting for operation to complete\" and\n"
         "exit status 6.";
}

void PrintCommonStep(const cliio::Printer& out, const corvane::PullRequestStep& step) {
  using Kind = corvane::PullRequestStep::Kind;
  // The step's pointers are followed only under the kind they belong to: pushed for a refused
  // push, changeset for OnBranch. The file list and the resolution URL are tested separately, so a
  // refusal that carries neither prints nothing here.
  if (step.kind == Kind::PushRefused) {
    if (!step.pushed->MergeConflictFiles.empty()) {
      out.PrintError("Conflicting files:");
      for (const auto& f : step.pushed->MergeConflictFiles) out.PrintError("  " + f);
    }
    if (!step.pushed->ConflictResolutionURL.empty()) {
      out.PrintError("Resolve the conflicts at: " + step.pushed->ConflictResolutionURL);
    }
  } else if (step.kind == Kind::OnBranch && step.changeset->Status == "published" && !step.branch.empty()) {
    out.Progress("Changeset already published to branch: " + std::string(step.branch));
  }
}

core::Result<PRResult> OpenPullRequest(Invocation& inv, const corvane::Services& svc, const PRRoad& road) {
  using Kind = corvane::PullRequestStep::Kind;
  const cliio::Printer& out = inv.out;
  // The flag is tested inside, after the caller has built the line. The arguments are therefore
  // evaluated with debug off too, and a pointer they follow must be set for that step either way.
  auto debug = [&](const std::string& line) {
    if (road.debug) out.Progress("[DEBUG] " + line);
  };
  corvane::PullRequestRequest req;
  req.projectID = road.projectID;
  req.specIDs = road.specIDs;
  req.suffix = corvane::PullRequestRequest::Suffix::Clock;
  req.requireGit = true;
  req.base = road.base;
  // Body and commit message fall back to the title: with title "Add login" and both others empty,
  // all three are "Add login". The stem is passed on even when empty.
  req.names = {.title = road.title,
               .body = road.body.empty() ? road.title : road.body,
               .commitMessage = road.commitMessage.empty() ? road.title : road.commitMessage,
               .stem = road.branchStem};
  req.wording = {.project = "failed to get project",
                 .changeset = "failed to get changeset details",
                 .versions = "",
                 .pullRequest = "failed to create pull request"};
  // The callback holds out, debug and road by reference, so it must not be called once this
  // function has returned. Each case reads only the pointers that go with its own kind.
  req.report = [&](const corvane::PullRequestStep& s) {
    switch (s.kind) {
      case Kind::ReadingProject: out.Progress("Fetching project information..."); break;
      case Kind::CreatingChangeset:
        out.Progress("Creating changeset...");
        debug("Changeset request: specIDs=[" + Join(s.create->SpecIDs, " ") + "], type=" + s.create->Type);
        break;
      case Kind::ChangesetCreated:
        out.Progress("Changeset ID: " + s.created->ID);
        debug("Changeset response: ID=" + s.created->ID + ", Name=" + s.created->Name +
              ", LatestVersionSha=" + s.created->LatestVersionSha + ", BaseVersionSha=" + s.created->BaseVersionSha);
        break;
      case Kind::ReadingChangeset: debug("Getting changeset details..."); break;
      case Kind::ChangesetRead: debug("Getting changeset versions..."); break;
      case Kind::HeadChosen:
        debug((s.head == corvane::PullRequestStep::Head::Published ? "Using publishedVersionSha: "
                                                                   : "Using latest version SHA: ") +
              std::string(s.sha));
        break;
      case Kind::Pushing:
        out.Progress("Publishing changeset to git provider...");
        debug("Push request: branchName=" + s.push->BranchName + ", versionSha=" + s.push->VersionSha +
              ", commitMessage=" + s.push->CommitMessage + ", provider=" + s.push->Provider);
        break;
      // The name comes from the push request, not from an answer to it.
      case Kind::Pushed: out.Progress("Branch created: " + s.push->BranchName); break;
      case Kind::Waiting: out.Progress("Waiting for changeset to be published..."); break;
      case Kind::Published:
        debug("Changeset status after push: " + s.changeset->Status);
        debug(std::string("Published branch exists: ") + (s.changeset->PublishedBranchExists ? "true" : "false"));
        break;
      case Kind::OpeningPullRequest:
        out.Progress("Creating pull request on " + corvane::GitProviderTitle(s.pullRequest->Provider) + "...");
        debug("PR request: title=" + s.pullRequest->Title + ", body=" + s.pullRequest->Body +
              ", base=" + s.pullRequest->Base + ", head=" + s.pullRequest->Head +
              ", provider=" + s.pullRequest->Provider + ", draft=" + (s.pullRequest->Draft ? "true" : "false"));
        break;
      // Refused pushes and branches already published are printed by the shared function; a kind
      // that neither place knows passes silently.
      default: PrintCommonStep(out, s); break;
    }
  };
  // An error is handed on unchanged, so the wording set above is the only context this function
  // gives it.
  auto flow = corvane::RunPullRequestFlow(inv.ctx, svc, inv.Suffixes(), req);
  if (!flow) return core::Fail(flow.error());
  // The changeset is moved out of flow, which must not be read after this.
  return PRResult{.baseBranch = flow->baseBranch,
                  .headBranch = flow->headBranch,
                  .changesetID = flow->changesetID,
                  .after = std::move(flow->changeset)};
}

// Gives "" when both fields are empty, which ReportPullRequest takes as the sign to leave out its
// URL lines.
std::string PullRequestURL(const corvane::Changeset& after) {
  return !after.PullRequestURL.empty() ? after.PullRequestURL : after.PRUrl;
}

core::Status ReportPullRequest(const Invocation& inv, const PullRequestReport& r, const corvane::Changeset& after) {
  const cliio::Printer& out = inv.out;
  const std::string url = PullRequestURL(after);
  // Settled once, ahead of the choice of output, so that the warning line and the summary's
  // "status" key cannot disagree.
  const bool pending = PullRequestPending(url, after.PullRequestRequestStatus);
  const std::string requestStatus(core::TrimSpace(after.PullRequestRequestStatus));
  // Both JSON forms return from inside this block, so none of the text lines below can mix with
  // the document.
  if (inv.JSON()) {
    if (r.document == PullRequestReport::Document::Changeset) {
      core::Json doc = corvane::ToJSON(after);
      // The changeset alone cannot tell a pull request still being made from
      // one that never will be: the creation's own status says it.
      if (!requestStatus.empty()) doc["pullRequestRequestStatus"] = requestStatus;
      return out.EmitJSON(doc);
    }
    // Unlike the text output, the summary keeps "pr_url" and "pr_status" even when they are empty,
    // so a script finds the same keys for pending and created pull requests.
    std::vector<core::Json::Member> keys = {{"base_branch", r.baseBranch},
                                            {"changeset_id", r.changesetID},
                                            {"head_branch", r.headBranch},
                                            {"pr_status", after.PRStatus},
                                            {"pr_url", url},
                                            {"status", pending ? "pending" : "created"},
                                            {"title", r.title}};
    if (!r.count.first.empty()) keys.emplace_back(r.count.first, r.count.second);
    // The count's key is chosen by the command, so its place is known only now: "spec_count" would
    // go between "pr_url" and "status". The values are moved out of keys afterwards, which is not
    // used again.
    std::ranges::sort(keys, {}, &core::Json::Member::first);
    core::Json doc = core::Json::Object();
    for (auto& [k, v] : keys) doc[k] = std::move(v);
    return out.EmitJSON(doc);
  }
  if (pending) {
    out.PrintWarning(PullRequestPendingLine(requestStatus));
  } else {
    out.PrintSuccess(r.createdLine);
  }
  // The compact form ends here, without the leading and trailing lines, the changeset's PRStatus
  // or the closing hint.
  if (r.compact) {
    out.PrintLabelValue("Title", r.title);
    out.PrintLabelValue("Branch", r.headBranch + " -> " + r.baseBranch);
    if (!url.empty()) out.PrintLabelValue("URL", url);
    return core::Ok();
  }
  out.Println();
  out.PrintTitle("Pull Request Details");
  for (const auto& [label, value] : r.leading) out.PrintLabelValue(cliio::Literal::Own(label), value);
  out.PrintLabelValue("Title", r.title);
  out.PrintLabelValue("Base Branch", r.baseBranch);
  out.PrintLabelValue("Head Branch", r.headBranch);
  for (const auto& [label, value] : r.trailing) out.PrintLabelValue(cliio::Literal::Own(label), value);
  if (!url.empty()) out.PrintLabelValue("URL", url);
  // This is the pull request's own status; whether it is pending was decided above from the URL
  // and PullRequestRequestStatus.
  if (!after.PRStatus.empty()) out.PrintLabelValue("Status", after.PRStatus);
  out.Println();
  if (!url.empty()) out.PrintMuted("View your pull request: " + url);
  return core::Ok();
}

}  // namespace commands::shared
