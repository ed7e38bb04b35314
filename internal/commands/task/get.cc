#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

struct GetOptions {
  bool prompt = false;
};

core::Status runGet(Invocation& inv, const GetOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Fetching task...");
  auto t = (*svc)->Mirel->GetTask(inv.ctx, inv.args.at(0));
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*t));

  auto safe = [&](std::string_view s) { return workflow::TerminalSafe(inv, s); };
  cliio::PrintTitle(safe(t->Name));
  cliio::Println();
  cliio::PrintLabelValue("ID", t->ID);
  cliio::PrintLabelValue("Type", t->TaskType);
  cliio::PrintLabelValue("Status", formatTaskStatus(t->TaskStatus));
  cliio::PrintLabelValue("Agent Status", formatAgentStatus(t->AgentStatus));
  cliio::PrintLabelValue("Project ID", t->ProjectID);
  cliio::PrintLabelValue("User ID", t->UserID);
  cliio::Println();
  if (!t->Description.empty()) {
    cliio::PrintTitle("Description");
    cliio::PrintMuted(safe(t->Description));
    cliio::Println();
  }
  if (o.prompt && !t->Prompt.empty()) {
    cliio::PrintTitle("Prompt");
    cliio::Println(safe(t->Prompt));
    cliio::Println();
  }
  if (t->ChangesetID && !t->ChangesetID->empty()) {
    cliio::PrintTitle("Changeset");
    cliio::PrintLabelValue("ID", *t->ChangesetID);
    if (t->ChangesetSha && !t->ChangesetSha->empty()) cliio::PrintLabelValueMuted("SHA", *t->ChangesetSha);
    if (t->ChangesetReviewURL && !t->ChangesetReviewURL->empty()) {
      cliio::PrintLabelValue("Review URL", safe(*t->ChangesetReviewURL));
    }
    if (t->PullRequestStatus && !t->PullRequestStatus->empty()) {
      cliio::PrintLabelValue("PR Status", *t->PullRequestStatus);
    }
    cliio::Println();
  }
  if (t->ErrorMessage && !t->ErrorMessage->empty()) {
    cliio::PrintTitle("Error");
    cliio::PrintLabelValue("Code", safe(t->ErrorCode.value_or("")));
    cliio::Println(cliio::ErrorStyle.Render(safe(*t->ErrorMessage)));
    cliio::Println();
  }
  cliio::PrintTitle("Available Actions");
  const auto& a = t->Affordances;
  const std::pair<bool, const char*> actions[] = {
      {a.CanStart, "Start"},          {a.CanForceStart, "Force Start"},        {a.CanStop, "Stop"},
      {a.CanEdit, "Edit"},            {a.CanMarkAsComplete, "Mark Complete"},  {a.CanCreatePullRequest, "Create PR"},
      {a.CanViewPullRequest, "View PR"}, {a.CanRetry, "Retry"},                {a.CanResume, "Resume"},
      {a.CanRespond, "Respond"},
  };
  bool any = false;
  for (const auto& [on, name] : actions) {
    if (!on) continue;
    any = true;
    cliio::WriteStdout("  " + cliio::SuccessStyle.Render("✓") + " " + name + "\n");
  }
  if (!any) cliio::PrintMuted("  No actions available");
  cliio::Println();
  cliio::PrintLabelValueMuted("Created", t->CreatedAt);
  cliio::PrintLabelValueMuted("Updated", t->UpdatedAt);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  auto [cmd, o] = group.Add<GetOptions>({.use = "get <task-id>",
                                         .short_help = "Get details for a specific task",
                                         .long_help = "Show a task's metadata and status, and with --prompt its full prompt.",
                                         .example = "  corvane task get <task-id>\n  corvane task get <task-id> --prompt",
                                         .args = ExactArgs(1)},
                                        runGet);
  cmd.Bool("--prompt", &o.prompt, "Show the full task prompt");
}

}  // namespace commands::task
