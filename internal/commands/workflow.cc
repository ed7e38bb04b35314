/*
 * Gives the workflow commands their common steps: building messages, checking a reply against what
 * was named, looking up runners and targets, waiting for a process and opening a pull request. The
 * helpers keep no state between calls; printer, context and services come in as arguments, and
 * failures go back as core::Status or core::Result. For a wait, CheckTimeout belongs before any
 * request, WaitForProcess does the polling, and EndWait takes the resulting status last.
 * OpenPullRequest turns a PRRoad into a request for corvane::RunPullRequestFlow, prints the steps
 * that flow reports through a callback, and maps its outcome to a PRResult.
 */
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

// Formats in two passes: the first only measures the length, the second writes into a string of
// exactly that size.
std::string Sprintf(const char* f, ...) {
  va_list ap;
  va_start(ap, f);
  // vsnprintf uses up the va_list it is given, so the measuring pass works on a copy and leaves
  // `ap` intact for the writing pass.
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, f, copy);
  va_end(copy);
  // A negative count means a formatting error; it gives an empty string instead of a huge size.
  std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  // The extra byte is for the terminating NUL, which lands on the string's own terminator.
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, f, ap);
  va_end(ap);
  return out;
}

std::string PublishWaitHelp() {
  // duration_cast drops any remainder, so a bound of 90 seconds would read as 1 minute.
  const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(corvane::DefaultPublishTimeout).count();
  return "Once the branch is pushed, the command waits up to " + std::to_string(minutes) +
         " minutes for it to appear on\n"
         "the git provider; when it has not appeared by then, the command fails with\n"
         "\"changeset was not published: timed out waiting for operation to complete\" and\n"
         "exit status 6.";
}

void WarnOnStderr(const cliio::Printer& out, std::string_view text) { out.PrintWarningOnStderr(text); }

std::string Join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The separator goes in front of the second and later items, so a single item stands alone and
    // an empty list gives an empty string.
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
    // The set only answers whether an id was seen before; the vector keeps the order. For b, a, b
    // the result is b, a.
    if (seen.insert(id).second) out.push_back(id);
  }
  return out;
}

core::Status CheckAllDone(const std::vector<std::string>& named, const std::vector<std::string>& done,
                          std::size_t doneUnnamed, std::string_view noun, std::string_view verb) {
  // A name given twice asks for one thing.
  const auto wanted = Dedup(named);
  // Each name in the reply cancels one wanted name. A name that nobody asked for matches nothing
  // and does not count as work done.
  std::multiset<std::string> given(done.begin(), done.end());
  std::vector<std::string> open;
  for (const auto& n : wanted) {
    if (auto it = given.find(n); it != given.end()) {
      given.erase(it);
    } else {
      open.push_back(n);
    }
  }
  // With a, b, c, a named, a given back and one more done unnamed, three are wanted and b and c
  // stay open. Two is more than one, so the message says 1 of 3 and lists "among: b, c". This test
  // also keeps the unsigned subtraction below from wrapping.
  if (open.size() <= doneUnnamed) return core::Ok();
  const std::size_t undone = open.size() - doneUnnamed;
  // `noun` and `verb` are views that need not end in a NUL, so each is printed with an explicit
  // length, which printf takes as an int.
  return core::Fail(Sprintf("%zu of %zu %.*s not %.*s%s %s", undone, wanted.size(), static_cast<int>(noun.size()),
                            noun.data(), static_cast<int>(verb.size()), verb.data(), doneUnnamed > 0 ? ", among:" : ":",
                            Join(open, ", ").c_str()));
}

core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name) {
  out.Progress("Fetching runner information...");
  auto runners = svc.Processes().ListRunners(ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to fetch runners"));
  for (const auto& r : *runners) {
    // A runner of the right name without a user id is passed over, so a later one of the same name
    // can still be chosen.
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
  // Both the first read and the later ones go through this lambda, which changes only the page
  // number, so project, page size and error wording stay the same.
  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedConstructs> {
    params.Page = n;
    auto page = svc.Constructs().ListConstructs(ctx, params);
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch constructs"));
    return page;
  };
  auto first = read(1);
  if (!first) return core::Fail(first.error());
  const auto bound = static_cast<int>(corvane::WalkBoundsOf(ctx).pages);
  // The walk starts from page 1, already read, and gathers the rest into `first`. If it fails, the
  // pages read so far are dropped and no partial list is returned.
  if (auto st = ReadAllPages(*first, 1, read, bound); !st) return core::Fail(st.error());
  return std::move(first->Docs);
}

// The pointer refers into `targets`, so it is good only while that vector lives unchanged. Callers
// must handle nullptr, which means that no target has this id.
const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id) {
  for (const auto& c : targets) {
    if (c.ID == id) return &c;
  }
  return nullptr;
}

core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout,
                            std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll) {
  // A process that failed or was cancelled also counts as finished, so success here means that it
  // ended, not that it went well. A caller that needs the outcome has to keep the status inside
  // its own `poll`.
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
  // `st` is tested first because an error is there to read only on failure. The context is asked
  // as well, since an interruption may surface as some other error, such as a failed poll. Other
  // failures return without the hint.
  if (st || !(st.error().Is(corvane::ErrWaitTimeout()) || ctx.Err())) return st;
  out.Progress("The " + std::string(what) + " may still be running. Check its status with:");
  out.Progress("  " + statusCommand);
  return st;
}

// `pushed` is read only for a refused push and `changeset` only for a step on a branch, so other
// kinds print nothing and need neither pointer.
void PrintCommonStep(const cliio::Printer& out, const corvane::PullRequestStep& step) {
  using Kind = corvane::PullRequestStep::Kind;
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
  // The caller builds the line before the flag is tested, so the step's pointers used in it must
  // be valid even with debug off.
  auto debug = [&](const std::string& line) {
    if (road.debug) out.Progress("[DEBUG] " + line);
  };
  corvane::PullRequestRequest req;
  req.projectID = road.projectID;
  req.specIDs = road.specIDs;
  req.suffix = corvane::PullRequestRequest::Suffix::Clock;
  req.requireGit = true;
  req.base = road.base;
  // Body and commit message each fall back to the title: with the title "Tune" and neither of them
  // given, all three are "Tune".
  req.names = {.title = road.title,
               .body = road.body.empty() ? road.title : road.body,
               .commitMessage = road.commitMessage.empty() ? road.title : road.commitMessage,
               .stem = road.branchStem};
  req.wording = {.project = "failed to get project",
                 .changeset = "failed to get changeset details",
                 .versions = "",
                 .pullRequest = "failed to create pull request"};
  // The callback holds this function's locals by reference, so it must not be called after the
  // function returns. Which pointers of the step are read depends on its kind.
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
      // The branch name shown is the one sent in the push request.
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
      default: PrintCommonStep(out, s); break;
    }
  };
  auto flow = corvane::RunPullRequestFlow(inv.ctx, svc, inv.Suffixes(), req);
  if (!flow) return core::Fail(flow.error());
  const corvane::Changeset& after = flow->changeset;
  // The address comes from PullRequestURL when that is filled and otherwise from PRUrl; it stays
  // empty when both are.
  return PRResult{.baseBranch = flow->baseBranch,
                  .headBranch = flow->headBranch,
                  .changesetID = flow->changesetID,
                  .prURL = !after.PullRequestURL.empty() ? after.PullRequestURL : after.PRUrl,
                  .prStatus = after.PRStatus};
}

}  // namespace commands::workflow
