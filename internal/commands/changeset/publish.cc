// changeset publish: publish a changeset to a branch on the git provider.
#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/commands/shared/waiting.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/pull_request_flow.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/wait.h"

namespace commands::changeset {
namespace {

// Publishes a changeset to a branch without opening a pull request, using the same flow as the pr
// command with that last stage turned off. runPublish decides from the flags whether an existing
// publication ends the command or is replaced by a new push. The flow then returns the changeset
// and whether it stopped early, which selects one of two text reports. With JSON output both cases
// emit the changeset record alone.
struct PublishOptions {
  std::string project, branch, commit_message, version;
  std::chrono::nanoseconds timeout = corvane::DefaultPublishTimeout;
};

core::Status runPublish(Invocation& inv, const corvane::Services& svc, const PublishOptions& o) {
  using Kind = corvane::PullRequestStep::Kind;
  // Checked before any service call, so a bad --timeout fails without a request being sent or a
  // branch being pushed.
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const std::string& id = inv.args.at(0);

  // Without --branch and --version, reuse is StopWhenPublished. With --version abc alone it is
  // Never, headSha is abc and the branch name stays empty, which leaves the naming to the flow.
  corvane::PullRequestRequest req;
  req.projectID = *projectID;
  req.changesetID = id;
  // Naming a branch or a version publishes again, whatever the changeset is on.
  req.reuse = o.branch.empty() && o.version.empty() ? corvane::PullRequestRequest::Reuse::StopWhenPublished
                                                    : corvane::PullRequestRequest::Reuse::Never;
  req.headSha = o.version;
  // Set as branch and not as stem, in line with the flag's promise that the name is used verbatim.
  req.names.branch = o.branch;
  req.name = [&](const corvane::Changeset& cs, corvane::PullRequestNames& n) -> core::Status {
    // Title and body are not filled in because no pull request is opened. A changeset named "Fix
    // parser" is committed as "Fix parser" unless --commit-message says otherwise.
    n.commitMessage = o.commit_message.empty() ? cs.Name : o.commit_message;
    return core::Ok();
  };
  // Keeps the flow from going on to a pull request; without this line the command would do more
  // than publish.
  req.openPullRequest = false;
  req.timeout = o.timeout;
  req.report = [&](const corvane::PullRequestStep& s) {
    switch (s.kind) {
      case Kind::ReadingChangeset: inv.out.Progress("Fetching changeset..."); break;
      // As in the pr command, s.push is read only while handling the Pushing step.
      case Kind::Pushing: inv.out.Progress("Publishing changeset to branch " + s.push->BranchName + "..."); break;
      case Kind::Waiting: inv.out.Progress("Waiting for the branch to appear on the git provider..."); break;
      default: shared::PrintCommonStep(inv.out, s); break;
    }
  };
  // The callbacks hold references to o and inv, which are both alive for the whole call.
  auto flow = corvane::RunPullRequestFlow(inv.ctx, svc, inv.Suffixes(), req);
  if (!flow) return core::Fail(flow.error());
  const corvane::Changeset& cs = flow->changeset;
  // Nothing was pushed in this case. It is a success, not an error, so running the command again
  // on a published changeset does no harm to a script that checks the exit code.
  if (flow->stopped) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(cs));
    inv.out.PrintSuccess("Changeset is already published");
    inv.out.PrintLabelValue("Branch", cs.PublishedToBranchName);
    // The record may name a branch without a version SHA, so the label is dropped when there is no
    // value.
    if (!cs.PublishedVersionSha.empty()) inv.out.PrintLabelValue("Version", cs.PublishedVersionSha);
    return core::Ok();
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(cs));
  inv.out.PrintSuccess("Changeset published");
  inv.out.PrintLabelValue("Branch", cs.PublishedToBranchName);
  // Takes the SHA from the flow's result and not from the changeset record, whose published SHA
  // can be empty, as the check above allows for.
  inv.out.PrintLabelValue("Version", flow->headSha);
  inv.out.Println();
  // Points to the pr command, which can build on this publication because it asks for
  // Reuse::WhenPublished.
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
       .example =
           "  corvane changeset publish <changeset-id> --project <project-id>\n"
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
