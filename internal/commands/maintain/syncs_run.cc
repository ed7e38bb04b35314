#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/jobs.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/tamsel.h"

namespace commands::maintain {
namespace {

using workflow::Sprintf;

const JobWords kSync{"sync", "syncs", "Syncs"};

struct SyncRunOptions {
  std::string project;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

void printSyncDetails(const Invocation& inv, const corvane::MaintainSync& s) {
  cliio::PrintLabelValue("Sync ID", Safe(inv, s.ID));
  cliio::PrintLabelValue("Status", cliio::StatusBadge(Safe(inv, s.Status)));
  cliio::PrintLabelValue("Project ID", Safe(inv, s.ProjectID));
  cliio::PrintLabelValue("Issues", s.IssueIDs.empty() ? cliio::MutedStyle.Render("all outdated")
                                                      : std::to_string(s.IssueIDs.size()));
  if (!s.AgentRunID.empty()) cliio::PrintLabelValueMuted("Agent Run ID", Safe(inv, s.AgentRunID));
  if (!s.CreatedAt.empty()) cliio::PrintLabelValueMuted("Created", Safe(inv, s.CreatedAt));
}

core::Status runSyncsRun(Invocation& inv, const SyncRunOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto projectID = (*svc)->Tamsel->ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& maintain = *(*svc)->Maintain;

  cliio::Progress(inv.args.empty() ? std::string("Starting sync for all outdated issues...")
                                   : Sprintf("Starting sync for %zu issue(s)...", inv.args.size()));
  auto sync = maintain.SyncIssues(inv.ctx, *projectID, inv.args);
  if (!sync) return core::Fail(sync.error());
  if (o.wait) {
    std::optional<corvane::MaintainSync> last;
    auto st = WaitForJob<corvane::MaintainSync>(
        inv.ctx, kSync, o.timeout,
        [&](const core::Context& c) { return corvane::FindSync(c, maintain, *projectID, sync->ID); }, last);
    if (last) *sync = std::move(*last);
    if (!st) return ReportFailedWait(kSync, *sync, st.error());
  }
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*sync));
  cliio::PrintSuccess(o.wait ? "Sync " + Safe(inv, sync->Status) + "." : std::string("Sync started."));
  cliio::Println();
  printSyncDetails(inv, *sync);
  return core::Ok();
}

}  // namespace

void AddSyncsRunCmd(Command& group) {
  auto [cmd, o] = group.Add<SyncRunOptions>(
      {.use = "run [<issue-id>...]",
       .short_help = "Run an issue sync",
       .long_help = "Re-evaluate issues that may have moved, been fixed or become obsolete: the issues\n"
                    "given, or all outdated issues of the project when none is given. --wait blocks\n"
                    "until the sync reaches a terminal state (done or failed).",
       .example = "  corvane maintain syncs run --project <project-id>\n"
                  "  corvane maintain syncs run <issue-id> <issue-id> --project <project-id> --wait"},
      runSyncsRun);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Bool("--wait", &o.wait, "Block until the sync completes or fails");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::maintain
