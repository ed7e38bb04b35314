// discovery experiments list: list experiments for a run.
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

// Lists a run's experiments, either one page or all of them. A small reader fetches a page by
// number, and ReadListPage uses it to produce a header with the paging figures and a set of
// records. The output is then JSON, a notice that nothing was found, or a short entry for each
// experiment, with a footer when a single page was asked for.
struct ExperimentListOptions {
  std::string status;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runExperimentsList(Invocation& inv, const corvane::Services& svc, const ExperimentListOptions& o) {
  const std::string& runID = inv.args.at(0);
  // Both ways of reading go through this function, so the status filter, page size and error
  // wording are the same for one page and for --all.
  auto read = [&](std::int64_t n)
      -> core::Result<corvane::StreamedPage<corvane::PaginatedDiscoveryExperiments, corvane::DiscoveryExperiment>> {
    auto page = svc.Discovery().StreamDiscoveryExperiments(inv.ctx, runID, {o.status, "", n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch experiments"));
    return page;
  };
  // Two callbacks are passed: the first is tied to --page, the second takes the page number as an
  // argument. That is why --page plays no part with --all.
  auto page = shared::ReadListPage(
      inv.out, o.all, 1, [&] { return read(o.page); },
      [&](std::int64_t n) {
        // The first page is fetched without a message; reading three pages announces pages 2 and
        // 3.
        if (n > 1) inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
        return read(n);
      });
  if (!page) return core::Fail(page.error());
  // The combined result begins at the first page, so nothing can come before it, whatever the
  // header says.
  if (o.all) page->Header.Pagination.HasPrevPage = false;
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::DiscoveryExperiment& e) { return corvane::ToJSON(e); });
  }
  // Tested after the JSON branch, so an empty list still gives JSON callers a page and not this
  // sentence.
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No experiments found.");
    return core::Ok();
  }
  // The total comes from the paging header and can exceed the entries printed: with 45 experiments
  // and 20 per page, page 1 says 45 and lists 20.
  inv.out.PrintTitle(Sprintf("Experiments (%lld total)", static_cast<long long>(page->Header.Pagination.TotalDocs)));
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::DiscoveryExperiment& e) {
    inv.out.Println(cliio::StatusMark(cliio::StatusView::kRunMark, e.Status) + " " + e.ID + "  " + e.Title);
    // A missing version count shows as 0 here, while the details block leaves the line out. A
    // missing confidence shows as a dash.
    inv.out.PrintMuted("  status=" + e.Status + " by=" + e.CreatedBy +
                       " confidence=" + (e.Confidence ? Sprintf("%.2f", *e.Confidence) : "-") +
                       Sprintf(" versions=%lld", static_cast<long long>(e.VersionCount.value_or(0))));
    inv.out.Println();
    return core::Ok();
  });
  // Walking the records can fail partway, so some entries may already be printed when this error
  // is returned.
  if (!st) return st;
  // With --all there is no further page to point to, so the footer is left out.
  if (!o.all) {
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.hint = shared::NextPageHint(shared::MarkOf(page->Header)), .severalOnly = true});
  }
  return core::Ok();
}

}  // namespace

void AddExperimentsListCmd(Command& group) {
  auto [cmd, o] = group.Add<ExperimentListOptions>({.use = "list <run-id>",
                                                    .short_help = "List experiments for a run",
                                                    .example = "  corvane discovery experiments list <run-id>\n"
                                                               "  corvane discovery experiments list <run-id> --all",
                                                    .args = ExactArgs(1)},
                                                   runExperimentsList);
  cmd.String("--status", &o.status,
             "Filter by status (draft, waiting_for_approval, queued, running, dismissed, validated, refuted, "
             "inconclusive)");
  // The defaults given to the flags repeat the initial values in the options struct, so change
  // them in both places.
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

}  // namespace commands::discovery
