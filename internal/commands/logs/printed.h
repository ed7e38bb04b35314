// What following a log remembers of the lines it printed, so that a poll
// that brings them back does not print them again: a digest per line, of
// the lines at the newest time printed and of those whose time does not
// read, each kept within a fixed number of digests however long the follow
// runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/core/time.h"
#include "internal/corvane/platform_logs.h"

namespace commands::logs {

// A fixed-size digest of a few texts (each told apart from the next).
struct LineDigest {
  std::uint64_t hi = 0, lo = 0;
  bool operator==(const LineDigest&) const = default;
};
LineDigest DigestOf(std::initializer_list<std::string_view> parts);
struct LineDigestHash {
  std::size_t operator()(const LineDigest& d) const { return static_cast<std::size_t>(d.lo ^ (d.hi * 31)); }
};
using DigestCounts = std::unordered_map<LineDigest, std::uint32_t, LineDigestHash>;

// Digests counted as they are added, at most `capacity` of them: past it the
// oldest added is forgotten.
class DigestWindow {
 public:
  explicit DigestWindow(std::size_t capacity) : capacity_(capacity) {}
  void Add(const LineDigest& d);
  std::size_t Count(const LineDigest& d) const;
  void Clear();
  std::size_t size() const { return order_.size(); }
  // The counts, the window left empty.
  DigestCounts TakeCounts();

 private:
  std::size_t capacity_;
  std::deque<LineDigest> order_;
  DigestCounts counts_;
};

// Digests remembered of each kind by default: some 4 MiB each between
// polls, and twice that while a poll is matched.
inline constexpr std::size_t kRememberedLines = 65536;

// What follow has printed. A poll asks for the lines from the newest time
// printed on, so it brings back every line printed at that time, and those
// without a readable time that lie after it, with whatever is new, in the
// service's order over its pages. A poll is matched whole against what the
// polls before it printed: a line at that time is new once the poll has
// brought more of it than were printed before; a line without a readable
// time likewise among the lines between the same two lines with a time.
// Past `capacity` lines of a kind the oldest are forgotten: such a line,
// sent again, prints again; none is ever left out, and none still
// remembered prints twice.
class PrintedLines {
 public:
  explicit PrintedLines(core::Time last, std::size_t capacity = kRememberedLines);
  const core::Time& last() const { return last_; }

  // Remembers `entries` as printed whole (the page before following).
  void Note(const std::vector<corvane::PlatformLogEntry>& entries);
  // A new poll: what was printed so far is what its pages are matched with.
  void BeginPoll();
  // The entries of the poll's next page not printed yet, in the page's
  // order; they count as printed from here on.
  std::vector<corvane::PlatformLogEntry> Fresh(const std::vector<corvane::PlatformLogEntry>& page);

  // Lines held, of both kinds, between polls.
  std::size_t remembered() const { return atLast_.size() + unreadable_.size(); }

 private:
  // A line without a readable time, where it lay: after `seen` lines at
  // `after` (the newest time printed when none with a time came before it
  // in its poll), and before a line at `before` when one followed.
  struct Unreadable {
    LineDigest line;
    core::Time after;
    std::uint64_t seen = 0;
    core::Time before;
    bool followed = false;
  };
  LineDigest placed(const Unreadable& u) const;
  void readable(const core::Time& at);
  void unreadable(const LineDigest& line);

  std::size_t capacity_;
  core::Time last_;
  // This poll's base: the newest time when it began, and what the polls
  // before it printed at that time or without a time, not yet met again.
  core::Time base_;
  DigestCounts atBase_, unreadableBefore_;
  // What the next poll is matched with: the lines met at the newest time,
  // and those without a time, in order, the oldest forgotten past capacity.
  DigestWindow atLast_;
  std::deque<Unreadable> unreadable_;
  // Where this poll stands: the newest time met and how many lines with
  // exactly that time it has met.
  core::Time at_;
  std::uint64_t seenAt_ = 0;
};

}  // namespace commands::logs
