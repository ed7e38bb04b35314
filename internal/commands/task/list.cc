// task list: list coding tasks.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/task/subcommands.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::task {
namespace {

// Lists a project's tasks, one page or all of them, with an optional status filter applied on this
// side. The project is resolved first, then the tasks are read as a stream, filtered, and printed
// as JSON or text. The filter comes before the counting and the output, so both see only the kept
// tasks, while the page position still comes from the service's header. That gap is why a filtered
// single page carries a note that other pages were not searched.
struct ListOptions {
  std::string project, status;
  // The help texts of --page and --per-page repeat these two defaults, so change them together.
  int page = 1;
  int per_page = 20;
  bool all = false;
};

// The service's list has no status filter, so --status filters the page
// here: "done" is a complete task, "in_progress" one whose agent runs or is
// queued, any other word a task or agent status of that name.
bool statusMatches(const corvane::Task& t, std::string_view want) {
  if (want.empty()) return true;
  // Tested ahead of the general rule, so "done" is compared with "complete" only and an agent
  // status is not looked at.
  if (want == "done") return t.TaskStatus == "complete";
  if (want == "in_progress") return t.AgentStatus == "running" || t.AgentStatus == "queued";
  // One match is enough: "failed" keeps a task whose own status is failed and also one whose agent
  // failed.
  return t.TaskStatus == want || t.AgentStatus == want;
}

core::Status runList(Invocation& inv, const corvane::Services& svc, const ListOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  auto& mirel = svc.Mirel();

  inv.out.Progress("Fetching tasks...");
  corvane::ListTasksParams params{o.page, o.per_page, *projectID, "", o.status};
  shared::PagesRead read;
  // The first callback reads the page as requested, the second a page by number. The second
  // changes the shared params, so project and page size stay the same from page to page.
  auto tasks = shared::ReadListPage(
      inv.out, o.all, o.page, [&] { return mirel.StreamTasks(inv.ctx, params); },
      [&](std::int64_t n) {
        params.Page = n;
        return mirel.StreamTasks(inv.ctx, params);
      },
      &read);
  if (!tasks) return core::Fail(core::Wrap(tasks.error(), "failed to list tasks"));
  if (!o.status.empty()) {
    // The old stream is moved into the filter and the kept one put in its place, so the code below
    // need not know whether a filter ran.
    auto kept = corvane::FilteredStream(std::move(tasks->Docs),
                                        [&](const corvane::Task& t) { return statusMatches(t, o.status); });
    if (!kept) return core::Fail(kept.error());
    tasks->Docs = std::move(*kept);
  }

  const auto mark = shared::MarkOf(tasks->Header);
  // The filter saw only the page read: say so where the list goes on.
  const bool partial = !o.status.empty() && (mark.hasNext || mark.totalPages > 1);
  const std::string filtered = "--status " + o.status + " applies to this page only; use --all to filter every page.";
  // A walk counts what it listed: the service's total may say otherwise.
  const auto total = o.all ? static_cast<std::int64_t>(tasks->Docs.size()) : tasks->Header.TotalDocs;
  // With 45 tasks of which 12 are complete, "--all --status done" gives "(12 total tasks)";
  // without --all the header's 45 is shown, whatever the filter kept.
  const shared::PageFooter footer{.total = " (" + std::to_string(total) + " total tasks)",
                                  .hint = NextPageHint(mark),
                                  .whole = o.all,
                                  .read = read};
  if (inv.JSON()) {
    auto st = shared::EmitPageJSON(inv.out, corvane::ToJSON(tasks->Header), "docs", tasks->Docs,
                                   [](const corvane::Task& t) { return corvane::ToJSON(t); });
    // Sent to stderr so that standard output holds nothing but the JSON, and only when the JSON
    // was written without error.
    if (st && partial) inv.out.PrintWarningOnStderr(filtered);
    return st;
  }
  if (tasks->Docs.empty()) {
    inv.out.PrintMuted("No tasks found.");
    // An unfiltered empty list needs no more than the message. With a filter the footer and note
    // follow, since matches may lie on other pages.
    if (o.status.empty()) return core::Ok();
    shared::PrintPageFooter(inv.out, mark, footer);
    if (partial) inv.out.PrintMuted(filtered);
    return core::Ok();
  }
  inv.out.PrintTitle("Tasks");
  inv.out.Println();
  // Documents are printed one at a time as the stream yields them, so an error part way can come
  // after some tasks are already on screen.
  auto st = tasks->Docs.Each([&](const corvane::Task& t) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, t.Name));
    inv.out.PrintLabelValueMuted("    ID", t.ID);
    inv.out.PrintLabelValue("    Status", formatTaskStatus(t.TaskStatus));
    inv.out.PrintLabelValue("    Agent", formatAgentStatus(t.AgentStatus));
    inv.out.PrintLabelValueMuted("    Type", t.TaskType);
    if (t.ChangesetID && !t.ChangesetID->empty()) inv.out.PrintLabelValueMuted("    Changeset", *t.ChangesetID);
    if (t.PullRequestStatus && !t.PullRequestStatus->empty()) {
      inv.out.PrintLabelValueMuted("    PR Status", *t.PullRequestStatus);
    }
    if (t.ErrorMessage && !t.ErrorMessage->empty()) {
      inv.out.PrintLabelValue("    Error", inv.out.Render(cliio::ErrorStyle, *t.ErrorMessage));
    }
    inv.out.Println();
    return core::Ok();
  });
  // A broken stream ends here, without a footer that would make the list look complete.
  if (!st) return st;
  shared::PrintPageFooter(inv.out, mark, footer);
  if (partial) inv.out.PrintMuted(filtered);
  return core::Ok();
}

}  // namespace

// Only the project is required. The status is free text and is not checked against the words in
// its help, so an unknown word simply matches nothing.
void AddListCmd(Command& group) {
  auto [cmd, o] = group.Add<ListOptions>(
      {.use = "list",
       .short_help = "List coding tasks",
       .long_help = "List coding tasks from the Mirel API.\n"
                    "Tasks are work items run by agents; filter them by project, status or page.",
       .example = "  corvane task list --project <project-id>\n"
                  "  corvane task list --project <project-id> --status done\n"
                  "  corvane task list --project <project-id> --page 2 --per-page 10",
       .args = NoArgs()},
      runList);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Int("--page", &o.page, "Page number (default 1)");
  cmd.Int("--per-page", &o.per_page, "Items per page (default 20)");
  cmd.String("-s,--status", &o.status, "Filter by status (todo, in_progress, done)");
  cmd.Bool("--all", &o.all, "Fetch all pages");
}

}  // namespace commands::task
