// changeset list: list a project's changesets.
#include "internal/cliio/cliio.h"
#include "internal/commands/changeset/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::changeset {
namespace {

// Lists a project's changesets, either one page or, with --all, the whole set. runList gives the
// shared pager two ways to open a stream, then prints what comes back as JSON or as one block per
// changeset. The header of the page result supplies the totals and the page position, while its
// Docs are walked one at a time.
struct ListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching changesets...");
  // Both callbacks below share this object by reference. The second one overwrites Page and leaves
  // the page size alone, so each later page is requested with the same --per-page value.
  corvane::ListChangesetsParams params{o.page, o.per_page, ""};
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return svc.Changesets().StreamProjectChangesets(inv.ctx, *projectID, params); },
      [&](std::int64_t n) {
        params.Page = n;
        return svc.Changesets().StreamProjectChangesets(inv.ctx, *projectID, params);
      });
  if (!page) return core::Fail(page.error());

  // Comes before the empty check so that JSON callers get the header and a docs list even when
  // there is nothing to show, never the "No changesets found." text.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::Changeset& c) { return corvane::ToJSON(c); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No changesets found.");
    return core::Ok();
  }
  inv.out.PrintTitle("Changesets");
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::Changeset& c) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, c.Name) + "  " + inv.out.StatusBadge(c.Status));
    inv.out.PrintLabelValueMuted("    ID", c.ID);
    if (!c.Type.empty()) inv.out.PrintLabelValueMuted("    Type", c.Type);
    if (!c.PRUrl.empty()) inv.out.PrintLabelValueMuted("    PR", c.PRUrl + " (" + c.PRStatus + ")");
    inv.out.Println();
    return core::Ok();
  });
  // Each can fail part way through, after some changesets are already printed; the error is
  // returned and the footer is left out.
  if (!st) return st;
  // Page position means nothing once all pages were asked for, so --all skips the footer. With 45
  // changesets the suffix is " (45 total)".
  if (!o.all)
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.total = " (" + std::to_string(page->Header.TotalDocs) + " total)"});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] =
      group.Add<ListOptions>({.use = "list", .short_help = "List a project's changesets", .args = NoArgs()}, runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  // The text defaults here and for --per-page repeat the initialisers in ListOptions; change both
  // together.
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::changeset
