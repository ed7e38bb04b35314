#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/listout.h"
#include "internal/commands/logs/subcommands.h"
#include "internal/commands/paging.h"
#include "internal/commands/workflow.h"
#include "internal/core/strconv.h"
#include "internal/core/time.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/services.h"

namespace commands::logs {
namespace {

using core::Time;
using corvane::PlatformLogEntry;

// --all and each poll's pages stop after this many pages, whatever the
// service's cursors say.
constexpr int kMaxPages = 10000;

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
                    workflow::LeftAlign(printable(level), 8) + " " + printable(t.entry->Line));
    if (newest.Before(t.at)) newest = t.at;
  }
  return newest;
}

// What follow has printed: the newest time and how often each line was
// printed at exactly that time, so that lines arriving later with the same
// time are still shown, once; and the lines without a readable time.
class Printed {
 public:
  explicit Printed(Time last) : last_(last) {}
  const Time& last() const { return last_; }

  // Remembers what printChronological printed of `entries`.
  void Note(const std::vector<PlatformLogEntry>& entries) {
    Time newest = last_;
    for (const auto& e : entries) {
      Time t = entryTime(e);
      if (newest.Before(t)) newest = t;
    }
    if (!newest.Equal(last_)) {
      last_ = newest;
      atLast_.clear();
    }
    for (const auto& e : entries) {
      auto t = Time::Parse(e.Timestamp);
      if (!t) {
        unreadable_.insert(e.Timestamp + '\x1f' + key(e));
      } else if (t->Equal(last_)) {
        ++atLast_[key(e)];
      }
    }
  }

  // The entries of a page not printed yet, in the page's order.
  std::vector<PlatformLogEntry> Fresh(const std::vector<PlatformLogEntry>& page) {
    std::vector<PlatformLogEntry> out;
    std::map<std::string, int> again;  // lines at the last time met on this page
    for (const auto& e : page) {
      auto parsed = Time::Parse(e.Timestamp);
      if (!parsed) {
        if (unreadable_.size() > 100000) unreadable_.clear();  // bounded; at worst a line repeats
        if (unreadable_.insert(e.Timestamp + '\x1f' + key(e)).second) out.push_back(e);
        continue;
      }
      if (parsed->Before(last_)) continue;
      if (parsed->Equal(last_)) {
        const std::string k = key(e);
        auto it = atLast_.find(k);
        if (++again[k] <= (it == atLast_.end() ? 0 : it->second)) continue;
      }
      out.push_back(e);
    }
    return out;
  }

 private:
  static std::string key(const PlatformLogEntry& e) { return e.Level + '\x1f' + e.Line; }

  Time last_;
  std::map<std::string, int> atLast_;
  std::set<std::string> unreadable_;
};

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
  Printed printed(last);
  if (!newest.IsZero()) printed.Note(firstPage);
  query.Direction = "forward";
  query.End = Time();
  for (;;) {
    if (!inv.ctx.Sleep(std::chrono::duration_cast<core::Context::Clock::duration>(inv.pace.follow))) return core::Ok();
    query.Start = printed.last();
    auto read = [&](const std::string& cursor) -> core::Result<CursorPage> {
      query.Cursor = cursor;
      auto page = svc.PlatformLogs().GetPlatformLogs(inv.ctx, query);
      if (!page) return core::Fail(page.error());
      auto fresh = printed.Fresh(page->Entries);
      printChronological(inv, fresh);
      printed.Note(fresh);
      return CursorPage{page->NextCursor};
    };
    auto first = read("");
    core::Status st = first ? WalkCursors(*first, {}, kMaxPages - 1, read) : core::Fail(first.error());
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
    auto st = WalkCursors({page->Header.NextCursor}, std::move(seen), kMaxPages,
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
