// The maintain group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/maintain/subcommands.h"

namespace commands::maintain {
namespace {

// Builds the command tree of the maintain group: Cmd sets the long help on the group node it is
// given, then adds the issues, scans, syncs and rules nodes and passes each one to the functions
// that register its subcommands. The help is a raw string, so its line breaks and quotes print as
// typed, and a closing parenthesis directly followed by a double quote would end it early. The
// command lines in it are plain text, so renaming a subcommand or flag means editing them by hand.
constexpr const char* kMaintainLong = R"(Scan, triage, and fix code-health issues on a project's issue board.

THE FLOW
========
  1. Rules    say what to look for
               corvane maintain rules import-defaults --project <project>
               corvane maintain rules create --project <project> --prompt "No SQL built by string concatenation"
  2. Scans    turn rules into issues on the board
               corvane maintain scans run --project <project> --rule <rule-id> --wait
  3. Issues   browse the board
               corvane maintain issues list --project <project> --severity high
  4. Triage   confirm, dismiss or close findings
               corvane maintain issues confirm <issue-id>
               corvane maintain issues dismiss <issue-id>
  5. Fix      let the fix agent resolve issues, or export a prompt
               corvane maintain issues fix <issue-id>
               corvane maintain issues prompt <issue-id> --project <project> | your-agent
  6. Ship     push the fix to a branch or open a pull request
               corvane maintain issues pr <issue-id> --project <project>

A sync recomputes issues that may be outdated or already resolved after the
code has moved on:
  corvane maintain syncs run --project <project> --wait

Every issue and rule carries a human-friendly display id (such as ISS-143),
shown for readability only; every command takes the underlying UUID.)";

}  // namespace

void Cmd(Command& group) {
  // The group node already exists when it arrives here, so its help is set through its spec rather
  // than in an Add call like those below.
  group.MutableSpec().long_help = kMaintainLong;

  // The four nodes carry help but no run function; the work is done by the subcommands beneath
  // them. Add returns the new node by reference, and that reference is the parent for the calls
  // that follow.
  Command& issues = group.Add({.use = "issues",
                               .short_help = "List, triage, and fix issues",
                               .long_help = "Browse the issue board and triage or fix its findings.",
                               .args = NoArgs()});
  AddIssuesListCmd(issues);
  AddIssuesGetCmd(issues);
  AddIssuesUpdateCmds(issues);
  AddIssuesFixCmd(issues);
  AddIssuesPromptCmd(issues);
  AddIssuesPublishCmd(issues);
  AddIssuesPRCmd(issues);

  // From here on new subcommands attach to scans, so an issue subcommand belongs above this point,
  // on the issues reference.
  Command& scans = group.Add({.use = "scans",
                              .short_help = "Run and list issue scans",
                              .long_help = "Run a scan of a project's code against its rules, and list past scans.",
                              .args = NoArgs()});
  AddScansRunCmd(scans);
  AddScansListCmd(scans);

  Command& syncs = group.Add({.use = "syncs",
                              .short_help = "Run and list issue syncs",
                              .long_help = "Re-evaluate issues after the code has changed, and list past syncs.",
                              .args = NoArgs()});
  AddSyncsRunCmd(syncs);
  AddSyncsListCmd(syncs);

  // Rules come last here although the help text starts its flow with them; the registration calls
  // do not follow the workflow order.
  Command& rules = group.Add({.use = "rules",
                              .short_help = "Manage the rules a scan runs against",
                              .long_help = "Author, import, list and delete the rules that issue scans evaluate.",
                              .args = NoArgs()});
  AddRulesListCmd(rules);
  AddRulesCreateCmd(rules);
  AddRulesUpdateCmd(rules);
  AddRulesDeleteCmd(rules);
  AddRulesImportDefaultsCmd(rules);
  AddRulesDefaultsCmd(rules);
}

}  // namespace commands::maintain
