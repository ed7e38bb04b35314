// discovery list: list discovery runs for a project.
#include "internal/cliio/cliio.h"
#include "internal/cliio/status.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using shared::Sprintf;

// Lists a project's discovery runs, either one page or all of them. The project's name or ID is
// resolved first, because the page requests take the resolved ID. ReadListPage then gets its pages
// through a small reader and returns a header with the paging figures and a set of records, which
// feed the JSON or the text output.
struct RunListOptions {
  std::string project, status;
  int page = 1;
  int per_page = 10;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const RunListOptions& o) {
  // The same resolved ID is used for each page and for the hint shown when the list is empty, so
  // the lookup is done once.
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching discovery runs...");
  // The page number is the only thing that varies between calls. The filter, page size and project
  // stay fixed, so pages read with --all belong to the same query.
  auto read = [&](std::int64_t n)
      -> core::Result<corvane::StreamedPage<corvane::PaginatedDiscoveryRuns, corvane::DiscoveryRun>> {
    auto page = svc.Discovery().StreamDiscoveryRuns(inv.ctx, *projectID, {o.status, "", n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch discovery runs"));
    return page;
  };
  // The first callback reads the page chosen with --page, and the second reads whichever page
  // number it is given, for --all.
  auto page = shared::ReadListPage(
      inv.out, o.all, 1, [&] { return read(o.page); },
      [&](std::int64_t n) {
        // Page 1 adds no message of its own, since the general one above has already been printed.
        if (n > 1) inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
        return read(n);
      });
  if (!page) return core::Fail(page.error());
  // A combined list starts at the first page, so the header must not say that a page comes before
  // it.
  if (o.all) page->Header.Pagination.HasPrevPage = false;
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::DiscoveryRun& r) { return corvane::ToJSON(r); });
  }
  // JSON callers have already returned, so an empty result reaches them as a page with no records
  // and not as this hint.
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No discovery runs found.");
    // The suggested command uses the resolved ID and not the typed text, so it can be copied even
    // when the project was given by name.
    inv.out.PrintMuted("\nCreate one: corvane discovery create --project " + *projectID + " --task \"...\"");
    return core::Ok();
  }
  // This is the total for the query and not the number shown: 25 runs at 10 per page print 25 in
  // the title and 10 entries on page 1.
  inv.out.PrintTitle(Sprintf("Discovery Runs (%lld total)", static_cast<long long>(page->Header.Pagination.TotalDocs)));
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::DiscoveryRun& r) {
    inv.out.Println(cliio::StatusMark(cliio::StatusView::kRunMark, r.Status) + " " + r.ID);
    // The version count comes first and the budget second: a running run with 7 versions and a
    // NumVersions of 20 reads 'running | 7 versions of 20 |', followed by the task text.
    inv.out.PrintMuted("  " + r.Status + " | " + OrDash(r.VersionCount) +
                       Sprintf(" versions of %lld | ", static_cast<long long>(r.NumVersions)) +
                       Cut(r.TaskDescription, 60));
    inv.out.Println();
    return core::Ok();
  });
  // An error while walking the records is returned before the footer, though earlier entries may
  // already be on screen.
  if (!st) return st;
  // The footer carries the hint for the next page, which has no meaning once all pages were read.
  if (!o.all)
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.hint = shared::NextPageHint(shared::MarkOf(page->Header)), .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] =
      group.Add<RunListOptions>({.use = "list",
                                 .short_help = "List discovery runs for a project",
                                 .long_help = "List the discovery runs of a project.",
                                 .example = "  corvane discovery list --project <project>\n"
                                            "  corvane discovery list --project <project> --status running"},
                                runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--status", &o.status, "Filter by status (created, running, completed, failed, cancelled)");
  cmd.Int("--page", &o.page, "Page number").Default("1");
  // Ten here but twenty for experiments. The value also stands in the options struct, so the two
  // must agree.
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("10");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace commands::discovery
