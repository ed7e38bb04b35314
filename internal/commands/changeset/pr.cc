// changeset pr: publish a changeset and raise a pull request.
#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/pull_request_flow.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::changeset {
namespace {

// Publishes a changeset and opens a pull request from it by configuring the shared pull request
// flow. runPR fills a request with the user's choices and two callbacks: one settles the title,
// body, branch stem and commit message, the other turns flow steps into progress lines. Both
// capture locals of runPR by reference, so the request must not outlive that function. The result
// is reported from what the flow returns, not from the flags.
struct PROptions {
  std::string project, title, description, base, branch, commit_message;
};

core::Status runPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  using Kind = corvane::PullRequestStep::Kind;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const std::string& id = inv.args.at(0);

  corvane::PullRequestRequest req;
  req.projectID = *projectID;
  req.changesetID = id;
  // Allows an existing publication to be used again, unlike publish, which either stops there or
  // publishes anew.
  req.reuse = corvane::PullRequestRequest::Reuse::WhenPublished;
  req.refuseOpenPullRequest = true;
  req.base = o.base;
  // Flags the user left out stay empty here, and the callback below treats empty as "still to be
  // chosen". --branch goes into stem, whereas publish puts its flag into names.branch.
  req.names = {.title = o.title, .body = o.description, .stem = o.branch};
  req.name = [&](const corvane::Changeset& cs, corvane::PullRequestNames& n) -> core::Status {
    // One request supplies all three values, so it is made if at least one is missing and skipped
    // when the user gave them all. The checks inside keep the user's own values: with only -t
    // given, the title stays and just the body and stem are taken from the generated details.
    if (n.title.empty() || n.body.empty() || n.stem.empty()) {
      inv.out.Progress("Generating PR details...");
      if (auto d = svc.Changesets().GetChangesetPRDetails(inv.ctx, *projectID, id); d) {
        if (n.title.empty()) n.title = d->PRTitle;
        if (n.body.empty()) n.body = d->PRDescription;
        if (n.stem.empty()) n.stem = d->NewBranchName;
      } else {
        // A failed generation is reported as progress and does not stop the command; the fallbacks
        // below take over.
        inv.out.Progress({"Could not generate PR details: ", d.error()});
      }
    }
    // Only the title falls back to the changeset's name. Body and stem may still be empty when
    // this callback returns.
    if (n.title.empty()) n.title = cs.Name;
    // Must follow the title fallback, since the title is the default commit message. With no flags
    // and a generated title "Faster parser", the commit message is "Faster parser"; if generation
    // failed, both are the changeset's name.
    n.commitMessage = o.commit_message.empty() ? n.title : o.commit_message;
    return core::Ok();
  };
  req.report = [&](const corvane::PullRequestStep& s) {
    switch (s.kind) {
      case Kind::ReadingChangeset: inv.out.Progress("Fetching changeset..."); break;
      // s.push is dereferenced only for the Pushing step; do not read it in the other cases.
      case Kind::Pushing: inv.out.Progress("Publishing changeset to branch " + s.push->BranchName + "..."); break;
      case Kind::Waiting: inv.out.Progress("Waiting for the branch to appear on the git provider..."); break;
      case Kind::OpeningPullRequest: inv.out.Progress("Creating pull request..."); break;
      // Steps without wording of their own here go to the shared printer, so a new step kind needs
      // no change in this switch.
      default: shared::PrintCommonStep(inv.out, s); break;
    }
  };
  auto flow = corvane::RunPullRequestFlow(inv.ctx, svc, inv.Suffixes(), req);
  if (!flow) return core::Fail(flow.error());
  // Title and branches come from the flow because they may have been generated or defaulted, in
  // which case the options are empty.
  return shared::ReportPullRequest(inv,
                                   {.createdLine = "Pull request created",
                                    .title = flow->names.title,
                                    .baseBranch = flow->baseBranch,
                                    .headBranch = flow->headBranch,
                                    .compact = true},
                                   flow->changeset);
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <changeset-id>",
       .short_help = "Publish a changeset and raise a pull request",
       .long_help = "Publish a changeset to a branch on your git provider and raise a pull request from\n"
                    "it. Works on any changeset, whatever produced it (optimisation solutions, tasks,\n"
                    "plans, chats, maintain fixes), so the whole loop can be driven from the terminal.\n"
                    "Title and description are AI-generated when not given.\n\n" +
                    shared::PublishWaitHelp(),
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
