// logs: one page of a service's log lines, every page, or a follow of new lines.
#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/logs/printed.h"
#include "internal/commands/logs/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/paging.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/core/time.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/services.h"

namespace commands::logs {
namespace {

using core::Time;
using corvane::PlatformLogEntry;

// Reads of one poll's page, the first included, before the follow ends with
// the error.
constexpr int kFollowTries = 4;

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

// Where a line whose time does not read prints among the others.
enum class Untimed {
  First,    // before every timed line
  InPlace,  // with the line before it
};

// Prints the entries oldest first (the service's order among equal times,
// unreadable times where `untimed` says) through `texts`, and gives the
// newest time printed, the zero time when none had one. The lines' texts
// are read as one text, each after the line before it, so that no line
// shows what the next one completes into one of the run's secrets. An
// interrupt stops it between two lines, with the context's error.
core::Result<Time> printChronological(const Invocation& inv, cliio::StreamedText& texts,
                                      const std::vector<PlatformLogEntry>& entries, Untimed untimed = Untimed::First) {
  struct Timed {
    const PlatformLogEntry* entry;
    Time at;
  };
  std::vector<Timed> timed;
  timed.reserve(entries.size());
  Time newest;
  for (const auto& e : entries) {
    auto t = Time::Parse(e.Timestamp);
    if (t && newest.Before(*t)) newest = *t;
    timed.push_back({&e, t ? *t : untimed == Untimed::InPlace ? newest : Time()});
  }
  std::stable_sort(timed.begin(), timed.end(), [](const Timed& a, const Timed& b) { return a.at.Before(b.at); });
  for (const auto& t : timed) {
    if (auto e = inv.ctx.Err()) {
      texts.Flush();
      return core::Fail(*e);
    }
    // A line ends the text it shows, as it ends on the terminal (the row
    // is read ending in one). The entry outlives its line: `texts` is
    // flushed before the entries go.
    texts.Write(core::TrimRight(t.entry->Line, "\r\n"), [&inv, e = t.entry](std::string_view shown) {
      if (!shown.empty() && shown.back() == '\n') shown.remove_suffix(1);
      std::string level = e->Level.empty() ? "-" : e->Level;
      for (auto& c : level) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      inv.out.Println(inv.out.Render(cliio::MutedStyle, printable(e->Timestamp)) + "  " +
                      inv.out.Column(printable(level), 8) + " " + std::string(shown));
    });
  }
  return newest;
}

// Puts lines read newest first, as the service sends them unless asked
// otherwise, in the order they were logged: reversed whole, so that lines
// of one second keep the order they were written in. Lines that read oldest
// first stay as they are.
void intoLoggedOrder(std::vector<PlatformLogEntry>& entries) {
  const auto timed = [](const PlatformLogEntry& e) { return static_cast<bool>(Time::Parse(e.Timestamp)); };
  auto first = std::find_if(entries.begin(), entries.end(), timed);
  auto last = std::find_if(entries.rbegin(), entries.rend(), timed);
  if (first != entries.end() && entryTime(*first).Before(entryTime(*last))) return;
  std::reverse(entries.begin(), entries.end());
}

core::Status emitJSON(const Invocation& inv,
                      const corvane::StreamedPage<corvane::PlatformLogsPage, PlatformLogEntry>& page) {
  return shared::EmitPageJSON(inv.out, corvane::ToJSON(page.Header), "entries", page.Docs,
                              [](const PlatformLogEntry& e) { return corvane::ToJSON(e); });
}

// Whether a failed poll is worth asking again: the service or the way to it
// failing, not the request.
bool transient(const core::Error& err) {
  const int status = corvane::APIStatusCode(err);
  return status == 0 || status == 429 || status >= 500;
}

// Polls for lines from a look-back before the newest one printed until the
// context ends (the user stopped following: a success) or a fetch fails
// kFollowTries times in a row.
core::Status follow(Invocation& inv, const corvane::Services& svc, cliio::StreamedText& texts,
                    corvane::PlatformLogsParams query, const std::vector<PlatformLogEntry>& firstPage, bool firstWhole,
                    Time newest) {
  inv.out.Progress("Following " + query.Service + " logs (Ctrl-C to stop)...");
  Time last = newest;
  if (last.IsZero()) last = query.Start;
  if (last.IsZero()) last = Time::FromSystem(std::chrono::system_clock::now() - std::chrono::hours(1));
  PrintedLines printed(last);
  printed.Note(firstPage, firstWhole);
  // Lines older than what the user asked for, or than a first page that
  // left older lines out, were not shown and do not start showing now.
  printed.NotBefore(query.Start);
  if (!firstWhole) {
    for (const auto& e : firstPage) {
      if (auto t = Time::Parse(e.Timestamp)) {
        printed.NotBefore(*t);
        break;
      }
    }
  }
  // A poll reads no more pages than a list's walk; past them it goes on from
  // where it stopped after the next wait, as the same poll.
  const auto bound = static_cast<int>(corvane::WalkBoundsOf(inv.ctx).pages);
  const auto pause = std::chrono::duration_cast<core::Context::Clock::duration>(inv.pace.follow);
  query.Direction = "forward";
  query.End = Time();
  std::string resume;
  std::set<std::string> seen;
  for (;;) {
    if (!inv.ctx.Sleep(pause)) return core::Ok();
    if (resume.empty()) {
      query.Start = printed.Start();
      printed.BeginPoll();
      seen.clear();
    }
    // The poll's pages, judged together once read: whether the service
    // keeps lines without a readable time in place is told by all of them.
    std::vector<std::vector<PlatformLogEntry>> pages;
    auto read = [&](const std::string& cursor) -> core::Result<shared::CursorPage> {
      query.Cursor = cursor;
      for (int tried = 1;; ++tried) {
        auto page = svc.PlatformLogs().GetPlatformLogs(inv.ctx, query);
        if (page) {
          // A page handing back a cursor met before fails the walk: it is a
          // page read already, or one of a list that is not whole, and
          // prints nothing.
          if (page->NextCursor.empty() || !seen.contains(page->NextCursor)) pages.push_back(std::move(page->Entries));
          return shared::CursorPage{page->NextCursor};
        }
        if (inv.ctx.Done() || tried == kFollowTries || !transient(page.error())) return core::Fail(page.error());
        inv.out.Progress(
            {"Reading the logs failed (", page.error(),
             "); trying again (" + std::to_string(tried + 1) + " of " + std::to_string(kFollowTries) + ")..."});
        if (!inv.ctx.Sleep(pause * tried)) return core::Fail(page.error());
      }
    };
    if (!resume.empty()) seen.insert(resume);
    auto first = read(resume);
    auto st = first ? shared::WalkCursors(*first, seen, bound, read, shared::AtBound::Stop) : core::Fail(first.error());
    if (inv.ctx.Done()) return core::Ok();
    // The pages read print, those before a walk that failed too, each in
    // order of time; a poll's line without a readable time keeps its place
    // among the lines around it.
    // Held until the poll's lines are all shown, which print from them.
    const auto poll = printed.FreshPoll(pages);
    for (const auto& fresh : poll) {
      if (auto shown = printChronological(inv, texts, fresh, Untimed::InPlace); !shown) {
        if (inv.ctx.Done()) return core::Ok();
        return core::Fail(shown.error());
      }
    }
    // The poll's lines are all shown before the wait; the next poll's are
    // read after them.
    texts.FlushKeepingContext();
    if (!st) return core::Fail(humanizeLogsErr(st.error()));
    resume = *st;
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
        shared::WalkCursors({page->Header.NextCursor}, seen, static_cast<int>(corvane::WalkBoundsOf(inv.ctx).pages),
                            [&](const std::string& cursor) -> core::Result<shared::CursorPage> {
                              next.Cursor = cursor;
                              auto more = svc.PlatformLogs().StreamPlatformLogs(inv.ctx, next);
                              if (!more) return core::Fail(humanizeLogsErr(more.error()));
                              page->Header.Count += more->Header.Count;
                              parts.push_back({std::move(more->Docs), {}});
                              return shared::CursorPage{more->Header.NextCursor};
                            });
    if (!st) return core::Fail(st.error());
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
  intoLoggedOrder(entries);
  if (entries.empty() && !o.follow) {
    inv.out.PrintMuted("No log lines in this window.");
    return core::Ok();
  }
  // Each row is masked whole as it is written; the run's own secrets are
  // read across them too.
  cliio::StreamedText texts(inv.out, cliio::StreamedText::InLinesOnly{}, cliio::StreamedText::OwnSecretsAcross{});
  auto newest = printChronological(inv, texts, entries);
  if (!newest) return core::Fail(newest.error());
  texts.FlushKeepingContext();
  if (!o.follow) {
    if (!page->Header.NextCursor.empty()) {
      inv.out.Println();
      inv.out.PrintMuted("More lines available: --cursor " + page->Header.NextCursor + " (or --all)");
    }
    return core::Ok();
  }
  return follow(inv, svc, texts, query, entries, page->Header.NextCursor.empty(), *newest);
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
