// discovery versions logs: show the execution log for a version.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using shared::Sprintf;

// Prints the execution log of a version. The version is fetched first because the log is stored
// under an id in its record, and a version without that id ends the command early with an
// explanation. The entries then go out as JSON or as one text line each.
core::Status runVersionsLogs(Invocation& inv, const corvane::Services& svc) {
  auto v = svc.Discovery().GetDiscoveryVersion(inv.ctx, inv.args.at(0));
  if (!v) return core::Fail(core::Wrap(v.error(), "failed to fetch version"));
  // A missing log is a normal outcome, not an error: JSON mode gives an empty array and text mode
  // names the lifecycle and execution status.
  if (v->ExecutionLogID.empty()) {
    if (inv.JSON()) return inv.out.EmitJSON(corvane::Json::array());
    inv.out.PrintMuted("No execution log for this version (lifecycle=" + v->Lifecycle +
                       ", execution=" + v->ExecutionStatus + ").");
    inv.out.PrintMuted("Versions that fail at generation never run, so they have no execution log.");
    return core::Ok();
  }
  auto log = svc.Processes().StreamLogGroup(inv.ctx, v->ExecutionLogID);
  if (!log) return core::Fail(core::Wrap(log.error(), "failed to fetch execution log"));
  if (inv.JSON())
    return shared::EmitListJSON(inv.out, *log, [](const corvane::LogEntry& l) { return corvane::ToJSON(l); });
  if (log->empty()) {
    inv.out.PrintMuted("Execution log is empty.");
    return core::Ok();
  }
  // The result of the walk is the command's status, so a failure partway through is reported after
  // the lines already written.
  return log->Each([&](const corvane::LogEntry& l) {
    inv.out.WriteStdout(l.Timestamp + "  " + inv.out.Column(l.Level, 5) + "  " + l.Message + "\n");
    return core::Ok();
  });
}

}  // namespace

// Takes the version id alone; no run id is needed, since the version is looked up directly.
void AddVersionsLogsCmd(Command& group) {
  group.Add({.use = "logs <version-id>",
             .short_help = "Show the execution log for a version",
             .long_help = "Print the compile, test and benchmark output from evaluating a version. This is\n"
                          "where a failed version's actual error shows, which its status alone does not.\n"
                          "Versions that fail at generation never run, so they have no log.",
             .example = "  corvane discovery versions logs <version-id>",
             .args = ExactArgs(1),
             .run = runVersionsLogs});
}

}  // namespace commands::discovery
