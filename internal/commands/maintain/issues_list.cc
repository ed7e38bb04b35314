// maintain issues list: list issues on the board.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Lists the issues of one project's board, filtered and sorted by the service according to the
// flags. The options are filled by the flag bindings, copied into request parameters after the
// project name or ID is resolved, and used by ReadListPage to read one page or, with --all, the
// pages in turn. The result then goes out as JSON or as three lines per issue with a page footer.
struct IssueListOptions {
  std::string project, rule, severity, status, validity, fix_status, sync_status, complexity, path_prefix, sort, order;
  // The defaults of page and per_page are repeated as text in the flag definitions below, so
  // change both together.
  int page = 1;
  int per_page = 20;
  bool all = false;
};

std::string metaText(const corvane::MaintainIssue& i) {
  std::string meta = "status=" + i.Status;
  if (!i.Validity.empty()) meta += " validity=" + i.Validity;
  if (!i.FixStatus.empty()) meta += " fix=" + i.FixStatus;
  if (!i.FilePath.empty()) {
    meta += " " + i.FilePath;
    // A line number of zero or less counts as unknown and is dropped; without a path, the line
    // number is not shown at all.
    if (i.LineStart > 0) meta += Sprintf(":%lld", static_cast<long long>(i.LineStart));
  }
  return meta;
}

core::Status runIssuesList(Invocation& inv, const corvane::Services& svc, const IssueListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& maintain = svc.Maintain();

  // The initializers are positional and must follow the field order of the parameter struct. All
  // but the last two are strings, so swapping a pair would still compile and quietly filter by the
  // wrong field. With --all the page is forced to 1, so "--all --page 5" still starts from the
  // beginning.
  corvane::ListMaintainIssuesParams params{o.rule,       o.severity,    o.status,           o.validity,
                                           o.fix_status, o.sync_status, o.complexity,       o.path_prefix,
                                           o.sort,       o.order,       o.all ? 1 : o.page, o.per_page};
  inv.out.Progress("Fetching issues...");
  // The first callback opens the starting page with the parameters as they stand; the second is
  // handed a page number and opens that page. Both hold params by reference, so it must outlive
  // this call.
  auto page = shared::ReadListPage(
      inv.out, o.all, params.Page, [&] { return maintain.StreamIssues(inv.ctx, *projectID, params); },
      [&](std::int64_t n) {
        if (n > 1) inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
        // The page has to be set before the stream is opened, because the request is built from
        // params. The filters and page size stay the same from page to page.
        params.Page = n;
        return maintain.StreamIssues(inv.ctx, *projectID, params);
      });
  if (!page) return core::Fail(page.error());

  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::MaintainIssue& i) { return corvane::ToJSON(i); });
  }
  // Checked after the JSON branch, so JSON callers get the page structure even when nothing
  // matches.
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No issues found.");
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("Issues (%lld total)", static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  // The display ID heads each entry for reading, while the underlying ID gets its own line because
  // that is the one other commands take.
  auto st = page->Docs.Each([&](const corvane::MaintainIssue& i) {
    inv.out.Println(SeverityGlyph(i.Severity) + " " + inv.out.Render(cliio::ValueStyle, ShownID(i)) + "  " + i.Name);
    inv.out.PrintMuted("  " + metaText(i));
    inv.out.PrintLabelValueMuted("  id", i.ID);
    return core::Ok();
  });
  if (!st) return st;
  inv.out.Println();
  // The hint for the next page is derived from the same header mark as the footer, so the two
  // agree on the position.
  shared::PrintPageFooter(
      inv.out, shared::MarkOf(page->Header),
      {.hint = shared::NextPageHint(shared::MarkOf(page->Header), " (or --all)"), .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddIssuesListCmd(Command& group) {
  auto [cmd, o] = group.Add<IssueListOptions>(
      {.use = "list",
       .short_help = "List issues on the board",
       .long_help = "List the issues on a project's issue board, with filters and sorting.",
       .example = "  corvane maintain issues list --project <project-id>\n"
                  "  corvane maintain issues list --project <project-id> --severity high --status open\n"
                  "  corvane maintain issues list --project <project-id> --sort severity --order desc\n"
                  "  corvane maintain issues list --project <project-id> --all"},
      runIssuesList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--rule", &o.rule, "Filter by rule ID");
  cmd.String("--severity", &o.severity, "Filter by severity (critical|high|medium|low|info)");
  cmd.String("--status", &o.status, "Filter by status (open|closed)");
  cmd.String("--validity", &o.validity, "Filter by triage validity (true_positive|false_positive|not_set)");
  cmd.String("--fix-status", &o.fix_status, "Filter by fix status");
  cmd.String("--sync-status", &o.sync_status, "Filter by sync status");
  cmd.String("--complexity", &o.complexity, "Filter by fix complexity (small|medium|large)");
  cmd.String("--path-prefix", &o.path_prefix, "Filter to issues under a file path prefix");
  cmd.String("--sort", &o.sort, "Sort field (severity|size_of_fix|complexity_of_fix|confidence|updated_at)");
  cmd.String("--order", &o.order, "Sort order (asc|desc)");
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace commands::maintain
