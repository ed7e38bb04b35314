// chat list: list chats for a project.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::chat {
namespace {

using shared::Sprintf;

// Lists a project's chats, by default one page of them, as JSON or as text with a hint for the
// next page. AddListCmd binds the flags to a ListOptions, which runList receives once the line is
// parsed. runList turns the project name or ID into an ID, reads through a page reader and walks
// the records with Each.
struct ListOptions {
  std::string project, status;
  int page = 1;
  // The same 20 stands in AddListCmd's Default("20") and in the test that builds the next-page
  // hint; change all three together.
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Fetching chats...");
  // Wraps the fetch error here, so both readers given to ReadListPage report it alike and the
  // caller passes it on unwrapped. It captures locals by reference and must not outlive this call.
  auto read = [&](std::int64_t n) -> core::Result<corvane::StreamedPage<corvane::PaginatedChats, corvane::Chat>> {
    auto page = (*agents)->StreamChats(inv.ctx, {*projectID, o.status, n, o.per_page});
    if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch chats"));
    return page;
  };
  // The first callable is tied to the requested page; the second takes the page number it is
  // handed.
  auto page = shared::ReadListPage(inv.out, o.all, o.page, [&] { return read(o.page); }, read);
  if (!page) return core::Fail(page.error());
  // This comes before the empty check, so a project without chats still gives JSON output instead
  // of the warning.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::Chat& c) { return corvane::ToJSON(c); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintWarning("No chats found for this project");
    return core::Ok();
  }
  inv.out.PrintSuccess(Sprintf("Found %lld chat(s)", static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  // Puts a blank line between chats but none after the last, since the footer asks for its own
  // with blankBefore.
  bool first = true;
  auto st = page->Docs.Each([&](const corvane::Chat& c) {
    if (!first) inv.out.Println();
    first = false;
    inv.out.PrintLabelValue("ID", c.ID);
    inv.out.PrintLabelValue("Status", inv.out.StatusBadge(c.Status));
    inv.out.PrintLabelValueMuted("Created", c.CreatedAt);
    if (auto m = MessageLine(c); !m.empty()) inv.out.PrintMuted(m);
    return core::Ok();
  });
  // A failure here can come after some chats are already printed; the footer is then left out.
  if (!st) return st;
  // Repeats the user's own flags, with the project as typed and not the resolved ID. For project
  // web, page 2, status running and 50 per page it ends "--project web --page 3 --status running
  // --per-page 50".
  std::string hint = "Next page: corvane chat list --project " + o.project + " --page " + std::to_string(o.page + 1);
  if (!o.status.empty()) hint += " --status " + o.status;
  if (o.per_page != 20) hint += " --per-page " + std::to_string(o.per_page);
  shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                          {.total = " (Total: " + std::to_string(page->Header.TotalDocs) + " chats)",
                           .hint = hint,
                           .severalOnly = true,
                           .blankBefore = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>({.use = "list",
                                          .short_help = "List chats for a project",
                                          .long_help = "List the chats of a project, newest first.",
                                          .example = "  corvane chat list --project <project>\n"
                                                     "  corvane chat list -p <project> --status running --all"},
                                         runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.String("-s,--status", &o.status, "Filter by status (pending, running, success, failed, cancelled)");
  cmd.Int("--page", &o.page, "Page number for pagination").Default("1");
  cmd.Int("--per-page", &o.per_page, "Number of chats per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::chat
