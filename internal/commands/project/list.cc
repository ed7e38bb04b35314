// project list: list code projects.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::project {
namespace {

// Turns the flags of one command line into a project query, fetches one page or, with --all, walks
// the pages, and prints the result as JSON or as text with a footer. AddListCmd binds the flags to
// a ListOptions, which runList receives and copies into request parameters. The page requests
// share those parameters, and only the page number changes between them. A failure to settle the
// user ID or to get the list ends the run before any result is printed.
struct ListOptions {
  std::string search;
  std::string language;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  corvane::ListProjectsParams params;
  params.Page = o.page;
  params.PerPage = o.per_page;
  params.Search = o.search;
  // With no language given, Languages stays as it was built; "--language python" makes it a list
  // of one, {"python"}.
  if (!o.language.empty()) params.Languages = {o.language};
  // An error ends the command, but an empty ID is accepted: UserIDs is then left unset and the
  // request names no user.
  auto uid = svc.Projects().CurrentUserIDIfKnown(inv.ctx);
  if (!uid) return core::Fail(uid.error());
  if (!uid->empty()) params.UserIDs = {*uid};

  inv.out.Progress("Fetching projects...");
  shared::PagesRead read;
  // The first callback sends params as filled above, so --page 3 starts at page 3; the second asks
  // for the page number it is handed. Both capture params by reference.
  auto page = shared::ReadListPage(
      inv.out, o.all, params.Page, [&] { return svc.Projects().StreamProjects(inv.ctx, params); },
      [&](std::int64_t n) {
        // Only the page number is overwritten, so the search, language and user filters carry over
        // to this request.
        params.Page = n;
        return svc.Projects().StreamProjects(inv.ctx, params);
      },
      &read);
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to list projects"));

  // This comes before the empty check, so that a list without projects still gives a JSON document
  // instead of the muted sentence.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](core::JSONStream& js, const corvane::Project& p) { corvane::StreamJSON(js, p); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No projects found.");
    return core::Ok();
  }
  inv.out.PrintTitle("Projects");
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::Project& p) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, p.Name));
    inv.out.PrintLabelValueMuted("    ID", p.ID);
    inv.out.PrintLabelValueMuted("    Languages", corvane::LanguageString(p.Languages));
    if (!p.GitURL.empty()) inv.out.PrintLabelValueMuted("    Git URL", p.GitURL);
    inv.out.Println();
    return core::Ok();
  });
  // The callback returns Ok for each project, so a failure here comes from the walk over Docs
  // itself; the footer is then left out.
  if (!st) return st;
  const auto mark = shared::MarkOf(page->Header);
  // A walk counts what it listed: the service's total may say otherwise.
  const auto total = o.all ? static_cast<std::int64_t>(page->Docs.size()) : page->Header.TotalDocs;
  // If the header says 45 but an --all walk listed 43, the footer reads " (43 total projects)";
  // without --all it reads 45.
  shared::PrintPageFooter(inv.out, mark,
                          {.total = " (" + std::to_string(total) + " total projects)",
                           .hint = shared::NextPageHint(mark),
                           .whole = o.all,
                           .read = read});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>(
      {
          .use = "list",
          .short_help = "List code projects",
          .long_help = "List the code projects of the platform. The flags filter and paginate\n"
                       "the list; --all fetches every page.",
          .example = "  corvane project list\n"
                     "  corvane project list --search billing\n"
                     "  corvane project list --language python",
          .args = NoArgs(),
          .args_hint = "to search by name, use --search <text>",
      },
      runList);
  cmd.String("-s,--search", &o.search, "Search for projects by name");
  // The defaults quoted in these help texts come from the initialisers in ListOptions, so change
  // both together.
  cmd.Int("--page", &o.page, "Page number (default 1)");
  cmd.Int("--per-page", &o.per_page, "Items per page (default 20)");
  cmd.String("-l,--language", &o.language, "Filter by programming language");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::project
