// context list: list your stored contexts.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"

namespace commands::context {
namespace {

// The paging defaults here are repeated as strings in AddListCmd, so the two places must change
// together.
struct ListOptions {
  std::string availability;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

// Unknown words read as on-demand, the service's default.
cliio::StyledText availabilityBadge(const std::string& availability) {
  // Takes the service's spelling and gives the display one, so "always_on" becomes "always-on". A
  // word this code has not met, say "archived", would be shown as on-demand.
  if (availability == "always_on") return {cliio::SuccessStyle, "always-on"};
  if (availability == "disabled") return {cliio::MutedStyle, "disabled"};
  return {cliio::WarningStyle, "on-demand"};
}

// Reads one page or all of them through shared::ReadListPage, then prints the result as JSON or as
// a styled list. Paging itself is left to the shared helper; this function only supplies the two
// ways to request a page.
core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  inv.out.Progress("Fetching contexts...");
  // Both lambdas below capture this by reference, so it has to outlive the ReadListPage call.
  corvane::ListContextsParams params{o.availability, o.page, o.per_page};
  auto page = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return svc.Contexts().StreamContexts(inv.ctx, params); },
      [&](std::int64_t n) {
        // Only the page number changes between requests; the filter and page size stay as given.
        // With --per-page 20, a call with n = 2 asks for page 2 of 20 items under the same
        // availability.
        params.Page = n;
        return svc.Contexts().StreamContexts(inv.ctx, params);
      });
  if (!page) return core::Fail(page.error());
  // JSON is handled before the empty check, so a list with no entries still produces a JSON
  // document and not the hint meant for people.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const corvane::AgentContext& c) { return corvane::ToJSON(c); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted("No contexts yet. Add one with: corvane context add --name <name> --body <text>");
    return core::Ok();
  }
  inv.out.PrintTitle("Contexts");
  inv.out.Println();
  // The callback runs once per context and returns a status, which is how Each can report a
  // failure to the caller.
  auto st = page->Docs.Each([&](const corvane::AgentContext& c) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, c.Name) + "  " + availabilityBadge(c.Availability));
    inv.out.PrintLabelValueMuted("    ID", c.ID);
    if (!c.Description.empty()) {
      inv.out.PrintLabelValueMuted("    Description", c.Description);
    }
    // Only agent-written contexts get a source line; for the rest the line is left out to keep
    // entries short.
    if (c.Source == "agent") inv.out.PrintLabelValueMuted("    Source", "agent");
    inv.out.Println();
    return core::Ok();
  });
  // Entries are printed as they are visited, so a failure here may follow some that are already on
  // the screen.
  if (!st) return st;
  // With --all there is no single page to describe, so the footer is printed only for a one-page
  // listing. A header with TotalDocs 45 adds " (45 total)" to it.
  if (!o.all)
    shared::PrintPageFooter(inv.out, shared::MarkOf(page->Header),
                            {.total = " (" + std::to_string(page->Header.TotalDocs) + " total)"});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>({.use = "list",
                                          .short_help = "List your stored contexts",
                                          .example = "  corvane context list --all\n"
                                                     "  # What goes into every agent's upfront prompt\n"
                                                     "  corvane context list --availability always_on",
                                          .args = NoArgs()},
                                         runList);
  cmd.String("--availability", &o.availability, "Filter by availability: always_on, on_demand, disabled");
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::context
