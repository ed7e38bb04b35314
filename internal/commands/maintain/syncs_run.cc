// maintain syncs run: run an issue sync.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/jobs.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/shared/waiting.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Starts a sync for the issue ids given as arguments, or for all outdated issues when there are
// none, and can wait for it to end. The record returned at the start is replaced by the last
// polled state after a wait, and the output is made from that one record. The start status decides
// whether waiting and success messages happen and is returned once the record has been shown.
const JobWords kSync{"sync", "syncs", "Syncs"};

// The issue ids are not held here; they come from the positional arguments. Waiting is off by
// default and limited to 20 minutes.
struct SyncRunOptions {
  std::string project;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

void printSyncDetails(const Invocation& inv, const corvane::MaintainSync& s) {
  inv.out.PrintLabelValue("Sync ID", s.ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(s.Status));
  inv.out.PrintLabelValue("Project ID", s.ProjectID);
  // An empty id list is shown as "all outdated" rather than 0, matching a start without arguments.
  // Adding the count to an empty StyledText gives both arms of the conditional the same type.
  inv.out.PrintLabelValue("Issues", s.IssueIDs.empty() ? inv.out.Render(cliio::MutedStyle, "all outdated")
                                                       : cliio::StyledText() + std::to_string(s.IssueIDs.size()));
  if (!s.AgentRunID.empty()) inv.out.PrintLabelValueMuted("Agent Run ID", s.AgentRunID);
  if (!s.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", s.CreatedAt);
}

core::Status runSyncsRun(Invocation& inv, const corvane::Services& svc, const SyncRunOptions& o) {
  // Done first, so a bad timeout is reported before anything is started, with or without --wait.
  if (auto st = shared::CheckTimeout(o.timeout); !st) return st;
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& maintain = svc.Maintain();

  inv.out.Progress(inv.args.empty() ? std::string("Starting sync for all outdated issues...")
                                    : Sprintf("Starting sync for %zu issue(s)...", inv.args.size()));
  // The arguments are passed as they are; an empty list is the request for all outdated issues,
  // not an error.
  auto sync = maintain.SyncIssues(inv.ctx, *projectID, inv.args);
  if (!sync) return core::Fail(sync.error());
  // Kept until the end: a failing status skips the wait and the success message, yet the sync's
  // details or JSON are still printed.
  auto started = shared::CheckStarted("sync", {sync->Status, {}, {}});
  if (o.wait && started) {
    inv.out.Progress("Sync ID: " + sync->ID);
    // Receives the latest polled sync and stays empty if the wait ends before one was fetched. The
    // record from the start is then what gets reported.
    std::optional<corvane::MaintainSync> last;
    auto st = WaitForJob<corvane::MaintainSync>(
        inv.out, inv.ctx, kSync, o.timeout, inv.pace.poll,
        [&](const core::Context& c) { return corvane::FindSync(c, maintain, *projectID, sync->ID); }, last);
    // A sync that ended is its own outcome; any other end leaves it running.
    const bool ended = last && corvane::MaintainJobFinished(last->Status);
    // The polled state replaces the start record only now, since the wait's callback reads the
    // sync id from it and ended needs the status before the move.
    if (last) *sync = std::move(*last);
    if (!st) {
      if (!ended) (void)shared::EndWait(inv.out, st, "sync", "corvane maintain syncs list --project " + *projectID);
      // Reports with the original wait error and the newest record, whether the sync itself ended
      // badly or only the waiting stopped.
      return ReportFailedWait(inv.out, kSync, *sync, st.error());
    }
  }
  if (inv.JSON()) {
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*sync)); !st) return st;
    return started;
  }
  if (started) {
    // With --wait the polled status is put in the sentence, for example "Sync done.".
    inv.out.PrintSuccess(o.wait ? "Sync " + sync->Status + "." : std::string("Sync started."));
    inv.out.Println();
  }
  printSyncDetails(inv, *sync);
  return started;
}

}  // namespace

void AddSyncsRunCmd(Command& group) {
  auto [cmd, o] = group.Add<SyncRunOptions>(
      {.use = "run [<issue-id>...]",
       .short_help = "Run an issue sync",
       .long_help = "Re-evaluate issues that may have moved, been fixed or become obsolete: the issues\n"
                    "given, or all outdated issues of the project when none is given. --wait blocks\n"
                    "until the sync reaches a terminal state (done, failed or cancelled).",
       .example = "  corvane maintain syncs run --project <project-id>\n"
                  "  corvane maintain syncs run <issue-id> <issue-id> --project <project-id> --wait",
       .args = ArbitraryArgs()},
      runSyncsRun);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Bool("--wait", &o.wait, "Block until the sync completes or fails");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::maintain
