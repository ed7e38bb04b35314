// maintain rules list and defaults: a project's rules and the default ones.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/rules.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Lists either a project's rules or the default catalogue through one shared function. Two thin
// run functions choose the mode with a flag, which decides the service call, the titles and
// whether drafts are marked. Pages are read through a callback, then emitted as JSON or printed
// rule by rule with a paging footer. Both commands share the options struct, though only the
// project listing registers a project option.
struct RuleListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

// Project rules and the default catalogue differ only in where they are read
// and how they are titled.
core::Status listRules(Invocation& inv, const corvane::Services& svc, const RuleListOptions& o, bool catalogue) {
  // Stays empty for the catalogue, whose read call takes no project.
  std::string projectID;
  if (!catalogue) {
    auto id = svc.Projects().ResolveProjectID(inv.ctx, o.project);
    if (!id) return core::Fail(id.error());
    projectID = *id;
  }
  auto& maintain = svc.Maintain();
  // One reader serves both the single page and the --all walk. It captures by reference, so it
  // must not outlive this function.
  auto read = [&](std::int64_t n) {
    return catalogue ? maintain.StreamDefaultRules(inv.ctx, n, o.per_page)
                     : maintain.StreamRules(inv.ctx, projectID, n, o.per_page);
  };
  inv.out.Progress(catalogue ? "Fetching default rules..." : "Fetching rules...");
  auto page = shared::ReadListPage(
      inv.out, o.all, 1, [&] { return read(o.page); },
      [&](std::int64_t n) {
        // The first page was announced by the progress line above, so only pages from 2 on get
        // their own.
        if (n > 1) inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
        return read(n);
      });
  if (!page) return core::Fail(page.error());
  // JSON output is settled before the empty check, so a listing without rules is still a document.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::MaintainRule& r) { return corvane::ToJSON(r); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted(catalogue ? "No default rules found." : "No rules found.");
    return core::Ok();
  }
  // Either format string is filled by the same argument, so both must keep exactly one %lld.
  inv.out.PrintTitle(Sprintf(catalogue ? "Default Rules (%lld total)" : "Rules (%lld total)",
                             static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::MaintainRule& r) {
    // Draft marks are asked for only in a project listing; catalogue rules print their plain names
    // even if flagged as drafts.
    PrintRuleLine(inv, r, !catalogue);
    return core::Ok();
  });
  // An error from the iteration ends the command before the footer, though rules already printed
  // remain.
  if (!st) return st;
  inv.out.Println();
  shared::PrintPageFooter(
      inv.out, shared::MarkOf(page->Header),
      {.hint = shared::NextPageHint(shared::MarkOf(page->Header), " (or --all)"), .severalOnly = true});
  return core::Ok();
}

core::Status runRulesList(Invocation& inv, const corvane::Services& svc, const RuleListOptions& o) {
  return listRules(inv, svc, o, false);
}
core::Status runRulesDefaults(Invocation& inv, const corvane::Services& svc, const RuleListOptions& o) {
  return listRules(inv, svc, o, true);
}

// Holds just the flags both commands take. The defaults given here repeat the struct's initial
// values, 1 and 20, so change them together.
void pagingFlags(Command& cmd, RuleListOptions& o) {
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace

void AddRulesListCmd(Command& group) {
  auto [cmd, o] = group.Add<RuleListOptions>({.use = "list",
                                              .short_help = "List a project's rules",
                                              .long_help = "List the rules of a project that scans evaluate.",
                                              .example = "  corvane maintain rules list --project <project-id>\n"
                                                         "  corvane maintain rules list --project <project-id> --all"},
                                             runRulesList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  pagingFlags(cmd, o);
}

// With no project option registered, `project` keeps its empty default, and the catalogue mode
// never reads it.
void AddRulesDefaultsCmd(Command& group) {
  auto [cmd, o] = group.Add<RuleListOptions>(
      {.use = "defaults",
       .short_help = "List the default rule catalogue",
       .long_help = "List the platform's default rule catalogue, from which 'rules import-defaults'\nimports.",
       .example = "  corvane maintain rules defaults\n  corvane maintain rules defaults --all"},
      runRulesDefaults);
  pagingFlags(cmd, o);
}

}  // namespace commands::maintain
