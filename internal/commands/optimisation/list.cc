// optimisation list: list optimisation runs.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/optimisation/shared.h"
#include "internal/commands/optimisation/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::optimisation {
namespace {

// Lists optimisation runs, one page or all pages, as JSON or as text blocks. AddListCmd binds the
// flags to a ListOptions, which runList then receives. runList first turns a given project into an
// ID, then lets shared::ReadListPage read the documents through two callbacks, and ends in JSON,
// an empty-list notice or the text listing. Only a text listing that was read to its end gets the
// footer with the next-page command.
struct ListOptions {
  std::string project, search;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  std::string projectID;
  // Keyed on the flag having been given, not on its text, so an explicit empty value still goes to
  // the resolver instead of quietly dropping the filter. Without the flag, projectID stays empty.
  if (inv.Changed("--project")) {
    auto id = svc.Projects().ResolveProjectID(inv.ctx, o.project);
    if (!id) return core::Fail(id.error());
    projectID = *id;
  }
  inv.out.Progress("Fetching optimisations...");
  // The first callback opens the stream at the requested page, the second at a page number the
  // reader passes in. Page size, project and search must be the same in both, or the pages would
  // come from different lists. They capture by reference, so they must not outlive this call.
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page,
      [&] { return svc.Optimisations().StreamOptimisations(inv.ctx, o.page, o.per_page, projectID, o.search, ""); },
      [&](std::int64_t n) {
        return svc.Optimisations().StreamOptimisations(inv.ctx, n, o.per_page, projectID, o.search, "");
      });
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to list optimisations"));
  // Decided before the empty check, so that an empty result is still a JSON document and not a
  // warning text.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::OptimisationResponse& d) { return corvane::ToJSON(d); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintWarning("No optimisations found");
    inv.out.PrintMuted("Create an optimisation with: corvane optimisation create --project <project-id>");
    return core::Ok();
  }
  inv.out.Println();
  // The total comes from the page header and can exceed what is printed below, such as 45 total
  // with 20 runs on the page.
  inv.out.PrintTitle(shared::Sprintf("Optimisations (%lld total)", static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::OptimisationResponse& d) {
    inv.out.Println("  " + d.Name);
    inv.out.PrintLabelValue("      ID", d.ID);
    if (!d.ProjectID.empty()) inv.out.PrintLabelValue("      Project", d.ProjectID);
    if (!d.ProcessID.empty()) inv.out.PrintLabelValue("      Process", d.ProcessID);
    inv.out.PrintLabelValue("      Repetitions", std::to_string(d.EvaluationRepetitions));
    if (!d.CustomWorkerName.empty()) {
      inv.out.PrintLabelValue("      Runner", d.CustomWorkerName);
    }
    if (!d.CreatedAt.empty()) inv.out.PrintLabelValue("      Created", d.CreatedAt);
    inv.out.Println();
    return core::Ok();
  });
  // A failure part-way through the documents ends the command here; some runs may already be on
  // the screen, but no footer follows.
  if (!st) return st;
  // The hint repeats the filters so the next page is of the same list.
  std::string hint = "Next page: corvane optimisation list";
  // The hint carries the resolved ID, so a project given by name shows up here by its ID.
  if (!projectID.empty()) hint += " --project " + ShellWord(projectID);
  if (!o.search.empty()) hint += " --search " + ShellWord(o.search);
  // Left out when the flag was not given, because the next command then falls back on the same
  // default.
  if (inv.Changed("--per-page")) hint += " --per-page " + std::to_string(o.per_page);
  // Counts on from the page the header reports: page 2 gives "--page 3".
  hint += " --page " + std::to_string(page->Header.Page + 1);
  shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header), {.hint = hint, .severalOnly = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] =
      group.Add<ListOptions>({.use = "list",
                              .short_help = "List optimisation runs",
                              .long_help = "List all optimisation runs, optionally filtered by project or search term.",
                              .example = "  # All optimisation runs\n"
                                         "  corvane optimisation list\n\n"
                                         "  # Runs of one project\n"
                                         "  corvane optimisation list --project <project-id>\n\n"
                                         "  # Search by name\n"
                                         "  corvane optimisation list --search \"my optimisation\"\n\n"
                                         "  # Page through the runs\n"
                                         "  corvane optimisation list --page 2 --per-page 50"},
                             runList);
  // The flags are given addresses inside o, the options object that group.Add hands back, so that
  // object has to outlive this function.
  cmd.String("-p,--project", &o.project, "Filter by project ID or name");
  cmd.String("--search", &o.search, "Search optimisations by name");
  // The defaults given here repeat the initialisers in ListOptions; change both together.
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Results per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::optimisation
