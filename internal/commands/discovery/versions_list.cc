// discovery versions list: list versions for a run.
#include "internal/cliio/cliio.h"
#include "internal/cliio/status.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

using shared::Sprintf;

// Lists the versions of a discovery run, one page or, with --all, every page. AddVersionsListCmd
// binds the flags to these options, and runVersionsList reads through ReadListPage, then emits
// JSON or prints two lines per version and a footer.
struct VersionListOptions {
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runVersionsList(Invocation& inv, const corvane::Services& svc, const VersionListOptions& o) {
  const std::string& runID = inv.args.at(0);
  auto read = [&](std::int64_t n)
      -> core::Result<corvane::StreamedPage<corvane::PaginatedDiscoveryVersions, corvane::DiscoveryVersion>> {
    auto page = svc.Discovery().StreamDiscoveryVersions(inv.ctx, runID, {"", "", n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch versions"));
    return page;
  };
  // Gets two readers: one fixed to the page asked for, and one that takes a page number, which
  // reading several pages needs.
  auto page = shared::ReadListPage(inv.out, o.all, 1, [&] { return read(o.page); }, read);
  if (!page) return core::Fail(page.error());
  // Handled before the empty check, so JSON output keeps its page header and "docs" form even when
  // there are no versions.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::DiscoveryVersion& v) { return corvane::ToJSON(v); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No versions found.");
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("Versions (%lld total)", static_cast<long long>(page->Header.Pagination.TotalDocs)));
  inv.out.Println();
  // Versions are printed as they are visited. If the walk fails midway, the ones already printed
  // stay on screen, and the error is returned before the footer.
  auto st = page->Docs.Each([&](const corvane::DiscoveryVersion& v) {
    inv.out.Println(cliio::StatusMark(cliio::StatusView::kRunMark, v.ExecutionStatus) + " " + v.ID +
                    Sprintf("  (v%lld)", static_cast<long long>(v.VersionNumber)));
    inv.out.PrintMuted("  lifecycle=" + v.Lifecycle + " execution=" + v.ExecutionStatus +
                       " fitness=" + (v.FitnessScore ? Sprintf("%.4f", *v.FitnessScore) : "-"));
    inv.out.Println();
    return core::Ok();
  });
  if (!st) return st;
  // The hint for the next page is derived from the same header mark that the footer shows.
  shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                          {.hint = shared::NextPageHint(shared::MarkOf(page->Header)), .severalOnly = true});
  return core::Ok();
}

}  // namespace

// Without flags the options keep page 1 and 20 items per page; the defaults given here repeat the
// initializers in VersionListOptions and should change together with them.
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
