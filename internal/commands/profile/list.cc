// profile list: list the configured provider connections.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Lists provider connections, one page at a time or all of them with --all. runList hands
// ReadListPage the means to request pages and then sends the result either to the JSON emitter or
// to a text listing with a footer. The options' initial values match the defaults declared on the
// flags in AddListCmd, and the two should change together.
struct ListOptions {
  int page = 1;
  int perPage = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto& llm = svc.LLM();
  inv.out.Progress("Fetching profiles...");
  // The first callback requests the page the user chose, the second one whichever page number it
  // is handed. Both keep the same page size, so page numbers mean the same in each.
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return llm.StreamLLMProfiles(inv.ctx, o.page, o.perPage); },
      [&](std::int64_t n) { return llm.StreamLLMProfiles(inv.ctx, n, o.perPage); });
  if (!page) return core::Fail(page.error());
  // Comes before the check for an empty list, so that JSON mode gives a document and not the hint
  // below.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::LLMProfile& p) { return corvane::ToJSON(p); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No profiles configured. Connect one with: corvane profile create");
    return core::Ok();
  }
  inv.out.PrintTitle("LLM provider connections");
  inv.out.Println();
  auto st = page->Docs.Each([&](const corvane::LLMProfile& p) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, p.Name) + "  " +
                    inv.out.Render(cliio::MutedStyle, p.Provider));
    inv.out.PrintLabelValueMuted("    ID", p.ID);
    inv.out.PrintLabelValueMuted("    Models", std::to_string(p.ModelCount));
    if (!p.BaseURL.empty()) inv.out.PrintLabelValueMuted("    Base URL", p.BaseURL);
    inv.out.Println();
    return core::Ok();
  });
  // A failure while going through the entries skips the footer, which would otherwise close an
  // incomplete listing.
  if (!st) return st;
  // With --all there is no further page to point to. For 42 profiles the suffix reads " (42
  // total)".
  if (!o.all)
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.total = " (" + std::to_string(page->Header.TotalDocs) + " total)"});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>(
      {
          .use = "list",
          .short_help = "List the configured provider connections",
          .example = "  corvane profile list\n  corvane profile list --all",
          .args = NoArgs(),
      },
      runList);
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.perPage, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::profile
