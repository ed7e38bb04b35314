#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/listout.h"
#include "internal/commands/logs/printed.h"
#include "internal/commands/logs/subcommands.h"
#include "internal/commands/paging.h"
#include "internal/core/strconv.h"
#include "internal/core/time.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/services.h"

namespace commands::logs {
namespace {

using core::Time;
using corvane::PlatformLogEntry;

struct LogsOptions {
  std::string level;
  std::string search;
  std::chrono::nanoseconds since{0};
  std::string start;
  std::string end;
  int limit = 100;
  std::string cursor;
  bool all = false;
  bool follow = false;
};

core::Result<Time> parseRFC3339(const std::string& value, const std::string& flag) {
  auto t = Time::Parse(value);
  if (!t) {
    return core::Fail("invalid " + flag + " " + core::Quote(value) + ": expected RFC 3339, e.g. 2026-08-07T09:00:00Z");
  }
  return *t;
}

// The entry's time; the zero time when it does not parse.
Time entryTime(const PlatformLogEntry& e) {
  auto t = Time::Parse(e.Timestamp);
  return t ? *t : Time();
}

std::string printable(std::string_view text) { return std::string(core::TrimRight(text, "\r\n")); }

// Prints the entries oldest first (the service's order among equal times,
// unreadable times first) and gives the newest time printed, the zero time
// when none had one.
Time printChronological(const Invocation& inv, const std::vector<PlatformLogEntry>& entries) {
  struct Timed {
    const PlatformLogEntry* entry;
    Time at;
  };
  std::vector<Timed> timed;
  timed.reserve(entries.size());
  for (const auto& e : entries) timed.push_back({&e, entryTime(e)});
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.at.Before(b.at); });
  Time newest;
  for (const auto& t : timed) {
    std::string level = t.entry->Level.empty() ? "-" : t.entry->Level;
    for (auto& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    inv.out.Println(inv.out.Render(cliio::MutedStyle, printable(t.entry->Timestamp)) + "  " +
                    inv.out.Column(printable(level), 8) + " " + printable(t.entry->Line));
    if (newest.Before(t.at)) newest = t.at;
  }
  return newest;
}

core::Status emitJSON(const Invocation& inv,
                      const corvane::StreamedPage<corvane::PlatformLogsPage, PlatformLogEntry>& page) {
  return EmitPageJSON(inv.out, corvane::ToJSON(page.Header), "entries", page.Docs,
                      [](const PlatformLogEntry& e) { return corvane::ToJSON(e); });
}

// Polls for lines after the last one printed until the context ends (the
// user stopped following: a success) or a fetch fails.
core::Status follow(Invocation& inv, const corvane::Services& svc, corvane::PlatformLogsParams query,
                    const std::vector<PlatformLogEntry>& firstPage, Time newest) {
  inv.out.Progress("Following " + query.Service + " logs (Ctrl-C to stop)...");
  Time last = newest;
  if (last.IsZero()) last = query.Start;
  if (last.IsZero()) last = Time::FromSystem(std::chrono::system_clock::now() - std::chrono::hours(1));
  PrintedLines printed(last);
  // A poll reads no more pages than a list's walk; what it leaves, the next
  // poll reads from the newest time printed.
  const auto bound = static_cast<int>(corvane::WalkBoundsOf(inv.ctx).pages);
  if (!newest.IsZero()) printed.Note(firstPage);
  query.Direction = "forward";
  query.End = Time();
  for (;;) {
    if (!inv.ctx.Sleep(std::chrono::duration_cast<core::Context::Clock::duration>(inv.pace.follow))) return core::Ok();
    query.Start = printed.last();
    printed.BeginPoll();
    auto read = [&](const std::string& cursor) -> core::Result<CursorPage> {
      query.Cursor = cursor;
      auto page = svc.PlatformLogs().GetPlatformLogs(inv.ctx, query);
      if (!page) return core::Fail(page.error());
      printChronological(inv, printed.Fresh(page->Entries));
      return CursorPage{page->NextCursor};
    };
    auto first = read("");
    core::Status st = first ? WalkCursors(*first, {}, bound, read, AtBound::Stop) : core::Fail(first.error());
    if (!st) {
      if (inv.ctx.Done()) return core::Ok();
      return core::Fail(humanizeLogsErr(st.error()));
    }
  }
}

core::Status runLogs(Invocation& inv, const corvane::Services& svc, const LogsOptions& o) {
  if (o.follow && inv.JSON()) {
    return core::Fail("--follow requires text output; in JSON mode paginate with --cursor instead");
  }
  corvane::PlatformLogsParams query;
  query.Service = inv.args.at(0);
  query.Level = o.level;
  query.Search = o.search;
  query.Limit = o.limit;
  query.Cursor = o.cursor;
  if (o.since.count() > 0) {
    query.Start = Time::FromSystem(std::chrono::system_clock::now() -
                                   std::chrono::duration_cast<std::chrono::system_clock::duration>(o.since));
  }
  if (!o.start.empty()) {
    auto t = parseRFC3339(o.start, "--start");
    if (!t) return core::Fail(t.error());
    query.Start = *t;
  }
  if (!o.end.empty()) {
    auto t = parseRFC3339(o.end, "--end");
    if (!t) return core::Fail(t.error());
    query.End = *t;
  }

  inv.out.Progress("Fetching " + query.Service + " logs...");
  // --all follows the cursors after the first page; the cursor the user gave
  // counts as met.
  std::set<std::string> seen;
  if (!o.cursor.empty()) seen.insert(o.cursor);
  corvane::PlatformLogsParams next = query;
  auto page = svc.PlatformLogs().StreamPlatformLogs(inv.ctx, query);
  if (!page) return core::Fail(humanizeLogsErr(page.error()));
  if (o.all) {
    std::vector<corvane::StreamPart<PlatformLogEntry>> parts{{page->Docs, {}}};
    auto st =
        WalkCursors({page->Header.NextCursor}, std::move(seen), static_cast<int>(corvane::WalkBoundsOf(inv.ctx).pages),
                    [&](const std::string& cursor) -> core::Result<CursorPage> {
                      next.Cursor = cursor;
                      auto more = svc.PlatformLogs().StreamPlatformLogs(inv.ctx, next);
                      if (!more) return core::Fail(humanizeLogsErr(more.error()));
                      page->Header.Count += more->Header.Count;
                      parts.push_back({std::move(more->Docs), {}});
                      return CursorPage{more->Header.NextCursor};
                    });
    if (!st) return st;
    // Whatever stopped the walk, nothing is left to page through.
    page->Header.NextCursor.clear();
    page->Docs = corvane::JoinedStream(std::move(parts));
  }
  if (inv.JSON()) return emitJSON(inv, *page);
  // Text mode orders the lines by time, so they are all built first.
  std::vector<PlatformLogEntry> entries;
  entries.reserve(page->Docs.size());
  auto built = page->Docs.Each([&](const PlatformLogEntry& e) {
    entries.push_back(e);
    return core::Ok();
  });
  if (!built) return built;
  if (entries.empty() && !o.follow) {
    inv.out.PrintMuted("No log lines in this window.");
    return core::Ok();
  }
  Time newest = printChronological(inv, entries);
  if (!o.follow) {
    if (!page->Header.NextCursor.empty()) {
      inv.out.Println();
      inv.out.PrintMuted("More lines available: --cursor " + page->Header.NextCursor + " (or --all)");
    }
    return core::Ok();
  }
  return follow(inv, svc, query, entries, newest);
}

}  // namespace

void AddLogsRun(Command& group) {
  group.MutableSpec().args = ExactArgs(1);
  auto& o = group.Runs<LogsOptions>(runLogs);
  group.String("--level", &o.level, "Filter by level: trace, debug, info, warn, error, fatal, critical");
  group.String("--search", &o.search, "Filter lines containing this text");
  group.Duration("--since", &o.since, "Look back this far from now (e.g. 30m, 6h; default 1h)");
  group.String("--start", &o.start, "Window start (RFC 3339, e.g. 2026-08-07T09:00:00Z)");
  group.String("--end", &o.end, "Window end (RFC 3339)");
  group.Int("--limit", &o.limit, "Lines per page (max 1000)").Default("100");
  group.String("--cursor", &o.cursor, "Continuation cursor from a previous page");
  group.Bool("--all", &o.all, "Fetch every page of the window");
  group.Bool("-f,--follow", &o.follow, "Keep polling for new lines (Ctrl-C to stop)");
  group.Exclusive("--since", "--start");
  group.Exclusive("--follow", "--cursor");
  group.Exclusive("--follow", "--all");
  group.Exclusive("--follow", "--end");
}

}  // namespace commands::logs
