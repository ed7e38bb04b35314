// task get: get details for a specific task.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/task/subcommands.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Fetches one task and prints it as JSON or as a page of titled sections. JSON output returns
// early with the full record, so everything after it, including the prompt option, concerns the
// readable form only. Sections without data are left out, except for the list of actions, which
// says when there are none.
struct GetOptions {
  bool prompt = false;
};

core::Status runGet(Invocation& inv, const corvane::Services& svc, const GetOptions& o) {
  inv.out.Progress("Fetching task...");
  auto t = svc.Mirel().GetTask(inv.ctx, inv.args.at(0));
  if (!t) return core::Fail(core::Wrap(t.error(), "failed to get task"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*t));

  inv.out.PrintTitle(t->Name);
  inv.out.Println();
  inv.out.PrintLabelValue("ID", t->ID);
  inv.out.PrintLabelValue("Type", t->TaskType);
  inv.out.PrintLabelValue("Status", formatTaskStatus(t->TaskStatus));
  inv.out.PrintLabelValue("Agent Status", formatAgentStatus(t->AgentStatus));
  inv.out.PrintLabelValue("Project ID", t->ProjectID);
  inv.out.PrintLabelValue("User ID", t->UserID);
  inv.out.Println();
  // Each optional section prints its own trailing blank line inside its condition, so a skipped
  // one leaves no gap.
  if (!t->Description.empty()) {
    inv.out.PrintTitle("Description");
    inv.out.PrintMuted(cliio::StyledText(cliio::Style{}, cliio::Content(t->Description)));
    inv.out.Println();
  }
  // Needs both the flag and some text; with --prompt on a task that has no prompt, no empty
  // heading appears.
  if (o.prompt && !t->Prompt.empty()) {
    inv.out.PrintTitle("Prompt");
    inv.out.Println(cliio::Content(t->Prompt));
    inv.out.Println();
  }
  // These fields are optional strings, so an absent value and an empty one are both treated as
  // missing. The ID gates the whole section: a SHA, review URL or PR status without a changeset ID
  // is not shown.
  if (t->ChangesetID && !t->ChangesetID->empty()) {
    inv.out.PrintTitle("Changeset");
    inv.out.PrintLabelValue("ID", *t->ChangesetID);
    if (t->ChangesetSha && !t->ChangesetSha->empty()) inv.out.PrintLabelValueMuted("SHA", *t->ChangesetSha);
    if (t->ChangesetReviewURL && !t->ChangesetReviewURL->empty()) {
      inv.out.PrintLabelValue("Review URL", *t->ChangesetReviewURL);
    }
    if (t->PullRequestStatus && !t->PullRequestStatus->empty()) {
      inv.out.PrintLabelValue("PR Status", *t->PullRequestStatus);
    }
    inv.out.Println();
  }
  // The message decides whether the section appears. A message without a code still prints, with
  // an empty code, but a code without a message does not.
  if (t->ErrorMessage && !t->ErrorMessage->empty()) {
    inv.out.PrintTitle("Error");
    inv.out.PrintLabelValue("Code", t->ErrorCode.value_or(""));
    inv.out.Println(inv.out.Render(cliio::ErrorStyle, *t->ErrorMessage));
    inv.out.Println();
  }
  inv.out.PrintTitle("Available Actions");
  const auto& a = t->Affordances;
  // Pairs each permission the service reports with its label, and the order here is the order
  // printed. A new permission needs a row here to be seen.
  const std::pair<bool, const char*> actions[] = {
      {a.CanStart, "Start"},
      {a.CanForceStart, "Force Start"},
      {a.CanStop, "Stop"},
      {a.CanEdit, "Edit"},
      {a.CanMarkAsComplete, "Mark Complete"},
      {a.CanCreatePullRequest, "Create PR"},
      {a.CanViewPullRequest, "View PR"},
      {a.CanRetry, "Retry"},
      {a.CanResume, "Resume"},
      {a.CanRespond, "Respond"},
  };
  // Remembers whether a row was printed. With only CanStart and CanEdit set, the loop prints
  // "Start" and "Edit" and the fallback line is skipped; with none set, the fallback is the whole
  // section.
  bool any = false;
  for (const auto& [on, name] : actions) {
    if (!on) continue;
    any = true;
    inv.out.WriteStdout("  " + inv.out.Render(cliio::SuccessStyle, "✓") + " " + name + "\n");
  }
  if (!any) inv.out.PrintMuted("  No actions available");
  inv.out.Println();
  inv.out.PrintLabelValueMuted("Created", t->CreatedAt);
  inv.out.PrintLabelValueMuted("Updated", t->UpdatedAt);
  return core::Ok();
}

}  // namespace

// The task ID is positional and ExactArgs(1) demands exactly one, which is what lets runGet read
// the first argument without a check.
void AddGetCmd(Command& group) {
  auto [cmd, o] =
      group.Add<GetOptions>({.use = "get <task-id>",
                             .short_help = "Get details for a specific task",
                             .long_help = "Show a task's metadata and status, and with --prompt its full prompt.",
                             .example = "  corvane task get <task-id>\n  corvane task get <task-id> --prompt",
                             .args = ExactArgs(1)},
                            runGet);
  cmd.Bool("--prompt", &o.prompt, "Show the full task prompt");
}

}  // namespace commands::task
