// maintain issues pr: open a pull request for a fixed issue.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/publish.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

// Opens a pull request from the changeset that holds an issue's fix. The issue is loaded first,
// and the command ends early if it has no changeset or already has a pull request. Otherwise the
// changeset is published to a branch, and that branch, its provider and the chosen base go into
// the pull request. Title, description and base each fall back to a derived value when their flag
// is empty.
struct PROptions {
  std::string project, title, description, base;
};

core::Status runIssuesPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  auto loaded = LoadProjectIssue(inv, svc, o.project);
  if (!loaded) return core::Fail(loaded.error());
  // These point into loaded, which lives until the function returns, so they stay valid through
  // the calls below.
  const std::string* projectID = &loaded->projectID;
  const corvane::MaintainIssue* issue = &loaded->issue;
  const std::string shown = ShownID(*issue);
  // This check comes before the one for an existing pull request, so an issue without a changeset
  // fails here whatever its URL field holds. The advice goes out as progress messages, and the
  // returned error carries the reason.
  if (issue->ChangesetID.empty()) {
    inv.out.Progress("The issue has no fix changeset yet.");
    inv.out.Progress("Run 'corvane maintain issues fix " + shown + "' first, then retry.");
    return core::Fail("issue " + shown + " has no changeset to open a PR from");
  }
  // An existing pull request counts as success, and returning here keeps a repeated run from
  // publishing the changeset again. The JSON in this case is the issue itself, not the report made
  // after a creation.
  if (!issue->PRUrl.empty()) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*issue));
    inv.out.PrintTitle("Pull Request Already Exists");
    inv.out.PrintLabelValue("Issue", shown);
    if (!issue->PRStatus.empty()) inv.out.PrintLabelValue("Status", issue->PRStatus);
    inv.out.PrintLabelValue("URL", issue->PRUrl);
    return core::Ok();
  }
  // An issue named "Close file handles" gives the title "fix: Close file handles"; a title passed
  // by flag is used as is, without the prefix.
  const std::string title = o.title.empty() ? "fix: " + issue->Name : o.title;
  const std::string body = o.description.empty() ? BuildIssuePRBody(*issue) : o.description;
  // Must run before the request below, which needs the branch and provider it returns. The same
  // title is passed to both steps.
  auto published = PublishIssueChangeset(inv, svc, *projectID, *issue, title);
  if (!published) return core::Fail(published.error());
  // The --base flag wins, then the branch reported by publishing, then "main". With no flag and a
  // reported branch of "develop", the pull request targets "develop".
  const std::string base = !o.base.empty() ? o.base : !published->gitBranch.empty() ? published->gitBranch : "main";

  inv.out.Progress("Creating pull request...");
  auto cs = svc.Changesets().CreatePullRequest(inv.ctx, *projectID, issue->ChangesetID,
                                               {title, body, published->branch, base, published->provider, false});
  // The added context tells this failure apart from a publishing error, which is returned
  // unwrapped above.
  if (!cs) return core::Fail(core::Wrap(cs.error(), "failed to create pull request"));
  return shared::ReportPullRequest(inv,
                                   {.createdLine = "Pull request created",
                                    .title = title,
                                    .baseBranch = base,
                                    .headBranch = published->branch,
                                    .leading = {{"Issue", shown}}},
                                   *cs);
}

}  // namespace

void AddIssuesPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr <issue-id>",
       .short_help = "Open a pull request for a fixed issue",
       .long_help = "Push the issue's fix changeset to a new branch and open a pull request against the\n"
                    "project's default branch. The issue must already have a changeset. Title and\n"
                    "description default to the issue's name and description unless --title or\n"
                    "--description is given.\n\n" +
                    shared::PublishWaitHelp(),
       .example = "  corvane maintain issues pr <issue-id> --project <project-id>\n"
                  "  corvane maintain issues pr <issue-id> -p <project-id> -t \"fix: close file handles\" -b develop",
       .args = ExactArgs(1)},
      runIssuesPR);
  // Required because both the issue lookup and the pull request call work within a project, which
  // the issue ID argument does not supply.
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-t,--title", &o.title, "Pull request title (optional, derived from the issue if not provided)");
  cmd.String("-d,--description", &o.description,
             "Pull request description (optional, derived from the issue if not provided)");
  cmd.String("-b,--base", &o.base, "Base branch for the PR (optional, uses the project default if not provided)");
}

}  // namespace commands::maintain
