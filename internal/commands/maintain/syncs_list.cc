// maintain syncs list: list a project's syncs.
#include "internal/commands/command.h"
#include "internal/commands/maintain/jobs.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Lists a project's syncs through the shared job lister, which gets one callback to open the sync
// stream and another to describe a single sync. The description joins the status, the number of
// issue ids the sync holds and, when present, its creation time.
core::Status runSyncsList(Invocation& inv, const corvane::Services& svc, const JobListOptions& o) {
  auto& maintain = svc.Maintain();
  return ListJobs<corvane::MaintainSync>(
      inv, svc, o, {"sync", "syncs", "Syncs"},
      [&](const core::Context& c, const std::string& p, std::int64_t n, std::int64_t per) {
        return maintain.StreamSyncs(c, p, n, per);
      },
      [](const corvane::MaintainSync& s) {
        // A done sync with three issue ids gives "status=done issues=3". The count is printed even
        // at zero.
        std::string meta = "status=" + s.Status + Sprintf(" issues=%zu", s.IssueIDs.size());
        // The separating space is added together with the time, so a sync without one leaves no
        // trailing blank.
        if (!s.CreatedAt.empty()) meta += " " + s.CreatedAt;
        return meta;
      });
}

}  // namespace

void AddSyncsListCmd(Command& group) {
  auto [cmd, o] = group.Add<JobListOptions>({.use = "list",
                                             .short_help = "List a project's syncs",
                                             .long_help = "List the issue syncs of a project, newest first.",
                                             .example = "  corvane maintain syncs list --project <project-id>"},
                                            runSyncsList);
  // The flags are bound to the same options object that the run function receives, so the project
  // and paging choices reach the lister without further copying here.
  AddJobListFlags(cmd, o);
}

}  // namespace commands::maintain
