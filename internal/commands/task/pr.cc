// task pr: create a pull request from a completed task.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/commands/task/subcommands.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/pull_request_flow.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Turns a finished task's changeset into a pull request. runPR reads the task, leaves through
// refuse when the service does not allow a request, and otherwise fills one request object for the
// shared pull request flow. That object carries two callbacks, one that settles the title, body
// and branch stem and one that prints progress. Both capture runPR's locals by reference, so they
// must not be called after runPR returns. The command-line options enter as starting values, and
// empty ones are filled in on the way.
struct PROptions {
  std::string title, description, base;
};

// Explains why the service does not allow a pull request for the task.
core::Status refuse(Invocation& inv, const corvane::Task& t) {
  const std::string cs = t.ChangesetID.value_or("");
  // Having a changeset and a finished agent rules out the two plain reasons, so what remains is an
  // existing request or a task that does not support one. The review link is printed only if the
  // service lets the user view it and it is not empty.
  if (!cs.empty() && (t.AgentStatus == "completed" || t.AgentStatus == "ready_for_review")) {
    inv.out.Progress("This task may already have a pull request or may not support PR creation.");
    if (t.Affordances.CanViewPullRequest && t.ChangesetReviewURL && !t.ChangesetReviewURL->empty()) {
      inv.out.Progress("View existing PR: " + *t.ChangesetReviewURL);
    }
  } else if (!cs.empty()) {
    inv.out.Progress("Reason: Task is not completed (status: " + t.AgentStatus + ")");
    inv.out.Progress("Wait for the task to complete before creating a PR.");
  } else {
    inv.out.Progress("Reason: Task has no associated changeset");
    inv.out.Progress("The task may not have completed successfully or may not have made any code changes.");
  }
  // Each branch above only prints its reason as progress; the failure returned here is what makes
  // the command fail in all three cases.
  return core::Fail("this task cannot create a pull request");
}

