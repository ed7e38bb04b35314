// plan get: get details for a specific plan.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/core/text.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

// Shows one plan with its metadata, its full planning prompt and its tasks. A single GetPlan call
// brings everything, tasks included, so nothing more is requested while printing. JSON mode emits
// that same record and skips the layout below. ExactArgs(1) in the registration is what lets the
// handler take the first argument without checking for it.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching plan details...");
  auto plan = svc.Mirel().GetPlan(inv.ctx, inv.args.at(0));
  if (!plan) return core::Fail(core::Wrap(plan.error(), "failed to fetch plan"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*plan));

  inv.out.PrintSuccess("Plan: " + plan->Name);
  inv.out.Println();
  inv.out.PrintTitle("Details");
  inv.out.PrintLabelValue("ID", plan->ID);
  inv.out.PrintLabelValue("Name", plan->Name);
  inv.out.PrintLabelValue("Status", plan->Status);
  inv.out.PrintLabelValue("Project ID", plan->ProjectID);
  // A plan with no agent run leaves this row out instead of showing an empty value.
  if (!plan->LastAgentRunID.empty()) inv.out.PrintLabelValueMuted("Agent Run ID", plan->LastAgentRunID);
  inv.out.PrintLabelValueMuted("Created", plan->CreatedAt);
  inv.out.PrintLabelValueMuted("Updated", plan->UpdatedAt);
  inv.out.Println();
  inv.out.PrintTitle("Planning Prompt");
  inv.out.Println(cliio::Content(plan->PlanningPrompt));
  inv.out.Println();

  if (!plan->Tasks.empty()) {
    inv.out.PrintTitle("Tasks (" + std::to_string(plan->Tasks.size()) + ")");
    for (size_t i = 0; i < plan->Tasks.size(); ++i) {
      const auto& t = plan->Tasks[i];
      // The blank line goes before every task except the first: three tasks get two separators and
      // none trails the last one.
      if (i > 0) inv.out.Println();
      inv.out.PrintLabelValue("Task ID", t.ID);
      inv.out.PrintLabelValue("Name", t.Name);
      inv.out.PrintLabelValue("Status", t.TaskStatus);
      inv.out.PrintLabelValue("Agent Status", t.AgentStatus);
      // Only the task prompts are cut, with a limit of 100; the planning prompt above is printed
      // without shortening.
      if (!t.Prompt.empty()) inv.out.PrintMuted("Prompt: " + core::Shorten(t.Prompt, 100, "..."));
    }
  } else {
    // An empty task list is a normal state while planning is still running, so the command warns
    // and still returns Ok.
    inv.out.PrintWarning("No tasks found for this plan");
    inv.out.PrintMuted("\nIf planning is still in progress, tasks will appear once the session completes.");
    inv.out.PrintMuted("If planning failed, you may need to retry plan creation.");
  }
  inv.out.Println();
  // The project comes from the record, since this command takes only a plan ID.
  inv.out.PrintMuted("View all tasks: corvane task list --project " + plan->ProjectID);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({.use = "get <plan-id>",
             .short_help = "Get details for a specific plan",
             .long_help = "Show a plan's status and metadata and all tasks made during planning.",
             .example = "  corvane plan get <plan-id>",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::plan
