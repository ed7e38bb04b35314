// maintain rules update: update a rule.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/rules.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

// Renames a maintain rule, rewrites its definition from a markdown file, or does both in one
// command. The run function depends on the check having passed: at least one option is then
// non-empty, so at least one branch fills the record printed at the end. The two changes are
// separate service calls, made one after the other, and the first error ends the command.
struct UpdateOptions {
  std::string project, name, markdown_file;
};

core::Status checkRulesUpdate(const Invocation&, const UpdateOptions& o) {
  if (o.name.empty() && o.markdown_file.empty()) {
    return core::Fail("provide at least one of --name or --markdown-file");
  }
  return core::Ok();
}

core::Status runRulesUpdate(Invocation& inv, const corvane::Services& svc, const UpdateOptions& o) {
  // Both updates need a project id, so a name given with --project is resolved once, ahead of
  // either call.
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project, corvane::NameMatch::kWhole);
  if (!projectID) return core::Fail(projectID.error());
  auto& maintain = svc.Maintain();
  const std::string& ruleID = inv.args.at(0);
  // Holds the rule as returned by the latest successful update. When both options are given, the
  // markdown result replaces the rename result, so the details show the later state.
  std::optional<corvane::MaintainRule> shown;
  if (!o.name.empty()) {
    inv.out.Progress("Renaming rule...");
    auto r = maintain.UpdateRuleName(inv.ctx, *projectID, ruleID, o.name);
    if (!r) return core::Fail(r.error());
    shown = std::move(*r);
  }
  if (!o.markdown_file.empty()) {
    // The file is read only after a requested rename has succeeded. If reading fails, the command
    // returns the error with the new name already stored.
    auto markdown = ReadMarkdownFile(inv.Path(o.markdown_file));
    if (!markdown) return core::Fail(markdown.error());
    inv.out.Progress("Rewriting rule from markdown...");
    auto r = maintain.UpdateRuleFromMarkdown(inv.ctx, *projectID, ruleID, *markdown);
    if (!r) return core::Fail(r.error());
    shown = std::move(*r);
  }
  // Dereferencing is valid only because one of the two branches has run. A new option that updates
  // neither field would have to set the record too.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*shown));
  inv.out.PrintSuccess("Rule updated.");
  inv.out.Println();
  PrintRuleDetails(inv, *shown);
  return core::Ok();
}

}  // namespace

void AddRulesUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<UpdateOptions>(
      {.use = "update <rule-id>",
       .short_help = "Update a rule",
       .long_help = "Rename a rule or rewrite its definition from markdown; give at least one of the\n"
                    "two (the rename goes first when both are given). The definition may return to a\n"
                    "[DRAFT] state while the authoring agent regenerates it. Category, severity and\n"
                    "tags are not editable.",
       .example = "  corvane maintain rules update <rule-id> --project <project-id> --name \"Close files\"\n"
                  "  corvane maintain rules update <rule-id> --project <project-id> --markdown-file rule.md",
       .args = ExactArgs(1)},
      checkRulesUpdate, runRulesUpdate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--name", &o.name, "New rule name");
  cmd.String("--markdown-file", &o.markdown_file, "Path to a markdown file to rewrite the rule definition from");
}

}  // namespace commands::maintain
