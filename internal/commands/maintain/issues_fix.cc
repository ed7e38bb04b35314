// maintain issues fix: fix issues with the fix agent.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Sends one or more issues to the fix agent and reports which changeset and chat carry the work.
// The options object holds the --model value, which is resolved before the request so that a model
// that can't be resolved stops the command with nothing dispatched. The issue IDs come straight
// from the positional arguments, and the issues returned by the service drive both the output and
// the final status.
struct FixOptions {
  std::string model;
};

core::Status runIssuesFix(Invocation& inv, const corvane::Services& svc, const FixOptions& o) {
  auto model = ResolveModel(inv, svc, o.model);
  if (!model) return core::Fail(model.error());
  inv.out.Progress(Sprintf("Dispatching fix agent for %zu issue(s)...", inv.args.size()));
  auto issues = svc.Maintain().FixIssues(inv.ctx, inv.args, *model);
  if (!issues) return core::Fail(issues.error());
  std::vector<std::string> dispatched;
  for (const auto& i : *issues) dispatched.push_back(i.ID);
  // The requested IDs are compared with the returned ones before anything is printed, but the
  // result is only returned at the end. A partial dispatch, say two issues back for three asked,
  // thus still shows its output before the command's status is decided.
  auto all = shared::CheckAllDone(inv.args, dispatched, 0, "issue(s)", "dispatched to the fix agent");
  if (inv.JSON()) {
    // A failure to write the JSON takes precedence over the dispatch check.
    if (auto st = inv.out.EmitJSON(corvane::ToJSONList(*issues)); !st) return st;
    return all;
  }

  // Counts the issues that came back, which can differ from the number of arguments shown in the
  // progress line.
  inv.out.PrintSuccess(Sprintf("Fix agent dispatched for %zu issue(s).", issues->size()));
  inv.out.Println();
  // The first non-empty value of each is kept, since the fixes share one changeset and one chat.
  // The two are searched independently, so they may come from different issues, and one that no
  // issue carries is left out of the output.
  std::string changeset, chat;
  for (const auto& i : *issues) {
    if (changeset.empty()) changeset = i.ChangesetID;
    if (chat.empty()) chat = i.FixChatID;
  }
  if (!changeset.empty()) inv.out.PrintLabelValue("Changeset ID", changeset);
  if (!chat.empty()) {
    inv.out.PrintLabelValue("Fix Chat ID", chat);
    inv.out.Println();
    inv.out.PrintMuted("Follow the fix agent with:");
    inv.out.PrintMuted("  corvane chat messages " + chat);
  }
  return all;
}

}  // namespace

void AddIssuesFixCmd(Command& group) {
  auto [cmd, o] = group.Add<FixOptions>(
      {.use = "fix <issue-id>...",
       .short_help = "Fix issues with the fix agent",
       .long_help = "Dispatch the fix agent for one or more issues. All fixes land in one changeset and\n"
                    "the agent's work streams into one chat.",
       .example = "  corvane maintain issues fix <issue-id>\n"
                  "  corvane maintain issues fix <issue-id> <issue-id> --model claude-sonnet-5",
       .args = MinimumNArgs(1)},
      runIssuesFix);
  cmd.String("--model", &o.model,
             "Model to run the fix agent with \u2014 catalogue UUID or model-type code (e.g. claude-sonnet-5); omit to "
             "let the backend choose");
}

}  // namespace commands::maintain
