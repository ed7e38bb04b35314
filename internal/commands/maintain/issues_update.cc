// maintain issues triage updates: the subcommands that change an issue's state, one request each.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/maintain.h"

namespace commands::maintain {
namespace {

struct Update {
  const char* use;
  const char* short_help;
  const char* long_help;
  const char* status;    // "" leaves it unchanged
  const char* validity;  // "" leaves it unchanged
  const char* action;
};

const Update kUpdates[] = {
    {"confirm <issue-id>...", "Mark issues as true positives",
     "Mark issues as true positives: their validity becomes true_positive; the status is unchanged.", "",
     "true_positive", "confirmed"},
    {"dismiss <issue-id>...", "Dismiss issues as false positives",
     "Dismiss issues as false positives: their validity becomes false_positive and their status closed.", "closed",
     "false_positive", "dismissed"},
    {"close <issue-id>...", "Close issues without triaging validity",
     "Close issues: their status becomes closed; the validity is unchanged.", "closed", "", "closed"},
};

core::Status applyIssueUpdate(Invocation& inv, const corvane::Services& svc, const Update& u) {
  std::vector<corvane::MaintainIssue> updated;
  for (const auto& id : inv.args) {
    inv.out.Progress("Updating issue " + id + "...");
    auto issue = svc.Maintain().UpdateIssue(inv.ctx, id, {u.status, u.validity});
    if (!issue) {
      // Earlier updates stay in force on the service: say which, so a rerun
      // can skip them.
      auto err = core::Wrap(issue.error(), "failed to update issue " + id);
      if (updated.empty()) return core::Fail(err);
      std::string done;
      for (const auto& i : updated) done += (done.empty() ? "" : ", ") + ShownID(i);
      inv.out.PrintError(std::string("Already ") + u.action + ": " + done);
      // Partly done is a general failure, whatever the last reply's status;
      // the reply's own words are kept, as they would be with the status.
      return core::Fail(corvane::HumanizedWithoutStatus(err));
    }
    updated.push_back(std::move(*issue));
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSONList(updated));
  for (const auto& i : updated) inv.out.PrintSuccess(ShownID(i) + " " + u.action);
  return core::Ok();
}

}  // namespace

void AddIssuesUpdateCmds(Command& group) {
  for (const auto& u : kUpdates) {
    std::string name = std::string(u.use).substr(0, std::string(u.use).find(' '));
    group.Add({.use = u.use,
               .short_help = u.short_help,
               .long_help = u.long_help,
               .example = "  corvane maintain issues " + name + " <issue-id>\n  corvane maintain issues " + name +
                          " <issue-id> <issue-id>",
               .args = MinimumNArgs(1),
               .run = [&u](Invocation& inv, const corvane::Services& svc) { return applyIssueUpdate(inv, svc, u); }});
  }
}

}  // namespace commands::maintain
