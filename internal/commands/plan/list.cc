// plan list: list plans for a project.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/core/text.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::plan {
namespace {

// Lists the plans of one project, a single page by default or all pages with --all. The project
// name or ID is resolved first, then ReadListPage obtains the plans through two callbacks that
// share one parameter object, and the result goes out as JSON or as text blocks with a paging
// footer. The initial values here are the defaults that apply when the paging flags are absent.
struct ListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& mirel = svc.Mirel();

  inv.out.Progress("Fetching plans...");
  corvane::ListPlansParams params{*projectID, o.page, o.per_page};
  // The first callback requests the page already in `params`; the second overwrites only the page
  // number and keeps project and page size. With --page 2 --per-page 20, a call with n = 3 asks
  // for page 3, still 20 per page. Both capture by reference, so `params` must stay in scope while
  // they can be called.
  auto plans = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return mirel.StreamPlans(inv.ctx, params); },
      [&](std::int64_t n) {
        params.Page = n;
        return mirel.StreamPlans(inv.ctx, params);
      });
  if (!plans) return core::Fail(core::Wrap(plans.error(), "failed to fetch plans"));

  // This comes before the empty check so that a project without plans still yields JSON output and
  // not a text warning.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(plans->Header), "docs", plans->Docs,
                                [](const corvane::Plan& p) { return corvane::ToJSON(p); });
  }
  if (plans->Docs.empty()) {
    inv.out.PrintWarning("No plans found for this project");
    return core::Ok();
  }
  // The count is taken from the page header, not from the records printed: a header total of 45
  // reads "Found 45 plan(s)" even when 20 follow.
  inv.out.PrintSuccess("Found " + std::to_string(plans->Header.TotalDocs) + " plan(s)");
  inv.out.Println();
  bool first = true;
  // Returning Ok lets the iteration go on. If reading fails part way, plans already printed stay
  // on the terminal and the footer is left out.
  auto st = plans->Docs.Each([&](const corvane::Plan& p) {
    if (!first) inv.out.Println();
    first = false;
    inv.out.PrintLabelValue("ID", p.ID);
    inv.out.PrintLabelValue("Name", p.Name);
    inv.out.PrintLabelValue("Status", p.Status);
    inv.out.PrintLabelValueMuted("Created", p.CreatedAt);
    if (!p.PlanningPrompt.empty()) {
      inv.out.PrintMuted("Prompt: " + core::Shorten(p.PlanningPrompt, 80, "..."));
    }
    return core::Ok();
  });
  if (!st) return st;
  // The hint adds one to the requested page, so --page 2 suggests --page 3, and repeats the
  // project as the user typed it, not the resolved ID.
  shared::PrintPageFooter(
      inv.out, shared::MarkOf(plans->Header),
      {.total = " (Total: " + std::to_string(plans->Header.TotalDocs) + " plans)",
       .hint = "Next page: corvane plan list --project " + o.project + " --page " + std::to_string(o.page + 1),
       .severalOnly = true,
       .blankBefore = true});
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>({.use = "list",
                                          .short_help = "List plans for a project",
                                          .long_help = "List all plans of one project.",
                                          .example = "  corvane plan list --project my-app\n"
                                                     "  corvane plan list -p my-app --page 2 --per-page 20",
                                          .args = NoArgs()},
                                         runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Int("--page", &o.page, "Page number for pagination");
  cmd.Int("--per-page", &o.per_page, "Number of plans per page");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::plan
