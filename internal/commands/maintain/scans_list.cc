// maintain scans list: list a project's scans.
#include "internal/commands/command.h"
#include "internal/commands/maintain/jobs.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Lists a project's scans by giving the shared job lister two callbacks. The first opens the scan
// stream for the project and numbers the lister passes in; the second condenses one scan into a
// short text of status, rule count, target and creation time.
core::Status runScansList(Invocation& inv, const corvane::Services& svc, const JobListOptions& o) {
  auto& maintain = svc.Maintain();
  return ListJobs<corvane::MaintainScan>(
      inv, svc, o, {"scan", "scans", "Scans"},
      [&](const core::Context& c, const std::string& p, std::int64_t n, std::int64_t per) {
        return maintain.StreamScans(c, p, n, per);
      },
      [](const corvane::MaintainScan& s) {
        // A scan with status done, two rules and a target of 5 gives "status=done rules=2
        // target=5", followed by the creation time if there is one.
        std::string meta = "status=" + s.Status + Sprintf(" rules=%zu", s.RuleIDs.size());
        // A target of zero or less is left out rather than printed. The cast makes the 64-bit
        // count match %lld on platforms where that type is long.
        if (s.TargetIssueCount > 0) meta += Sprintf(" target=%lld", static_cast<long long>(s.TargetIssueCount));
        if (!s.CreatedAt.empty()) meta += " " + s.CreatedAt;
        return meta;
      });
}

}  // namespace

void AddScansListCmd(Command& group) {
  auto [cmd, o] = group.Add<JobListOptions>({.use = "list",
                                             .short_help = "List a project's scans",
                                             .long_help = "List the issue scans of a project, newest first.",
                                             .example = "  corvane maintain scans list --project <project-id>"},
                                            runScansList);
  AddJobListFlags(cmd, o);
}

}  // namespace commands::maintain
