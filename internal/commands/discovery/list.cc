#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/paging.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using workflow::Sprintf;

struct RunListOptions {
  std::string project, status;
  int page = 1;
  int per_page = 10;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const RunListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching discovery runs...");
  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedDiscoveryRuns> {
    auto page = svc.Discovery().ListDiscoveryRuns(inv.ctx, *projectID, {o.status, "", n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch discovery runs"));
    return page;
  };
  auto page = read(o.all ? 1 : o.page);
  if (!page) return core::Fail(page.error());
  if (o.all) {
    auto st = ReadAllPages(*page, 1, [&](std::int64_t n) {
      inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
      return read(n);
    });
    if (!st) return st;
    page->Pagination.HasPrevPage = false;
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*page));
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No discovery runs found.");
    inv.out.PrintMuted("\nCreate one: corvane discovery create --project " + *projectID + " --task \"...\"");
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("Discovery Runs (%lld total)", static_cast<long long>(page->Pagination.TotalDocs)));
  inv.out.Println();
  for (const auto& r : page->Docs) {
    inv.out.Println(StatusIndicator(inv.out, r.Status) + " " + inv.out.Safe(r.ID));
    inv.out.PrintMuted(inv.out.Safe(Sprintf("  %s | %s versions of %lld | %s", r.Status.c_str(),
                                        OrDash(r.VersionCount).c_str(), static_cast<long long>(r.NumVersions),
                                        Cut(r.TaskDescription, 60).c_str())));
    inv.out.Println();
  }
  if (!o.all) PrintPageFooter(inv.out, MarkOf(*page), {.hint = NextPageHint(MarkOf(*page)), .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<RunListOptions>({.use = "list",
                                          .short_help = "List discovery runs for a project",
                                          .long_help = "List the discovery runs of a project.",
                                          .example = "  corvane discovery list --project <project>\n"
                                                     "  corvane discovery list --project <project> --status running"},
                                         runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("--status", &o.status, "Filter by status (created, running, completed, failed, cancelled)");
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("10");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace commands::discovery
