#include <random>

#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/wait.h"

namespace commands::changeset {
namespace {

struct PROptions {
  std::string project, title, description, base, branch, commit_message;
};

core::Status runPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const std::string& id = inv.args.at(0);

  inv.out.Progress("Fetching changeset...");
  auto cs = svc.Changesets().GetChangeset(inv.ctx, *projectID, id);
  if (!cs) return core::Fail(cs.error());
  if (!cs->PRUrl.empty()) return core::Fail("changeset already has a pull request: " + cs->PRUrl);
  auto head = workflow::ResolveHeadSha(inv.ctx, svc, *projectID, *cs);
  if (!head) return core::Fail(head.error());

  std::string title = o.title, description = o.description, stem = o.branch;
  if (title.empty() || description.empty() || stem.empty()) {
    inv.out.Progress("Generating PR details...");
    if (auto d = svc.Changesets().GetChangesetPRDetails(inv.ctx, *projectID, id); d) {
      if (title.empty()) title = d->PRTitle;
      if (description.empty()) description = d->PRDescription;
      if (stem.empty()) stem = d->NewBranchName;
    } else {
      inv.out.Progress("Could not generate PR details: " + d.error().Text());
    }
  }
  if (title.empty()) title = cs->Name;
  if (stem.empty()) stem = "corvane-" + corvane::ShortID(id);

  // The provider comes from the repository; the project also gives the base.
  auto project = svc.Projects().GetProject(inv.ctx, *projectID);
  if (!project) return core::Fail(project.error());
  const std::string provider = corvane::GitProviderForURL(project->GitURL);

  std::string headBranch;
  if (cs->Status == "published" && !cs->PublishedToBranchName.empty()) {
    headBranch = cs->PublishedToBranchName;
    inv.out.Progress("Changeset already published to branch: " + headBranch);
  } else {
    static std::mt19937 rng{std::random_device{}()};
    headBranch = corvane::BranchWithSuffix(stem, std::uniform_int_distribution<int>(0, 99999)(rng));
    inv.out.Progress("Publishing changeset to branch " + headBranch + "...");
    corvane::PushToGitProviderRequest push{provider, headBranch, *head,
                                           o.commit_message.empty() ? title : o.commit_message};
    if (auto st = workflow::Push(inv.out, inv.ctx, svc, *projectID, id, push); !st) return st;
    inv.out.Progress("Waiting for the branch to appear on the git provider...");
    auto published = svc.Changesets().AwaitChangesetPublished(inv.ctx, *projectID, id, corvane::DefaultPublishTimeout);
    if (!published) return core::Fail(core::Wrap(published.error(), "changeset was not published"));
  }
  const std::string base = !o.base.empty() ? o.base : !project->GitBranch.empty() ? project->GitBranch : "main";

  inv.out.Progress("Creating pull request...");
  auto after = svc.Changesets().CreatePullRequest(inv.ctx, *projectID, id,
                                                  {title, description, headBranch, base, provider, false});
  if (!after) return core::Fail(after.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*after));
  inv.out.PrintSuccess("Pull request created");
  inv.out.PrintLabelValue("Title", title);
  inv.out.PrintLabelValue("Branch", headBranch + " -> " + base);
  const std::string url = !after->PullRequestURL.empty() ? after->PullRequestURL : after->PRUrl;
  if (!url.empty()) inv.out.PrintLabelValue("URL", url);
  return core::Ok();
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <changeset-id>",
       .short_help = "Publish a changeset and raise a pull request",
       .long_help = "Publish a changeset to a branch on your git provider and raise a pull request from\n"
                    "it. Works on any changeset, whatever produced it (optimisation solutions, tasks,\n"
                    "plans, chats, maintain fixes), so the whole loop can be driven from the terminal.\n"
                    "Title and description are AI-generated when not given.",
       .example = "  corvane changeset pr <changeset-id> --project <project-id>\n"
                  "  corvane changeset pr <changeset-id> --project <project-id> -t \"Faster parser\" -b develop",
       .args = ExactArgs(1)},
      runPR);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-t,--title", &o.title, "Pull request title (AI-generated if not provided)");
  cmd.String("-d,--description", &o.description, "Pull request description (AI-generated if not provided)");
  cmd.String("-b,--base", &o.base, "Base branch (project default if not provided)");
  cmd.String("--branch", &o.branch, "Head branch name (suggested/derived if not provided)");
  cmd.String("--commit-message", &o.commit_message, "Commit message when publishing (PR title if not provided)");
}

}  // namespace commands::changeset
