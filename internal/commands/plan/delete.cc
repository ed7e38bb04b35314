#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

struct DeleteOptions {
  bool force = false;
};

core::Status runDeletePlan(Invocation& inv, const DeleteOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args.at(0);
  cliio::Progress("Fetching plan...");
  auto plan = (*svc)->Mirel->GetPlan(inv.ctx, id);
  if (!plan) return core::Fail(core::Wrap(plan.error(), "failed to get plan"));
  if (!cliio::JSONOutput()) {
    cliio::WriteStdout("Plan: " + cliio::ValueStyle.Render(workflow::TerminalSafe(inv, plan->Name)) + "\n");
    cliio::PrintLabelValueMuted("ID", plan->ID);
    cliio::PrintLabelValueMuted("Status", plan->Status);
    if (!plan->Tasks.empty()) cliio::PrintLabelValueMuted("Tasks", std::to_string(plan->Tasks.size()));
    cliio::Println();
  }
  auto yes = workflow::Confirm(inv, o.force, "This action cannot be undone.", "Type 'yes' to confirm deletion: ",
                               "delete a plan");
  if (!yes) return core::Fail(yes.error());
  if (!*yes) {
    cliio::PrintMuted("Deletion cancelled.");
    return core::Ok();
  }
  cliio::Progress("Deleting plan...");
  if (auto st = (*svc)->Mirel->DeletePlan(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete plan"));
  }
  if (cliio::JSONOutput()) return cliio::EmitJSON({{"plan_id", id}, {"status", "deleted"}});
  cliio::PrintSuccess("Plan '" + workflow::TerminalSafe(inv, plan->Name) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <plan-id>",
       .short_help = "Delete a plan",
       .long_help = "Delete a plan from the Mirel system.\n\nThis action is irreversible. Use --force to skip confirmation.",
       .example = "  corvane plan delete <plan-id>\n  corvane plan delete <plan-id> --force",
       .args = ExactArgs(1)},
      runDeletePlan);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::plan
