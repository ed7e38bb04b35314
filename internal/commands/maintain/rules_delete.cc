// maintain rules delete: delete a rule.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

// Deletes one rule after asking for confirmation, unless force is set. The project is resolved
// first, then the rule is named and the question put, and only a yes leads to the delete request.
// That order has to hold, because the deletion cannot be undone.
struct DeleteOptions {
  std::string project;
  bool force = false;
};

core::Status runRulesDelete(Invocation& inv, const corvane::Services& svc, const DeleteOptions& o) {
  // Asks for whole-name matching, where the commands that list or create rules use the resolver's
  // default.
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project, corvane::NameMatch::kWhole);
  if (!projectID) return core::Fail(projectID.error());
  // The command is registered with exactly one argument, so index 0 exists.
  const std::string& ruleID = inv.args.at(0);
  // The question names the rule it deletes, where whoever answers sees it.
  if (shared::Asks(inv, o.force))
    shared::PrintSummaryLine(inv, true, "Rule: " + inv.out.Render(cliio::ValueStyle, ruleID));
  auto yes = shared::Confirm(
      inv, o.force,
      shared::DeletionRule("delete a rule",
                           "Deleting this rule also removes its issues and scans. This cannot be undone."));
  // Two outcomes stop here: a confirmation that could not be obtained is an error, while a refusal
  // ends the command successfully with nothing deleted.
  if (!yes) return core::Fail(yes.error());
  if (!*yes) return core::Ok();
  inv.out.Progress("Deleting rule...");
  if (auto st = svc.Maintain().DeleteRule(inv.ctx, *projectID, ruleID); !st) return st;
  if (inv.JSON()) return inv.out.EmitJSON({{"rule_id", ruleID}, {"status", "deleted"}});
  // The ID is echoed from the command line, so it is passed through OneLine before it joins the
  // message.
  inv.out.PrintSuccess("Rule " + inv.out.OneLine(ruleID) + " deleted.");
  return core::Ok();
}

}  // namespace

void AddRulesDeleteCmd(Command& group) {
  auto [cmd, o] = group.Add<DeleteOptions>(
      {.use = "delete <rule-id>",
       .short_help = "Delete a rule",
       .long_help = "Delete a rule. This cascades to the rule's issues and scans and cannot be undone;\n"
                    "you are asked to type 'yes' unless --force is given (--force is required in JSON\n"
                    "mode).",
       .example = "  corvane maintain rules delete <rule-id> --project <project-id>\n"
                  "  corvane maintain rules delete <rule-id> --project <project-id> --force",
       .args = ExactArgs(1)},
      runRulesDelete);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::maintain
