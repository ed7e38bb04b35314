#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/validation/subcommands.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::validation {
namespace {

core::Status runStatus(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Checking validation status...");
  auto st = (*svc)->Tamsel->GetDirectProcessStatus(inv.ctx, inv.args.at(0));
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get validation status"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*st));
  cliio::Println();
  cliio::PrintTitle("Validation Status");
  cliio::PrintLabelValue("Run ID", inv.args.at(0));
  cliio::PrintLabelValue("Status", st->Status);
  if (!st->TaskType.empty()) cliio::PrintLabelValue("Task Type", st->TaskType);
  if (!st->CreatedAt.empty()) cliio::PrintLabelValue("Created", st->CreatedAt);
  if (!st->UpdatedAt.empty()) cliio::PrintLabelValue("Updated", st->UpdatedAt);
  cliio::Println();
  const std::string& s = st->Status;
  if (s == "created" || s == "pending" || s == "ready" || s == "running" || s == "requeued") {
    cliio::PrintMuted("Validation is still in progress...");
  } else if (s == "success") {
    cliio::PrintSuccess("Validation completed successfully!");
    cliio::PrintMuted("View results with: corvane validation results --project <id> --target <target-id>");
  } else if (s == "failed") {
    cliio::PrintError("Validation failed");
    cliio::PrintMuted("View results with: corvane validation results --project <id> --target <target-id> --logs");
  } else if (s == "cancelled") {
    cliio::PrintWarning("Validation was cancelled");
  } else {
    cliio::PrintMuted("Status: " + (s.empty() ? std::string("unknown") : s));
  }
  return core::Ok();
}

}  // namespace

void AddStatusCmd(Command& group) {
  group.Add({.use = "status <process-id>",
             .short_help = "Check status of a validation run",
             .long_help = "Read the status of a validation run (from 'target validate' or 'validation run')\n"
                          "by its process ID. A 'target generate' run is a different kind of run (an AI\n"
                          "application, not a validation) with its own status endpoint: look it up with\n"
                          "'corvane target generate status'; this command does not.",
             .example = "  corvane validation status <process-id>",
             .args = ExactArgs(1),
             .run = runStatus});
}

}  // namespace commands::validation
