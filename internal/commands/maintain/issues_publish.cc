// maintain issues publish: publish an issue's fix changeset to a branch.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/publish.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

// Pushes the fix changeset of one issue to a branch and reports where it went. A run first loads
// the project and issue together, then passes both to the publishing helper, and prints from the
// changeset and branch that helper returns. JSON mode emits only the changeset record and skips
// the text report.
struct PublishOptions {
  std::string project;
};

core::Status runIssuesPublish(Invocation& inv, const corvane::Services& svc, const PublishOptions& o) {
  auto loaded = LoadProjectIssue(inv, svc, o.project);
  if (!loaded) return core::Fail(loaded.error());
  // Both pointers look into `loaded`, so it has to stay alive and unchanged until the last use of
  // the issue below.
  const std::string* projectID = &loaded->projectID;
  const corvane::MaintainIssue* issue = &loaded->issue;
  // The issue's name becomes the commit message: an issue named "Leaked handle" gives "fix: Leaked
  // handle".
  auto published = PublishIssueChangeset(inv, svc, *projectID, *issue, "fix: " + issue->Name);
  if (!published) return core::Fail(published.error());
  const auto& cs = published->changeset;
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(cs));
  inv.out.PrintSuccess("Changeset published");
  inv.out.Println();
  inv.out.PrintTitle("Published Branch");
  inv.out.PrintLabelValue("Issue", ShownID(*issue));
  inv.out.PrintLabelValue("Changeset ID", cs.ID);
  inv.out.PrintLabelValue("Branch", published->branch);
  // A changeset that already has a pull request shows its URL; otherwise the command that opens
  // one is suggested.
  if (!cs.PRUrl.empty()) {
    inv.out.PrintLabelValue("Existing PR", cs.PRUrl);
  } else {
    inv.out.Println();
    // The hint repeats the project as the user typed it, name or ID, so it can be run again as it
    // stands.
    inv.out.PrintMuted("Open a PR with: corvane maintain issues pr " + ShownID(*issue) + " --project " + o.project);
  }
  return core::Ok();
}

}  // namespace

void AddIssuesPublishCmd(Command& group) {
  auto [cmd, o] = group.Add<PublishOptions>(
      {.use = "publish <issue-id>",
       .short_help = "Publish an issue's fix changeset to a branch",
       .long_help = "Push the issue's fix changeset to a new branch on the project's git provider and\n"
                    "report the branch name, without opening a pull request ('issues pr' does both in\n"
                    "one step). The issue must already have a changeset; a changeset that is already\n"
                    "published reports its existing branch.",
       .example = "  corvane maintain issues publish <issue-id> --project <project-id>",
       .args = ExactArgs(1)},
      runIssuesPublish);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
}

}  // namespace commands::maintain
