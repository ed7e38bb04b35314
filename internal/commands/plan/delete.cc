// plan delete: delete a plan.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

// Deletes one plan after showing what is about to go and asking for consent. The plan is fetched
// first, so a failed lookup ends the command before any question, and the fetched record supplies
// both the summary and the name in the final message. The delete call is reached only after a yes
// from Confirm.
struct DeleteOptions {
  bool force = false;
};

core::Status runDeletePlan(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Fetching plan...");
  auto plan = svc.Mirel().GetPlan(inv.ctx, id);
  if (!plan) return core::Fail(core::Wrap(plan.error(), "failed to get plan"));
  // JSON mode skips the summary, but not the confirmation below.
  if (!inv.JSON()) {
    // What the question asks about goes where the question goes.
    const bool asks = shared::Asks(inv, o.force);
    auto out = [asks, &inv](const cliio::StyledText& text) { shared::PrintSummaryLine(inv, asks, text); };
    out("Plan: " + inv.out.Render(cliio::ValueStyle, plan->Name));
    out(inv.out.LabelValue("ID", plan->ID, true));
    out(inv.out.LabelValue("Status", plan->Status, true));
    if (!plan->Tasks.empty()) out(inv.out.LabelValue("Tasks", std::to_string(plan->Tasks.size()), true));
    out({});
  }
  // Two different ways to stop: an error from Confirm fails the command, while a plain no returns
  // Ok with nothing deleted.
  auto yes = shared::Confirm(inv, o.force, shared::DeletionRule("delete a plan", "This action cannot be undone."));
  if (!yes) return core::Fail(yes.error());
  if (!*yes) return core::Ok();
  inv.out.Progress("Deleting plan...");
  if (auto st = svc.Mirel().DeletePlan(inv.ctx, id); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to delete plan"));
  }
  if (inv.JSON()) return inv.out.EmitJSON({{"plan_id", id}, {"status", "deleted"}});
  // The name comes from the record fetched before the deletion, so no further request is needed.
  inv.out.PrintSuccess("Plan '" + inv.out.OneLine(plan->Name) + "' deleted successfully.");
  return core::Ok();
}

}  // namespace

void AddDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <plan-id>",
       .short_help = "Delete a plan",
       .long_help =
           "Delete a plan from the Mirel system.\n\nThis action is irreversible. Use --force to skip confirmation.",
       .example = "  corvane plan delete <plan-id>\n  corvane plan delete <plan-id> --force",
       .args = ExactArgs(1)},
      runDeletePlan);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::plan
