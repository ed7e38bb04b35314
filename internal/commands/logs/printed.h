// What following a log remembers of the lines it printed, so that a poll
// that brings them back does not print them again: a digest per line, of
// the lines since a short look-back and of those whose time does not read,
// each kept within a fixed number of digests however long the follow runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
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

// Digests remembered of each kind by default: some 5 MiB each between
// polls, and twice that (some six times, of those without a readable
// time) while a poll is matched.
inline constexpr std::size_t kRememberedLines = 65536;

// How far before the newest time printed a poll asks from, so that a line
// that reaches the service up to this late still shows.
inline constexpr std::chrono::seconds kFollowLookBack{10};

// What follow has printed. A poll asks for the lines from a look-back before
// the newest time printed, so it brings back what was printed since then,
// and those without a readable time that lie after it, with whatever is new
// (late lines among them), in the service's order over its pages. A poll is
// matched whole against what the polls before it printed, each line by its
// time and text: it is new once the poll has brought more of it than were
// printed before. Where a line without a readable time lies depends on the
// service. One that keeps lines where they came puts it among the timed
// ones: such a line is told by the newest time of the lines that came before
// it in the last poll that brought it (one not after the poll's start counts
// as none, since a line that came late to the service may stand before it at
// that time). As those lines change (the service drops some, a line that
// came late stands among them), one with its text is also the one printed
// before where no timed line stands before it in the poll, or where the
// first timed line printed before that comes after it is the first timed
// line that came after it in a poll that brought it: the lines before it may
// leave while the one after it stays, and the other way round. Failing
// those, one with a text the poll holds once is the one printed, unless the
// service's order, which lines keep, shows a twin that came since. One
// that sorts them after every timed line (nulls last) puts it where newer
// lines keep moving it: such a line is told by its text alone. Until a page
// shows a timed line after one without a time, the service is taken to sort
// them last; pages of such a service, cut by offset while lines come, may
// show one across their boundary. The service's way is decided by the whole
// poll before any of its lines is judged, so that all of them are judged
// alike. A line without a readable time that a poll bringing lines did not
// bring back has left the window and is forgotten. A poll that brings
// nothing back forgets nothing. Past `capacity`
// lines of a kind the oldest are forgotten: such a line, sent again, prints
// again; none newer than the poll's start is ever left out, and none still
// remembered prints twice.
class PrintedLines {
 public:
  explicit PrintedLines(core::Time last, std::size_t capacity = kRememberedLines,
                        std::chrono::nanoseconds lookBack = kFollowLookBack);
  // The newest time printed.
  const core::Time& last() const { return last_; }
  // Where the next poll starts: the look-back before last(), but never
  // before NotBefore's time.
  core::Time Start() const;
  // No poll asks for lines older than `t`: the window's start, or the
  // oldest line of a first page that was not the whole window.
  void NotBefore(const core::Time& t);

  // Remembers `entries`, in the order they were logged, as printed whole
  // (the page before following); `whole`: they were the whole window, no
  // older line left out.
  void Note(const std::vector<corvane::PlatformLogEntry>& entries, bool whole = true);
  // A new poll: what was printed so far is what its pages are matched with.
  void BeginPoll();
  // The entries of the poll's next page not printed yet, in the page's
  // order; they count as printed from here on.
  std::vector<corvane::PlatformLogEntry> Fresh(const std::vector<corvane::PlatformLogEntry>& page);
  // The same for the poll's pages read so far, `pages`, in order, page by
  // page, the service's way decided by all of them first.
  std::vector<std::vector<corvane::PlatformLogEntry>> FreshPoll(
      const std::vector<std::vector<corvane::PlatformLogEntry>>& pages);

  // Lines held, of both kinds.
  std::size_t remembered() const { return timed_.size() + untimed_.size(); }

