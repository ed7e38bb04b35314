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

struct PublishOptions {
  std::string project, branch, commit_message, version;
  std::chrono::nanoseconds timeout = corvane::DefaultPublishTimeout;
};

core::Status runPublish(Invocation& inv, const corvane::Services& svc, const PublishOptions& o) {
  if (auto st = workflow::CheckTimeout(o.timeout); !st) return st;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const std::string& id = inv.args.at(0);

  inv.out.Progress("Fetching changeset...");
  auto cs = svc.Changesets().GetChangeset(inv.ctx, *projectID, id);
  if (!cs) return core::Fail(cs.error());
  if (cs->Status == "published" && !cs->PublishedToBranchName.empty() && o.branch.empty() && o.version.empty()) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*cs));
    inv.out.PrintSuccess("Changeset is already published");
    inv.out.PrintLabelValue("Branch", cs->PublishedToBranchName);
    if (!cs->PublishedVersionSha.empty()) inv.out.PrintLabelValue("Version", cs->PublishedVersionSha);
    return core::Ok();
  }
  std::string head = o.version;
  if (head.empty()) {
    auto h = workflow::ResolveHeadSha(inv.ctx, svc, *projectID, *cs);
    if (!h) return core::Fail(h.error());
    head = *h;
  }
  std::string branch = o.branch;
  if (branch.empty()) {
    static std::mt19937 rng{std::random_device{}()};
    branch = corvane::BranchWithSuffix("corvane-" + corvane::ShortID(id),
                                       std::uniform_int_distribution<int>(0, 99999)(rng));
  }
  auto project = svc.Projects().GetProject(inv.ctx, *projectID);
  if (!project) return core::Fail(project.error());
  corvane::PushToGitProviderRequest push{corvane::GitProviderForURL(project->GitURL), branch, head,
                                         o.commit_message.empty() ? cs->Name : o.commit_message};
  inv.out.Progress("Publishing changeset to branch " + branch + "...");
  if (auto st = workflow::Push(inv.out, inv.ctx, svc, *projectID, id, push); !st) return st;
  inv.out.Progress("Waiting for the branch to appear on the git provider...");
  auto published = svc.Changesets().AwaitChangesetPublished(inv.ctx, *projectID, id, o.timeout);
  if (!published) return core::Fail(core::Wrap(published.error(), "changeset was not published"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*published));
  inv.out.PrintSuccess("Changeset published");
  inv.out.PrintLabelValue("Branch", published->PublishedToBranchName);
  inv.out.PrintLabelValue("Version", head);
  inv.out.Println();
  inv.out.PrintMuted("Raise a PR: corvane changeset pr " + id + " --project " + o.project);
  return core::Ok();
}

}  // namespace

void AddPublishCmd(Command& group) {
  auto [cmd, o] = group.Add<PublishOptions>(
      {.use = "publish <changeset-id>",
       .short_help = "Publish a changeset to a branch on the git provider",
       .long_help = "Publish a changeset to a branch on your git provider without raising a pull\n"
                    "request. By default the newest changeset version goes to an auto-named branch\n"
                    "\"corvane-<changeset-id-prefix>-<suffix>\", and the command waits until the branch\n"
                    "is visible on the git provider. An already published changeset is reported\n"
                    "without change; --branch republishes it to a new branch.",
       .example = "  corvane changeset publish <changeset-id> --project <project-id>\n"
                  "  corvane changeset publish <changeset-id> --project <project-id> --branch my-fix --commit-message \"Fix\"",
       .args = ExactArgs(1)},
      runPublish);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--branch", &o.branch, "Branch name, used verbatim (auto-named if not provided)");
  cmd.String("--commit-message", &o.commit_message, "Commit message (changeset name if not provided)");
  cmd.String("--version", &o.version, "Changeset version SHA to publish (newest if not provided)");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait for the branch to appear (exit code 6 on expiry)");
}

}  // namespace commands::changeset
