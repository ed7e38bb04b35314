// optimisation solutions list: list solutions for an optimisation.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Lists the solutions of one optimisation run, one page or all pages, as JSON or as text.
// AddSolutionsListCmd binds the paging flags to SolutionsListOptions. runSolutionsList gives
// shared::ReadListPage two ways to open a stream, then deals with a read error, JSON output, an
// empty list and the text listing, in that order. The documents are gone through once, by
// EmitPageJSON or by Each, and the footer follows only a complete text listing.
struct SolutionsListOptions {
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runSolutionsList(Invocation& inv, const corvane::Services& svc, const SolutionsListOptions& o) {
  const std::string& id = inv.args[0];
  inv.out.Progress("Fetching solutions...");
  // Both callbacks ask for the same run and page size and differ only in the page: the first uses
  // --page, the second the number the reader passes in. They capture id and o by reference and
  // must not be kept beyond this call.
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return svc.Optimisations().StreamSolutions(inv.ctx, id, o.page, o.per_page); },
      [&](std::int64_t n) { return svc.Optimisations().StreamSolutions(inv.ctx, id, n, o.per_page); });
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to list solutions"));
  // Comes before the empty check so that a script gets JSON for an empty list too.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::Solution& s) { return corvane::ToJSON(s); });
  }
  // An empty list is a normal answer, for instance early in a run, so the command warns and still
  // returns Ok.
  if (page->Docs.empty()) {
    inv.out.PrintWarning("No solutions found");
    inv.out.PrintMuted("The optimisation may still be running or has not produced solutions yet.");
    return core::Ok();
  }
  inv.out.Println();
  inv.out.PrintTitle(shared::Sprintf("Solutions (%lld total)", static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::Solution& s) {
    inv.out.Println(shared::Sprintf("  Solution #%lld", static_cast<long long>(s.Number)));
    inv.out.PrintLabelValue("      ID", s.ID);
    if (!s.Status.empty()) inv.out.PrintLabelValue("      Status", s.Status);
    inv.out.PrintLabelValue("      Targets", std::to_string(s.Items.size()));
    inv.out.Println();
    return core::Ok();
  });
  // Returning here keeps the next-page hint from following a listing that broke off.
  if (!st) return st;
  // The run ID is quoted only where the shell needs it: abc-1 stays as it is, while an ID with a
  // space comes out in single quotes.
  std::string hint = "Next page: corvane optimisation solutions list " + ShellWord(id);
  // Page size is repeated only when it was given, so --per-page 50 on page 1 ends the hint with
  // "--per-page 50 --page 2".
  if (inv.Changed("--per-page")) hint += " --per-page " + std::to_string(o.per_page);
  hint += " --page " + std::to_string(page->Header.Page + 1);
  shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header), {.hint = hint, .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddSolutionsListCmd(Command& group) {
  auto [cmd, o] =
      group.Add<SolutionsListOptions>({.use = "list <optimisation-id>",
                                       .short_help = "List solutions for an optimisation",
                                       .long_help = "List the solutions produced by an optimisation run.",
                                       .example = "  # First page of solutions\n"
                                                  "  corvane optimisation solutions list <optimisation-id>\n\n"
                                                  "  # Every solution\n"
                                                  "  corvane optimisation solutions list <optimisation-id> --all",
                                       .args = ExactArgs(1)},
                                      runSolutionsList);
  // These defaults and the initialisers in SolutionsListOptions have to agree.
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Results per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::optimisation
