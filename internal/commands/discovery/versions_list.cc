#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/paging.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using workflow::Sprintf;

struct VersionListOptions {
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runVersionsList(Invocation& inv, const corvane::Services& svc, const VersionListOptions& o) {
  const std::string& runID = inv.args.at(0);
  auto read = [&](std::int64_t n) -> core::Result<corvane::PaginatedDiscoveryVersions> {
    auto page = svc.Discovery().ListDiscoveryVersions(inv.ctx, runID, {"", "", n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch versions"));
    return page;
  };
  auto page = read(o.all ? 1 : o.page);
  if (!page) return core::Fail(page.error());
  if (o.all) {
    if (auto st = ReadAllPages(*page, 1, read); !st) return st;
  }
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*page));
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No versions found.");
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("Versions (%lld total)", static_cast<long long>(page->Pagination.TotalDocs)));
  inv.out.Println();
  for (const auto& v : page->Docs) {
    inv.out.Println(StatusIndicator(inv.out, v.ExecutionStatus) + " " + inv.out.Safe(v.ID) +
                   Sprintf("  (v%lld)", static_cast<long long>(v.VersionNumber)));
    inv.out.PrintMuted(inv.out.Safe(Sprintf("  lifecycle=%s execution=%s fitness=%s", v.Lifecycle.c_str(),
                                        v.ExecutionStatus.c_str(),
                                        v.FitnessScore ? Sprintf("%.4f", *v.FitnessScore).c_str() : "-")));
    inv.out.Println();
  }
  PrintPageFooter(inv.out, MarkOf(*page), {.hint = NextPageHint(MarkOf(*page)), .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddVersionsListCmd(Command& group) {
  auto [cmd, o] = group.Add<VersionListOptions>({.use = "list <run-id>",
                                          .short_help = "List versions for a run",
                                          .example = "  corvane discovery versions list <run-id> --all",
                                          .args = ExactArgs(1)},
                                         runVersionsList);
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace commands::discovery