core::Status runPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  auto& mirel = svc.Mirel();
  const bool debugMode = svc.Config().Debug;
  auto debug = [&](const std::string& line) {
    if (debugMode) inv.out.Progress(line);
  };

  inv.out.Progress("Fetching task details...");
  auto task = mirel.GetTask(inv.ctx, inv.args.at(0));
  if (!task) return core::Fail(core::Wrap(task.error(), "failed to fetch task"));
  // This test comes before the changeset check so that a refused task gets the fuller explanation
  // from refuse, which also covers a missing changeset.
  if (!task->Affordances.CanCreatePullRequest) return refuse(inv, *task);
  // Guards the dereference of ChangesetID below, for a task that the service allows a request for
  // without naming a changeset.
  if (!task->ChangesetID || task->ChangesetID->empty()) return core::Fail("task has no changeset ID");
  inv.out.Progress("Starting PR creation workflow...");
  const std::string projectID = task->ProjectID;
  const std::string changesetID = *task->ChangesetID;

  using Kind = corvane::PullRequestStep::Kind;
  corvane::PullRequestRequest req;
  req.projectID = projectID;
  req.changesetID = changesetID;
  req.head = corvane::PullRequestRequest::Head::OrBase;
  // The pull request must come from a branch the provider has: the one the
  // service says it published to. Whatever else the service says of the
  // changeset (conflicts, say), a branch it names already exists: open the
  // request from it, push nothing.
  req.reuse = corvane::PullRequestRequest::Reuse::UnlessUnpublished;
  req.branchFromService = true;
  // An empty base means the user chose none. The branch really used is read back from the flow's
  // result for the final report.
  req.base = o.base;
  req.wording = {.project = "failed to get project details",
                 .changeset = "failed to get changeset details",
                 .versions = "failed to get changeset versions",
                 .pullRequest = "failed to create pull request"};
  // Values from the flags go in first, and the callback below fills only empty fields, so a flag
  // wins over generated text.
  req.names = {.title = o.title, .body = o.description};
  // Settles each name by falling back step by step. With -t "Fix" and no -d, the title stays
  // "Fix", the body comes from the generated description, and the stem from the suggested branch
  // name if there is one.
  req.name = [&](const corvane::Changeset&, corvane::PullRequestNames& n) -> core::Status {
    // With both title and body given, the details are not requested at all, so no branch name is
    // suggested and an empty stem becomes the changeset ID.
    if (n.title.empty() || n.body.empty()) {
      debug("Step 3: Getting AI-generated PR details from Mirel API...");
      if (auto d = mirel.GetTaskPRDetails(inv.ctx, task->ID); d) {
        if (n.title.empty() && !d->PRTitle.empty()) {
          n.title = d->PRTitle;
          inv.out.Progress("Using AI-generated PR title");
        }
        if (n.body.empty() && !d->PRDescription.empty()) {
          n.body = d->PRDescription;
          inv.out.Progress("Using AI-generated PR description");
        }
        if (!d->NewBranchName.empty()) {
          n.stem = d->NewBranchName;
          debug("AI-suggested branch name: " + n.stem);
        }
      } else {
        // A failed lookup does not end the command. The task's prompt stands in for a missing
        // body, and the fallbacks below still supply a title and a stem.
        inv.out.Progress({"Failed to get AI-generated PR details: ", d.error()});
        if (n.body.empty()) n.body = task->Prompt;
      }
    }
    if (n.title.empty()) n.title = task->Name;
    if (n.stem.empty()) n.stem = changesetID;
    // Copied after the title has its final value; set earlier, the commit message could miss the
    // generated title or the task name.
    n.commitMessage = n.title;
    return core::Ok();
  };
  std::string providerTitle;
  // The pointers in a step (push, changeset, pullRequest) are dereferenced only under the kinds
  // that go with them. A new case should read only what its own kind supplies.
  req.report = [&](const corvane::PullRequestStep& s) {
    switch (s.kind) {
      case Kind::ReadingChangeset: debug("Step 1: Getting changeset details..."); break;
      case Kind::ChangesetRead: debug("Step 2: Getting changeset versions..."); break;
      case Kind::HeadChosen:
        if (s.head == corvane::PullRequestStep::Head::Published) {
          debug("Using publishedVersionSha: " + std::string(s.sha));
        } else if (s.head == corvane::PullRequestStep::Head::Latest) {
          debug("Using latest version SHA: " + std::string(s.sha));
        } else {
          // Shown even without debug mode, unlike the two normal choices above, because the
          // request may fail later on account of it.
          inv.out.Progress("Could not find HEAD SHA, using base SHA (PR may fail)");
        }
        break;
      case Kind::ReadingProject: debug("Step 5: Getting project details for base branch..."); break;
      case Kind::Pushing:
        inv.out.Progress(debugMode ? "Step 4: Publishing changeset to git provider..."
                                   : "Publishing changeset to git provider...");
        break;
      case Kind::Pushed:
        inv.out.Progress("Branch created on " + corvane::GitProviderTitle(s.push->Provider) + ": " +
                         s.push->BranchName);
        break;
      case Kind::Waiting: inv.out.Progress("Waiting for changeset to be published..."); break;
      case Kind::Published:
        debug("Changeset status after push: " + s.changeset->Status);
        debug(std::string("Published branch exists: ") + (s.changeset->PublishedBranchExists ? "true" : "false"));
        break;
      case Kind::OpeningPullRequest:
        providerTitle = corvane::GitProviderTitle(s.pullRequest->Provider);
        inv.out.Progress(debugMode ? "Step 6: Creating pull request on " + providerTitle + "..."
                                   : "Creating pull request on " + providerTitle + "...");
        debug("PR request: title=" + s.pullRequest->Title + ", head=" + s.pullRequest->Head +
              ", base=" + s.pullRequest->Base);
        break;
      // Kinds not named above go to the shared printer, so a kind added to the flow still compiles
      // here without a case of its own.
      default: shared::PrintCommonStep(inv.out, s); break;
    }
  };
  auto flow = corvane::RunPullRequestFlow(inv.ctx, svc, inv.Suffixes(), req);
  if (!flow) return core::Fail(flow.error());
  // The report uses the names and branches the flow ended with, not the options, which may have
  // been empty.
  return shared::ReportPullRequest(inv,
                                   {.createdLine = "Pull request created successfully!",
                                    .title = flow->names.title,
                                    .baseBranch = flow->baseBranch,
                                    .headBranch = flow->headBranch},
                                   flow->changeset);
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <task-id>",
       .short_help = "Create a pull request from a completed task",
       .long_help = "Create a pull request on your git provider from the changes of a task. The task\n"
                    "must have completed and have a changeset.\n\n" +
                    shared::PublishWaitHelp(),
       .example = "  corvane task pr <task-id>\n"
                  "  corvane task pr <task-id> --title \"Add input validation\"\n"
                  "  corvane task pr <task-id> -t \"Add input validation\" -d \"Validates every form field\"\n"
                  "  corvane task pr <task-id> --base develop",
       .args = ExactArgs(1)},
      runPR);
  // The options start empty and runPR reads empty as not given, so passing --title "" has the same
  // effect as leaving the flag out.
  cmd.String("-t,--title", &o.title, "Pull request title (optional, AI-generated if not provided)");
  cmd.String("-d,--description", &o.description, "Pull request description (optional, AI-generated if not provided)");
  cmd.String("-b,--base", &o.base, "Base branch for the PR (optional, uses project default if not provided)");
}

}  // namespace commands::task
