#include <random>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/wait.h"

namespace commands::task {
namespace {

struct PROptions {
  std::string title, description, base;
};

// Explains why the service does not allow a pull request for the task.
core::Status refuse(Invocation& inv, const corvane::Task& t) {
  const std::string cs = t.ChangesetID.value_or("");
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
  if (!task->Affordances.CanCreatePullRequest) return refuse(inv, *task);
  if (!task->ChangesetID || task->ChangesetID->empty()) return core::Fail("task has no changeset ID");
  inv.out.Progress("Starting PR creation workflow...");
  const std::string projectID = task->ProjectID;
  const std::string changesetID = *task->ChangesetID;

  debug("Step 1: Getting changeset details...");
  auto cs = svc.Changesets().GetChangeset(inv.ctx, projectID, changesetID);
  if (!cs) return core::Fail(core::Wrap(cs.error(), "failed to get changeset details"));

  debug("Step 2: Getting changeset versions...");
  std::string head;
  if (!cs->PublishedVersionSha.empty() && cs->PublishedVersionSha != cs->BaseVersionSha) {
    head = cs->PublishedVersionSha;
    debug("Using publishedVersionSha: " + head);
  } else {
    auto versions = svc.Changesets().GetChangesetVersions(inv.ctx, projectID, changesetID);
    if (!versions) return core::Fail(core::Wrap(versions.error(), "failed to get changeset versions"));
    if (!versions->Versions.empty()) {
      head = versions->Versions.front().Sha;
      debug("Using latest version SHA: " + head);
    } else {
      head = cs->BaseVersionSha;
      inv.out.Progress("Could not find HEAD SHA, using base SHA (PR may fail)");
    }
  }

  std::string title = o.title, description = o.description, stem;
  if (title.empty() || description.empty()) {
    debug("Step 3: Getting AI-generated PR details from Mirel API...");
    if (auto d = mirel.GetTaskPRDetails(inv.ctx, task->ID); d) {
      if (title.empty() && !d->PRTitle.empty()) {
        title = d->PRTitle;
        inv.out.Progress("Using AI-generated PR title");
      }
      if (description.empty() && !d->PRDescription.empty()) {
        description = d->PRDescription;
        inv.out.Progress("Using AI-generated PR description");
      }
      if (!d->NewBranchName.empty()) {
        stem = d->NewBranchName;
        debug("AI-suggested branch name: " + stem);
      }
    } else {
      inv.out.Progress("Failed to get AI-generated PR details: " + d.error().Text());
      if (description.empty()) description = task->Prompt;
    }
  }
  if (title.empty()) title = task->Name;
  static std::mt19937 rng{std::random_device{}()};
  const std::string branch =
      corvane::BranchWithSuffix(stem.empty() ? changesetID : stem, std::uniform_int_distribution<int>(0, 99999)(rng));

  // The repository decides the provider, as in the optimisation workflow;
  // the project also gives the default base branch.
  debug("Step 5: Getting project details for base branch...");
  auto project = svc.Projects().GetProject(inv.ctx, projectID);
  if (!project) return core::Fail(core::Wrap(project.error(), "failed to get project details"));
  const std::string provider = corvane::GitProviderForURL(project->GitURL);
  const std::string providerTitle = corvane::GitProviderTitle(provider);

  // The pull request must come from a branch the provider has: the one the
  // service says it published to.
  std::string headBranch;
  if (cs->Status == "unpublished") {
    inv.out.Progress(debugMode ? "Step 4: Publishing changeset to git provider..."
                              : "Publishing changeset to git provider...");
    if (auto st = workflow::Push(inv.out, inv.ctx, svc, projectID, changesetID, {provider, branch, head, title}); !st) {
      return st;
    }
    inv.out.Progress("Branch created on " + providerTitle + ": " + branch);
    inv.out.Progress("Waiting for changeset to be published...");
    auto published =
        svc.Changesets().AwaitChangesetPublished(inv.ctx, projectID, changesetID, corvane::DefaultPublishTimeout);
    if (!published) return core::Fail(core::Wrap(published.error(), "changeset was not published"));
    debug("Changeset status after push: " + published->Status);
    debug(std::string("Published branch exists: ") + (published->PublishedBranchExists ? "true" : "false"));
    headBranch = published->PublishedToBranchName;
  } else {
    // Whatever else the service says of the changeset (conflicts, say), a
    // branch it names already exists: open the request from it, push nothing.
    headBranch = cs->PublishedToBranchName;
    if (cs->Status == "published" && !headBranch.empty()) {
      inv.out.Progress("Changeset already published to branch: " + headBranch);
    }
  }
  if (headBranch.empty()) return core::Fail("could not determine the published branch");
  const std::string base = !o.base.empty() ? o.base : !project->GitBranch.empty() ? project->GitBranch : "main";

  inv.out.Progress(debugMode ? "Step 6: Creating pull request on " + providerTitle + "..."
                            : "Creating pull request on " + providerTitle + "...");
  debug("PR request: title=" + title + ", head=" + headBranch + ", base=" + base);
  auto after = svc.Changesets().CreatePullRequest(inv.ctx, projectID, changesetID,
                                                  {title, description, headBranch, base, provider, false});
  if (!after) return core::Fail(core::Wrap(after.error(), "failed to create pull request"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*after));

  inv.out.PrintSuccess("Pull request created successfully!");
  inv.out.Println();
  inv.out.PrintTitle("Pull Request Details");
  inv.out.PrintLabelValue("Title", title);
  inv.out.PrintLabelValue("Base Branch", base);
  inv.out.PrintLabelValue("Head Branch", headBranch);
  const std::string url = !after->PullRequestURL.empty() ? after->PullRequestURL : after->PRUrl;
  if (!url.empty()) inv.out.PrintLabelValue("URL", url);
  if (!after->PRStatus.empty()) inv.out.PrintLabelValue("Status", after->PRStatus);
  inv.out.Println();
  if (!url.empty()) inv.out.PrintMuted("View your pull request: " + url);
  return core::Ok();
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <task-id>",
       .short_help = "Create a pull request from a completed task",
       .long_help = "Create a pull request on your git provider from the changes of a task. The task\n"
                    "must have completed and have a changeset.",
       .example = "  corvane task pr <task-id>\n"
                  "  corvane task pr <task-id> --title \"Add input validation\"\n"
                  "  corvane task pr <task-id> -t \"Add input validation\" -d \"Validates every form field\"\n"
                  "  corvane task pr <task-id> --base develop",
       .args = ExactArgs(1)},
      runPR);
  cmd.String("-t,--title", &o.title, "Pull request title (optional, AI-generated if not provided)");
  cmd.String("-d,--description", &o.description, "Pull request description (optional, AI-generated if not provided)");
  cmd.String("-b,--base", &o.base, "Base branch for the PR (optional, uses project default if not provided)");
}

}  // namespace commands::task
