#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/plan/text.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

core::Status runGet(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Fetching plan details...");
  auto plan = (*svc)->Mirel->GetPlan(inv.ctx, inv.args.at(0));
  if (!plan) return core::Fail(core::Wrap(plan.error(), "failed to fetch plan"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*plan));

  auto safe = [&](std::string_view s) { return workflow::TerminalSafe(inv, s); };
  cliio::PrintSuccess("Plan: " + safe(plan->Name));
  cliio::Println();
  cliio::PrintTitle("Details");
  cliio::PrintLabelValue("ID", plan->ID);
  cliio::PrintLabelValue("Name", safe(plan->Name));
  cliio::PrintLabelValue("Status", plan->Status);
  cliio::PrintLabelValue("Project ID", plan->ProjectID);
  if (!plan->LastAgentRunID.empty()) cliio::PrintLabelValueMuted("Agent Run ID", plan->LastAgentRunID);
  cliio::PrintLabelValueMuted("Created", plan->CreatedAt);
  cliio::PrintLabelValueMuted("Updated", plan->UpdatedAt);
  cliio::Println();
  cliio::PrintTitle("Planning Prompt");
  cliio::Println(safe(plan->PlanningPrompt));
  cliio::Println();

  if (!plan->Tasks.empty()) {
    cliio::PrintTitle("Tasks (" + std::to_string(plan->Tasks.size()) + ")");
    for (size_t i = 0; i < plan->Tasks.size(); ++i) {
      const auto& t = plan->Tasks[i];
      if (i > 0) cliio::Println();
      cliio::PrintLabelValue("Task ID", t.ID);
      cliio::PrintLabelValue("Name", safe(t.Name));
      cliio::PrintLabelValue("Status", t.TaskStatus);
      cliio::PrintLabelValue("Agent Status", t.AgentStatus);
      if (!t.Prompt.empty()) cliio::PrintMuted("Prompt: " + safe(Shorten(t.Prompt, 100, "...")));
    }
  } else {
    cliio::PrintWarning("No tasks found for this plan");
    cliio::PrintMuted("\nIf planning is still in progress, tasks will appear once the session completes.");
    cliio::PrintMuted("If planning failed, you may need to retry plan creation.");
  }
  cliio::Println();
  cliio::PrintMuted("View all tasks: corvane task list --project " + plan->ProjectID);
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
