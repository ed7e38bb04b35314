#include "internal/commands/workflow.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <set>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/paging.h"
#include "internal/core/strconv.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/wait.h"

namespace commands::workflow {

std::string Sprintf(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, f, copy);
  va_end(copy);
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, f, ap);
  va_end(ap);
  return out;
}

void WarnOnStderr(const cliio::Printer& out, std::string_view text) {
  out.WriteStderr(cliio::WarningStyle.Render(out.SafeErr(text), out.Color()) + "\n");
}

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& items) {
  std::vector<std::string> out;
  for (const auto& it : items) {
    if (auto t = core::Trim(it); !t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::vector<std::string> Dedup(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& id : ids) {
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name) {
  out.Progress("Fetching runner information...");
  auto runners = svc.Processes().ListRunners(ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to fetch runners"));
  for (const auto& r : *runners) {
    if (r.Name == name && !r.UserID.empty()) return r;
  }
  for (const auto& r : *runners) out.Progress("  - " + r.Name);
  return core::Fail("runner '" + name + "' not found — available runners listed above");
}

core::Result<std::vector<corvane::Construct>> AllTargets(const core::Context& ctx, const corvane::Services& svc,
                                                         const std::string& projectID) {
  corvane::ListConstructsParams params;
  params.ProjectID = projectID;
  params.PerPage = 1000;
  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedConstructs> {
    params.Page = n;
    auto page = svc.Constructs().ListConstructs(ctx, params);
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch constructs"));
    return page;
  };
  auto first = read(1);
  if (!first) return core::Fail(first.error());
  // 1000 a page, 100 pages are far beyond any project.
  if (auto st = ReadAllPages(*first, 1, read, 100); !st) return core::Fail(st.error());
  return std::move(first->Docs);
}

const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id) {
  for (const auto& c : targets) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll) {
  return corvane::WaitFor(ctx, timeout, interval, [&](const core::Context& c) -> core::Result<bool> {
    auto st = poll(c);
    if (!st) return core::Fail(st.error());
    return corvane::IsTerminalExecutionStatus(*st);
  });
}

core::Status CheckTimeout(std::chrono::nanoseconds timeout) {
  if (timeout > std::chrono::nanoseconds::zero()) return core::Ok();
  return core::Fail("invalid --timeout " + core::FormatDuration(timeout) + ": must be greater than zero");
}

core::Status EndWait(const cliio::Printer& out, const core::Context& ctx, core::Status st, std::string_view what,
                     const std::string& statusCommand) {
  if (st || !(st.error().Is(corvane::ErrWaitTimeout()) || ctx.Err())) return st;
  out.Progress("The " + std::string(what) + " may still be running. Check its status with:");
  out.Progress("  " + statusCommand);
  return st;
}

core::Result<std::string> ResolveHeadSha(const core::Context& ctx, const corvane::Services& svc,
                                         const std::string& projectID, const corvane::Changeset& cs) {
  std::string head = cs.PublishedVersionSha;
  if (head.empty() || head == cs.BaseVersionSha) {
    auto versions = svc.Changesets().GetChangesetVersions(ctx, projectID, cs.ID);
    if (!versions) return core::Fail(versions.error());
    if (!versions->Versions.empty()) head = versions->Versions.front().Sha;
  }
  if (head.empty() || head == cs.BaseVersionSha) return core::Fail("changeset has no changes to publish (head == base)");
  return head;
}

core::Status Push(const cliio::Printer& out, const core::Context& ctx, const corvane::Services& svc,
                  const std::string& projectID, const std::string& changesetID,
                  const corvane::PushToGitProviderRequest& req) {
  auto push = svc.Changesets().PushChangesetToGitProvider(ctx, projectID, changesetID, req);
  if (!push) return core::Fail(core::Wrap(push.error(), "failed to push changeset"));
  if (auto st = corvane::CheckPush(*push); !st) {
    if (!push->MergeConflictFiles.empty()) {
      out.PrintError("Conflicting files:");
      for (const auto& f : push->MergeConflictFiles) out.PrintError("  " + f);
    }
    if (!push->ConflictResolutionURL.empty()) {
      out.PrintError("Resolve the conflicts at: " + push->ConflictResolutionURL);
    }
    return core::Fail(core::Wrap(st.error(), "failed to push changeset"));
  }
  return core::Ok();
}

std::uint64_t ClockSuffix() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

core::Result<PRResult> OpenPullRequest(const cliio::Printer& out, const core::Context& ctx,
                                       const corvane::Services& svc, const PRRoad& road) {
  auto debug = [&](const std::string& line) {
    if (road.debug) out.Progress("[DEBUG] " + line);
  };
  out.Progress("Fetching project information...");
  auto project = svc.Projects().GetProject(ctx, road.projectID);
  if (!project) return core::Fail(core::Wrap(project.error(), "failed to get project"));
  if (project->GitURL.empty()) return core::Fail("project does not have git integration configured");
  const std::string provider = corvane::GitProviderForURL(project->GitURL);

  PRResult res;
  res.baseBranch = !road.base.empty() ? road.base : !project->GitBranch.empty() ? project->GitBranch : "main";

  out.Progress("Creating changeset...");
  debug("Changeset request: specIDs=[" + Join(road.specIDs, " ") + "], type=standalone");
  corvane::CreateChangesetRequest creq;
  creq.Type = "standalone";
  creq.SpecIDs = road.specIDs;
  auto created = svc.Changesets().CreateChangesetFromSpecs(ctx, road.projectID, creq);
  if (!created) return core::Fail(core::Wrap(created.error(), "failed to create changeset"));
  res.changesetID = created->ID;
  out.Progress("Changeset ID: " + created->ID);
  debug("Changeset response: ID=" + created->ID + ", Name=" + created->Name + ", LatestVersionSha=" +
        created->LatestVersionSha + ", BaseVersionSha=" + created->BaseVersionSha);

  debug("Getting changeset details...");
  auto cs = svc.Changesets().GetChangeset(ctx, road.projectID, created->ID);
  if (!cs) return core::Fail(core::Wrap(cs.error(), "failed to get changeset details"));
  debug("Getting changeset versions...");
  auto head = ResolveHeadSha(ctx, svc, road.projectID, *cs);
  if (!head) return core::Fail(head.error());
  // ResolveHeadSha prefers the published commit when it differs from the base.
  const bool fromPublished = !cs->PublishedVersionSha.empty() && cs->PublishedVersionSha != cs->BaseVersionSha;
  debug((fromPublished ? "Using publishedVersionSha: " : "Using latest version SHA: ") + *head);

  const std::string stem = road.branchStem.empty() ? "corvane-" + corvane::ShortID(created->ID) : road.branchStem;
  res.headBranch = corvane::BranchWithSuffix(stem, ClockSuffix());
  corvane::PushToGitProviderRequest push{provider, res.headBranch, *head,
                                         road.commitMessage.empty() ? road.title : road.commitMessage};
  out.Progress("Publishing changeset to git provider...");
  debug("Push request: branchName=" + push.BranchName + ", versionSha=" + push.VersionSha +
        ", commitMessage=" + push.CommitMessage + ", provider=" + provider);
  if (auto st = Push(out, ctx, svc, road.projectID, created->ID, push); !st) return core::Fail(st.error());
  out.Progress("Branch created: " + res.headBranch);

  out.Progress("Waiting for changeset to be published...");
  auto published =
      svc.Changesets().AwaitChangesetPublished(ctx, road.projectID, created->ID, corvane::DefaultPublishTimeout);
  if (!published) return core::Fail(core::Wrap(published.error(), "changeset was not published"));
  debug("Changeset status after push: " + published->Status);
  debug(std::string("Published branch exists: ") + (published->PublishedBranchExists ? "true" : "false"));

  out.Progress("Creating pull request on " + corvane::GitProviderTitle(provider) + "...");
  corvane::CreatePullRequestRequest pr{road.title, road.body.empty() ? road.title : road.body, res.headBranch,
                                       res.baseBranch, provider, false};
  debug("PR request: title=" + pr.Title + ", body=" + pr.Body + ", base=" + pr.Base + ", head=" + pr.Head +
        ", provider=" + provider + ", draft=" + (pr.Draft ? "true" : "false"));
  auto after = svc.Changesets().CreatePullRequest(ctx, road.projectID, created->ID, pr);
  if (!after) return core::Fail(core::Wrap(after.error(), "failed to create pull request"));
  res.prURL = !after->PullRequestURL.empty() ? after->PullRequestURL : after->PRUrl;
  res.prStatus = after->PRStatus;
  return res;
}

}  // namespace commands::workflow