 private:
  // A line printed: its time (when its own does not read, the newest time
  // before it in the last poll that printed or met it) and its digest.
  struct Kept {
    core::Time at;
    LineDigest line;
    bool timed = true;
    // Of a first page that left older lines out, without a readable time and
    // before its first timed line: where it lies among the lines left out
    // is not known until a poll brings lines.
    bool loose = false;
    // Without a readable time: the time of the first timed line printed or
    // met after it in a poll that printed or met it, once one was.
    bool hasNext = false;
    core::Time next;
    // Its place in the order printed, from 1.
    std::uint64_t seq = 0;
    // Without a readable time: the oldest time it may stand at, by the last
    // poll that printed or met it (that poll's start, or the look-back
    // before the newest time before it): a poll from no later still brings
    // it.
    core::Time low;
  };
  // What tells a line without a readable time the polls before printed,
  // beside its text: its text and place (its key); its text, of one whose
  // place was at or after the poll's start; its text and the timed line
  // after it; its text, of one that is loose; its text alone.
  enum Tell { kByPlace, kPlaced, kByNext, kLoose, kByText, kTells };
  // Such a line not met again yet by this poll, and the next one told alike
  // in the order printed (kNone at the end).
  struct Owed {
    LineDigest line;
    bool taken = false;
    std::uint32_t after[kTells];
    std::uint64_t seq = 0;
    core::Time at, low;
    bool hasNext = false;
    core::Time next;
  };
  // Timed lines printed before, by key: how many, and the first and last
  // of their places in the order printed.
  struct Met {
    std::uint32_t count = 0;
    std::uint64_t first = UINT64_MAX, last = 0;
  };
  using MetLines = std::unordered_map<LineDigest, Met, LineDigestHash>;
  // Takes one of `d` from `lines`: what it took of, if any.
  static std::optional<Met> takeMet(MetLines& lines, const LineDigest& d);
  // Where a line of a poll stands: the time of the first timed line printed
  // before that the poll met after it, and its place in the poll.
  struct Around {
    std::optional<core::Time> next;
    std::uint64_t index = 0;
    // A timed line printed before, the only one of its time and text the
    // poll holds.
    bool alone = false;
  };
  // A timed line printed before that the poll met: its place in the poll,
  // its time, and the first and last of its places printed.
  struct MetAt {
    std::uint64_t index;
    core::Time at;
    std::uint64_t first, last;
    // Whether the poll holds no other line of its time and text.
    bool alone = true;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  LineDigest keyOf(const Kept& k) const;
  void add(const Kept& k);
  // Takes the first owed line told by `tell` as `d` not taken yet: whether
  // there was one.
  bool takeOwed(Tell tell, const LineDigest& d);
  // Takes the first owed line with text `d` not taken yet that the poll
  // still brings, as its start or the lines met around the line `a` tells
  // show: whether there was one.
  bool takeAlone(const LineDigest& d, const Around& a);
  // The owed line `at` met: where it stands now tells it in the next poll.
  void meet(std::uint32_t at);
  // A line with text `d` met by its text alone, behind a service that
  // sorts such lines last: the first owed line of that text not taken yet
  // is taken.
  void metByText(const LineDigest& d);
  // The oldest time a line without a readable time that the poll brings at
  // this point may stand at.
  core::Time lowHere() const;
  static LineDigest tellOf(Tell tell, const LineDigest& d);
  // A timed line at `t` printed, or met again: the lines without a readable
  // time this poll printed or met since the timed line before it, not
  // followed before, are followed by it. One printed before that the poll
  // has not met is not: the lines it stood among may have left it.
  void followedBy(const core::Time& t);
  // Such a line, the `at`th of those the poll began with (or printed
  // since), printed or met: followed by the next timed line.
  void waitFor(std::uint64_t at);
  // The page's fresh lines; `around`, for each line, where it stands in its
  // poll.
  std::vector<corvane::PlatformLogEntry> fresh(const std::vector<corvane::PlatformLogEntry>& page,
                                               const std::vector<Around>& around);
  // For each of `lines`, one poll's in order, what `fresh` is given.
  // The timed lines met among them are noted in pollMet_.
  std::vector<Around> aroundOf(const std::vector<const corvane::PlatformLogEntry*>& lines);

  std::size_t capacity_;
  std::chrono::nanoseconds lookBack_;
  core::Time last_, floor_;
  // This poll's start, and the timed lines the polls before it printed from
  // there on, not yet met again.
  core::Time start_;
  MetLines before_;
  // The timed lines printed before that the poll's pages so far met, and
  // how many lines those pages held.
  std::vector<MetAt> pollMet_;
  std::uint64_t pollLines_ = 0;
  // Places in the order printed given so far.
  std::uint64_t printedSeq_ = 0;
  // What was printed, of each kind, in order, the oldest forgotten past
  // capacity.
  std::deque<Kept> timed_, untimed_;
  // The newest time the poll has met so far.
  core::Time anchor_;
  // Lines without a readable time the polls before printed, by their text,
  // not yet met again.
  DigestCounts beforeUntimed_;
  // Lines without a readable time of the poll's pages so far, by text.
  DigestCounts held_;
  // The same one by one, in the order printed, and the first of those told
  // alike under each way of telling them.
  std::vector<Owed> owed_;
  std::unordered_map<LineDigest, std::uint32_t, LineDigestHash> owedFirst_;
  // Lines without a readable time waiting for the timed line after them, by
  // their place among those the poll began with (so that the first of
  // untimed_ is the `popped_`th), and how many of those were forgotten since.
  std::vector<std::uint64_t> waiting_;
  std::uint64_t popped_ = 0;
  // Whether the poll has met a timed line printed before; whether this poll
  // has brought any line.
  bool metTimed_ = false;
  bool pollBrought_ = false;
  // Whether the service was seen to keep lines without a readable time among
  // the timed ones.
  bool inPlace_ = false;
  // Whether a first page left older lines out that no line of it met since
  // shows to stand before; whether this poll began so.
  bool leftOut_ = false, leftOutPoll_ = false;
  // The first time of that page: a line left out of it came before a line
  // of that time, so it is no newer than the look-back after it.
  core::Time leftOutBefore_;
  // The places printed while lines left out may come: such a line came
  // before those of the first page.
  std::uint64_t leftOutFirst_ = UINT64_MAX, leftOutLast_ = UINT64_MAX;
  bool leftOutPrinted(std::uint64_t seq) const { return leftOutFirst_ <= seq && seq <= leftOutLast_; }
};

}  // namespace commands::logs
