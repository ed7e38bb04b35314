// What the scan and sync commands share: the listing and the wait.
#include "internal/commands/maintain/jobs.h"

#include "internal/cliio/cliio.h"
#include "internal/cliio/status.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/commands/shared/textutil.h"
#include "internal/core/strconv.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"
#include "internal/corvane/wait.h"

namespace commands::maintain {

using shared::Sprintf;

// Lists background jobs page by page, polls one until it finishes, and reports a wait that went
// wrong. The functions are templates over the job type, with the wording passed in as JobWords and
// the service calls as callbacks, so scans and syncs share one implementation. The wait leaves the
// last state it saw in a caller-owned optional, which gives the caller a job to pass to the
// failure report. The explicit instantiations at the end make the templates usable from other
// source files.
void AddJobListFlags(Command& cmd, JobListOptions& o) {
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Int("--page", &o.page, "Page number").Default("1");
  cmd.Int("--per-page", &o.per_page, "Items per page").Default("20");
  cmd.Bool("--all", &o.all, "Fetch every page and aggregate the results (ignores --page)");
}

// The caller supplies the page reader and the `meta` text for a job's second line; everything else
// is the same for both kinds. Project resolution comes first because the reader needs the resolved
// ID.
template <class Job>
core::Status ListJobs(Invocation& inv, const corvane::Services& svc, const JobListOptions& o, const JobWords& words,
                      const JobPageStreamer<Job>& stream, const std::function<std::string(const Job&)>& meta) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress(Sprintf("Fetching %s...", words.plural));
  // The first callback reads the page chosen with --page; the second reads page n of the --all
  // walk. Both use --per-page, so that option still counts with --all.
  auto page = shared::ReadListPage(
      inv.out, o.all, 1, [&] { return stream(inv.ctx, *projectID, o.page, o.per_page); },
      [&](std::int64_t n) {
        // Page 1 is already covered by the progress line above, so only later pages announce
        // themselves.
        if (n > 1) inv.out.Progress(Sprintf("Fetching page %lld...", static_cast<long long>(n)));
        return stream(inv.ctx, *projectID, n, o.per_page);
      });
  if (!page) return core::Fail(page.error());
  // This comes before the empty check, so a listing without jobs still yields a JSON document and
  // not the "No ... found." sentence.
  if (inv.JSON()) {
    return shared::EmitPageJSON(inv.out, corvane::ToJSON(page->Header), "docs", page->Docs,
                                [](const Job& j) { return corvane::ToJSON(j); });
  }
  if (page->Docs.empty()) {
    inv.out.PrintMuted(Sprintf("No %s found.", words.plural));
    return core::Ok();
  }
  inv.out.PrintTitle(Sprintf("%s (%lld total)", words.title, static_cast<long long>(page->Header.TotalDocs)));
  inv.out.Println();
  // Records are built while they are printed, so an error can surface here after some rows are
  // already out; the status check below passes it on and leaves out the footer.
  auto st = page->Docs.Each([&](const Job& j) {
    inv.out.Println(cliio::StatusMark(cliio::StatusView::kJobMark, j.Status) + " " +
                    inv.out.Render(cliio::ValueStyle, j.ID));
    inv.out.PrintMuted("  " + meta(j));
    return core::Ok();
  });
  if (!st) return st;
  inv.out.Println();
  shared::PrintPageFooter(
      inv.out, shared::MarkOf(page->Header),
      {.hint = shared::NextPageHint(shared::MarkOf(page->Header), " (or --all)"), .severalOnly = true});
  return core::Ok();
}

// Success means the job reached "done". A failed lookup, a time-out or a cancelled context comes
// back as the error from WaitFor, while a job that finished otherwise gets its own error below.
template <class Job>
core::Status WaitForJob(const cliio::Printer& out, const core::Context& ctx, const JobWords& words,
                        std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                        const std::function<core::Result<std::optional<Job>>(const core::Context&)>& find,
                        std::optional<Job>& last) {
  out.Progress(
      Sprintf("Waiting for %s to complete (timeout %s)...", words.noun, core::FormatDuration(timeout).c_str()));
  auto st = corvane::WaitFor(ctx, timeout, interval, [&](const core::Context& c) -> core::Result<bool> {
    auto job = find(c);
    if (!job) return core::Fail(job.error());
    // An empty result is not an error: the job has not been found yet, so polling goes on and
    // `last` keeps its earlier value.
    if (!*job) return false;
    // Stored before the finished test, so the caller has the latest state even if the wait then
    // times out.
    last = std::move(*job);
    return corvane::MaintainJobFinished(last->Status);
  });
  if (!st) return st;
  // The poll also ends for "failed" and "cancelled"; a scan that ended in "failed" gives the error
  // "scan failed".
  if (last && last->Status != "done")
    return core::Fail(core::Said({std::string(words.noun) + " ", core::ServiceText(last->Status)}));
  return core::Ok();
}

// Always returns a failure: normally `err` itself, or the output error if writing the JSON
// document fails.
template <class Job>
core::Status ReportFailedWait(const cliio::Printer& out, const JobWords& words, const Job& shown,
                              const core::Error& err) {
  if (out.JSONOutput()) {
    if (auto st = out.EmitJSON(corvane::ToJSON(shown)); !st) return st;
  } else if (!err.Is(core::ErrCanceled())) {
    // An interrupt is reported once, by the error line every failure gets.
    std::string noun = words.noun;
    // Raises the first letter by ASCII arithmetic: 's' is 115, and 115 - 97 + 65 = 83, which is
    // 'S', so "scan" becomes "Scan". The noun must therefore be non-empty and start with a
    // lower-case ASCII letter.
    noun[0] = static_cast<char>(noun[0] - 'a' + 'A');
    out.PrintErrorLine({noun + " " + shown.ID + ": ", err});
  }
  return core::Fail(err);
}

// The template bodies live in this source file, so another job type needs its own three
// instantiations here or its callers will not link.
template core::Status ListJobs<corvane::MaintainScan>(Invocation&, const corvane::Services&, const JobListOptions&,
                                                      const JobWords&, const JobPageStreamer<corvane::MaintainScan>&,
                                                      const std::function<std::string(const corvane::MaintainScan&)>&);
template core::Status ListJobs<corvane::MaintainSync>(Invocation&, const corvane::Services&, const JobListOptions&,
                                                      const JobWords&, const JobPageStreamer<corvane::MaintainSync>&,
                                                      const std::function<std::string(const corvane::MaintainSync&)>&);
template core::Status WaitForJob<corvane::MaintainScan>(
    const cliio::Printer&, const core::Context&, const JobWords&, std::chrono::nanoseconds, std::chrono::nanoseconds,
    const std::function<core::Result<std::optional<corvane::MaintainScan>>(const core::Context&)>&,
    std::optional<corvane::MaintainScan>&);
template core::Status WaitForJob<corvane::MaintainSync>(
    const cliio::Printer&, const core::Context&, const JobWords&, std::chrono::nanoseconds, std::chrono::nanoseconds,
    const std::function<core::Result<std::optional<corvane::MaintainSync>>(const core::Context&)>&,
    std::optional<corvane::MaintainSync>&);
template core::Status ReportFailedWait<corvane::MaintainScan>(const cliio::Printer&, const JobWords&,
                                                              const corvane::MaintainScan&, const core::Error&);
template core::Status ReportFailedWait<corvane::MaintainSync>(const cliio::Printer&, const JobWords&,
                                                              const corvane::MaintainSync&, const core::Error&);

}  // namespace commands::maintain
