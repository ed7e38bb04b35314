#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/plan/subcommands.h"
#include "internal/commands/plan/text.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::plan {
namespace {

struct ListOptions {
  std::string project;
  int page = 1;
  int per_page = 20;
  bool all = false;
};

core::Status runList(Invocation& inv, const ListOptions& o) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto projectID = (*svc)->Tamsel->ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& mirel = *(*svc)->Mirel;

  cliio::Progress("Fetching plans...");
  corvane::ListPlansParams params{*projectID, o.page, o.per_page};
  auto plans = mirel.ListPlans(inv.ctx, params);
  if (!plans) return core::Fail(core::Wrap(plans.error(), "failed to fetch plans"));

  if (o.all) {
    std::set<std::string> seen;
    workflow::PageInfo first{{}, plans->Page, plans->TotalPages, plans->HasNextPage};
    for (const auto& p : plans->Docs) seen.insert(p.ID);
    auto st = workflow::FetchAllPages(first, o.page, [&](std::int64_t page) -> core::Result<workflow::PageInfo> {
      params.Page = page;
      auto next = mirel.ListPlans(inv.ctx, params);
      if (!next) return core::Fail(next.error());
      workflow::PageInfo info{{}, next->Page, next->TotalPages, next->HasNextPage};
      for (auto& p : next->Docs) {
        if (!seen.insert(p.ID).second) continue;
        info.ids.push_back(p.ID);
        plans->Docs.push_back(std::move(p));
      }
      return info;
    });
    if (!st) return core::Fail(core::Wrap(st.error(), "failed to fetch plans"));
    plans->Page = 1;
    plans->TotalPages = 1;
    plans->HasNextPage = false;
  }

  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*plans));
  if (plans->Docs.empty()) {
    cliio::PrintWarning("No plans found for this project");
    return core::Ok();
  }
  cliio::PrintSuccess("Found " + std::to_string(plans->TotalDocs) + " plan(s)");
  cliio::Println();
  for (size_t i = 0; i < plans->Docs.size(); ++i) {
    const auto& p = plans->Docs[i];
    if (i > 0) cliio::Println();
    cliio::PrintLabelValue("ID", p.ID);
    cliio::PrintLabelValue("Name", workflow::TerminalSafe(inv, p.Name));
    cliio::PrintLabelValue("Status", p.Status);
    cliio::PrintLabelValueMuted("Created", p.CreatedAt);
    if (!p.PlanningPrompt.empty()) {
      cliio::PrintMuted("Prompt: " + workflow::TerminalSafe(inv, Shorten(p.PlanningPrompt, 80, "...")));
    }
  }
  if (plans->TotalPages > 1) {
    cliio::Println();
    cliio::PrintMuted("Page " + std::to_string(plans->Page) + " of " + std::to_string(plans->TotalPages) +
                      " (Total: " + std::to_string(plans->TotalDocs) + " plans)");
    if (plans->HasNextPage) {
      cliio::PrintMuted("Next page: corvane plan list --project " + o.project + " --page " + std::to_string(o.page + 1));
    }
  }
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>({.use = "list",
                                          .short_help = "List plans for a project",
                                          .long_help = "List all plans of one project.",
                                          .example = "  corvane plan list --project my-app\n"
                                                     "  corvane plan list -p my-app --page 2 --per-page 20",
                                          .args = ArbitraryArgs()},
                                         runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Int("--page", &o.page, "Page number for pagination");
  cmd.Int("--per-page", &o.per_page, "Number of plans per page");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::plan
