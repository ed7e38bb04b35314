// What a log follow remembers of the lines it printed, so a poll that brings them back prints none twice.
#include "internal/commands/logs/printed.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace commands::logs {
namespace {

using corvane::PlatformLogEntry;

// 128-bit FNV-1a, on the compiler's 128-bit integers.
__extension__ typedef unsigned __int128 U128;
constexpr U128 kFNVOffset = (static_cast<U128>(0x6c62272e07bb0142ULL) << 64) | 0x62b821756295c58dULL;
constexpr U128 kFNVPrime = (static_cast<U128>(1) << 88) | 0x13b;

void mix(U128& h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= kFNVPrime;
  }
}

void put(char*& at, std::uint64_t n) {
  for (int i = 0; i < 8; ++i) *at++ = static_cast<char>(n >> (8 * i));
}

LineDigest lineOf(const PlatformLogEntry& e) { return DigestOf({e.Level, e.Line}); }
LineDigest unreadableOf(const PlatformLogEntry& e) { return DigestOf({e.Timestamp, e.Level, e.Line}); }

}  // namespace

LineDigest DigestOf(std::initializer_list<std::string_view> parts) {
  U128 h = kFNVOffset;
  for (auto p : parts) {
    // The length first, so that no two lists of texts mix alike.
    char len[8], *at = len;
    put(at, p.size());
    mix(h, std::string_view(len, sizeof len));
    mix(h, p);
  }
  return {static_cast<std::uint64_t>(h >> 64), static_cast<std::uint64_t>(h)};
}

PrintedLines::PrintedLines(core::Time last, std::size_t capacity, std::chrono::nanoseconds lookBack)
    : capacity_(capacity), lookBack_(lookBack), last_(last), start_(last) {}

namespace {
core::Time before(const core::Time& t, std::chrono::nanoseconds d) {
  const auto ns = static_cast<std::int64_t>(t.Nanos()) - d.count() % 1000000000;
  const auto sec = t.UnixSeconds() - d.count() / 1000000000 - (ns < 0 ? 1 : 0);
  return core::Time(sec, static_cast<std::int32_t>(ns < 0 ? ns + 1000000000 : ns));
}

void putTime(char*& at, const core::Time& t) {
  put(at, static_cast<std::uint64_t>(t.UnixSeconds()));
  put(at, static_cast<std::uint64_t>(t.Nanos()));
}

// Takes one of `d` from `counts`: whether there was one.
bool takeOne(DigestCounts& counts, const LineDigest& d) {
  auto it = counts.find(d);
  if (it == counts.end()) return false;
  if (--it->second == 0) counts.erase(it);
  return true;
}
}  // namespace

core::Time PrintedLines::Start() const {
  if (last_.IsZero()) return last_;
  const core::Time t = before(last_, lookBack_);
  return t.Before(floor_) ? floor_ : t;
}

void PrintedLines::NotBefore(const core::Time& t) {
  if (floor_.Before(t)) floor_ = t;
}

LineDigest PrintedLines::keyOf(const Kept& k) const {
  // One that lay after a line older than the poll's start comes back, if at
  // all, before every line the poll brings.
  const core::Time at = !k.timed && k.at.Before(start_) ? core::Time() : k.at;
  char bytes[33], *p = bytes;
  put(p, k.line.hi);
  put(p, k.line.lo);
  putTime(p, at);
  *p = k.timed ? 't' : 'u';
  return DigestOf({std::string_view(bytes, sizeof bytes)});
}

void PrintedLines::followedBy(const core::Time& t) {
  for (auto at : waiting_) {
    if (at < popped_) continue;  // forgotten since
    Kept& k = untimed_[at - popped_];
    if (k.hasNext) continue;
    k.hasNext = true;
    k.next = t;
  }
  waiting_.clear();
}

void PrintedLines::waitFor(std::uint64_t at) {
  // Each line waits once a poll, so past the lines remembered only those
  // forgotten since are dropped, now and then.
  if (waiting_.size() >= 2 * capacity_) std::erase_if(waiting_, [&](std::uint64_t w) { return w < popped_; });
  waiting_.push_back(at);
}

void PrintedLines::add(const Kept& printed) {
  Kept k = printed;
  k.seq = ++printedSeq_;
  if (k.timed) followedBy(k.at);
  auto& kept = k.timed ? timed_ : untimed_;
  if (capacity_ == 0) return;
  if (kept.size() == capacity_) {
    kept.pop_front();
    if (!k.timed) ++popped_;
  }
  kept.push_back(k);
  if (k.timed && last_.Before(k.at)) last_ = k.at;
  if (!k.timed) waitFor(popped_ + untimed_.size() - 1);
}

void PrintedLines::Note(const std::vector<PlatformLogEntry>& entries, bool whole) {
  anchor_ = core::Time();
  leftOut_ = leftOut_ || !whole;
  bool timed = false;
  for (const auto& e : entries) {
    auto t = core::Time::Parse(e.Timestamp);
    if (!t) {
      Kept k{anchor_, unreadableOf(e), false, !whole && !timed};
      // A page read newest first has no start: the look-back before the
      // newest time before it, or none.
      if (!anchor_.IsZero()) k.low = before(anchor_, lookBack_);
      add(k);
      continue;
    }
    if (!timed && !whole) leftOutBefore_ = *t;
    timed = true;
    if (anchor_.Before(*t)) anchor_ = *t;
    add({*t, lineOf(e), true});
  }
  if (!whole) leftOutFirst_ = printedSeq_ + 1;
}

LineDigest PrintedLines::tellOf(Tell tell, const LineDigest& d) {
  char bytes[17], *p = bytes;
  put(p, d.hi);
  put(p, d.lo);
  *p = static_cast<char>('0' + tell);
  return DigestOf({std::string_view(bytes, sizeof bytes)});
}

bool PrintedLines::takeOwed(Tell tell, const LineDigest& d) {
  auto it = owedFirst_.find(tellOf(tell, d));
  if (it == owedFirst_.end()) return false;
  std::uint32_t& first = it->second;
  while (first != kNone && owed_[first].taken) first = owed_[first].after[tell];
  // None is met more often than it was printed, however it was told: one
  // met by its text alone counts too.
  if (first == kNone || !takeOne(beforeUntimed_, owed_[first].line)) return false;
  const std::uint32_t at = first;
  first = owed_[at].after[tell];
  meet(at);
  return true;
}

void PrintedLines::meet(std::uint32_t at) {
  owed_[at].taken = true;
  waitFor(at);
  // Where it stands now tells it in the next poll, should the lines before
  // where it stood leave.
  if (at >= popped_) {
    Kept& k = untimed_[at - popped_];
    k.at = anchor_;
    k.low = lowHere();
  }
}

core::Time PrintedLines::lowHere() const {
  // A line that reached the service late is still within the look-back of
  // the newest time before it.
  if (anchor_.IsZero()) return start_;
  const core::Time t = before(anchor_, lookBack_);
  return t.Before(start_) ? start_ : t;
}

bool PrintedLines::takeAlone(const LineDigest& d, const Around& a) {
  auto it = owedFirst_.find(tellOf(kByText, d));
  if (it == owedFirst_.end()) return false;
  for (std::uint32_t at = it->second; at != kNone; at = owed_[at].after[kByText]) {
    const Owed& o = owed_[at];
    if (o.taken) continue;
    // One that stood before a timed line older than the look-back before
    // the poll's start came no later than the look-back after that line: it
    // has left, and this is a twin.
    if (o.hasNext && o.next.Before(before(start_, lookBack_))) continue;
    // The service keeps its lines in one order. So this is a twin, not the
    // one printed, where a timed line that stands after that one stands
    // before this: one printed after it and no older than the timed line
    // after it (a line that came late stands before the newer ones). Or
    // where one that stands before it stands after this: all its copies
    // printed before it, older than the newest before it, the only one of
    // its time and text here (a copy dropped and sent again late stands
    // after). A first page's lines may have come after those left out of
    // it, which the next poll prints.
    if (o.low.Before(start_) && std::any_of(pollMet_.begin(), pollMet_.end(), [&](const MetAt& m) {
          if (m.index < a.index) {
            return (!leftOutPoll_ || leftOutBefore_.Before(before(m.at, lookBack_))) && o.seq < m.first &&
                   !(o.seq < leftOutFirst_ && leftOutPrinted(m.first)) && o.hasNext && !m.at.Before(o.next);
          }
          return m.alone && m.last < o.seq && !(m.first < leftOutFirst_ && leftOutPrinted(o.seq)) && m.at.Before(o.at);
        }))
      continue;
    if (!takeOne(beforeUntimed_, o.line)) return false;
    meet(at);
    return true;
  }
  return false;
}

void PrintedLines::metByText(const LineDigest& d) {
  auto it = owedFirst_.find(tellOf(kByText, d));
  if (it == owedFirst_.end()) return;
  std::uint32_t& first = it->second;
  while (first != kNone && owed_[first].taken) first = owed_[first].after[kByText];
  if (first == kNone) return;
  owed_[first].taken = true;
  // Only how old it may be is told anew: should the service turn out to
  // keep such lines in place, that it is still there.
  if (first >= popped_) untimed_[first - popped_].low = lowHere();
  first = owed_[first].after[kByText];
}

std::optional<PrintedLines::Met> PrintedLines::takeMet(MetLines& lines, const LineDigest& d) {
  auto it = lines.find(d);
  if (it == lines.end()) return std::nullopt;
  const Met m = it->second;
  if (--it->second.count == 0) lines.erase(it);
  return m;
}

void PrintedLines::BeginPoll() {
  // Lines without a readable time that the last poll, which brought lines,
  // did not bring back have left its window, which only moves on: they do
  // not come back, and a line like one of them is a new one.
  if (pollBrought_) {
    std::erase_if(untimed_, [&](const Kept& k) { return takeOne(beforeUntimed_, k.line); });
  }
  // A poll that brought lines has shown where the first page's loose ones
  // lie, or that they left: a line like one of them is told by its place
  // from now on.
  if (pollBrought_) {
    for (auto& k : untimed_) k.loose = false;
    if (leftOut_) leftOutLast_ = printedSeq_;
    leftOut_ = false;
  }
  leftOutPoll_ = leftOut_;
  pollBrought_ = false;
  start_ = Start();
  // The poll does not bring back lines older than its start.
  std::erase_if(timed_, [&](const Kept& k) { return k.at.Before(start_); });
  before_.clear();
  for (const auto& k : timed_) {
    Met& m = before_[keyOf(k)];
    ++m.count;
    m.first = std::min(m.first, k.seq);
    m.last = std::max(m.last, k.seq);
  }
  pollMet_.clear();
  pollLines_ = 0;
  beforeUntimed_.clear();
  held_.clear();
  owed_.clear();
  owedFirst_.clear();
  owed_.resize(untimed_.size());
  // Linked from the last, so that each list is in the order printed.
  for (std::size_t i = untimed_.size(); i-- > 0;) {
    const Kept& k = untimed_[i];
    ++beforeUntimed_[k.line];
    Owed& o = owed_[i];
    o.line = k.line;
    o.seq = k.seq;
    o.at = k.at;
    o.low = k.low;
    o.hasNext = k.hasNext;
    o.next = k.next;
    const auto link = [&](Tell tell, const LineDigest& d) {
      auto [it, added] = owedFirst_.try_emplace(tellOf(tell, d), kNone);
      o.after[tell] = it->second;
      it->second = static_cast<std::uint32_t>(i);
    };
    for (auto& a : o.after) a = kNone;
    link(kByPlace, keyOf(k));
    if (!k.at.IsZero() && !k.at.Before(start_)) link(kPlaced, k.line);
    if (k.hasNext) link(kByNext, keyOf({k.next, k.line, true}));
    if (k.loose) link(kLoose, k.line);
    link(kByText, k.line);
  }
  anchor_ = core::Time();
  metTimed_ = false;
  waiting_.clear();
  popped_ = 0;
}

namespace {
// Whether the lines of `pages`, one poll's, show a line without a readable
// time kept among the timed ones: one before a timed line that is not sent
// again after the last timed line. A service that sorts such lines last
// shows one before a timed line only where its offset pages moved on while
// lines came, and then sends it again among the last.
bool keptInPlace(const std::vector<std::vector<PlatformLogEntry>>& pages) {
  std::size_t total = 0, lastTimed = 0;
  bool timed = false;
  for (const auto& page : pages) {
    for (const auto& e : page) {
      if (core::Time::Parse(e.Timestamp)) {
        lastTimed = total;
        timed = true;
      }
      ++total;
    }
  }
  if (!timed) return false;
  // Each text's copies before the last timed line, less those after it.
  std::unordered_map<LineDigest, std::int64_t, LineDigestHash> owed;
  std::size_t at = 0;
  for (const auto& page : pages) {
    for (const auto& e : page) {
      if (!core::Time::Parse(e.Timestamp)) owed[unreadableOf(e)] += at < lastTimed ? 1 : -1;
      ++at;
    }
  }
  return std::any_of(owed.begin(), owed.end(), [](const auto& kv) { return kv.second > 0; });
}
}  // namespace

std::vector<PrintedLines::Around> PrintedLines::aroundOf(const std::vector<const PlatformLogEntry*>& lines) {
  // The timed lines are met as fresh() meets them: by their time and text
  // alone, whatever the lines without a readable time.
  MetLines before = before_;
  std::vector<Around> out(lines.size());
  std::vector<std::optional<Met>> met(lines.size());
  std::vector<std::optional<core::Time>> at(lines.size());
  std::vector<LineDigest> keys(lines.size());
  DigestCounts held;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto t = core::Time::Parse(lines[i]->Timestamp);
    if (!t || t->Before(start_)) continue;
    keys[i] = keyOf({*t, lineOf(*lines[i]), true});
    ++held[keys[i]];
    met[i] = takeMet(before, keys[i]);
    if (met[i]) at[i] = *t;
  }
  std::optional<core::Time> next;
  for (std::size_t i = lines.size(); i-- > 0;) {
    out[i].next = next;
    out[i].index = pollLines_ + i;
    out[i].alone = met[i] && held[keys[i]] == 1;
    if (met[i]) next = at[i];
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (met[i]) pollMet_.push_back({pollLines_ + i, *at[i], met[i]->first, met[i]->last, held[keys[i]] == 1});
  }
  pollLines_ += lines.size();
  return out;
}

std::vector<std::vector<PlatformLogEntry>> PrintedLines::FreshPoll(
    const std::vector<std::vector<PlatformLogEntry>>& pages) {
  inPlace_ = inPlace_ || keptInPlace(pages);
  std::vector<const PlatformLogEntry*> lines;
  for (const auto& page : pages) {
    for (const auto& e : page) lines.push_back(&e);
  }
  const auto around = aroundOf(lines);
  for (const auto* e : lines) {
    if (!core::Time::Parse(e->Timestamp)) ++held_[unreadableOf(*e)];
  }
  std::vector<std::vector<PlatformLogEntry>> out;
  out.reserve(pages.size());
  std::size_t at = 0;
  for (const auto& page : pages) {
    out.push_back(fresh(page, {around.begin() + static_cast<std::ptrdiff_t>(at),
                               around.begin() + static_cast<std::ptrdiff_t>(at + page.size())}));
    at += page.size();
  }
  return out;
}

std::vector<PlatformLogEntry> PrintedLines::Fresh(const std::vector<PlatformLogEntry>& page) {
  inPlace_ = inPlace_ || keptInPlace({page});
  std::vector<const PlatformLogEntry*> lines;
  for (const auto& e : page) {
    lines.push_back(&e);
    if (!core::Time::Parse(e.Timestamp)) ++held_[unreadableOf(e)];
  }
  return fresh(page, aroundOf(lines));
}

std::vector<PlatformLogEntry> PrintedLines::fresh(const std::vector<PlatformLogEntry>& page,
                                                  const std::vector<Around>& around) {
  std::vector<PlatformLogEntry> out;
  pollBrought_ = pollBrought_ || !page.empty();
  for (std::size_t i = 0; i < page.size(); ++i) {
    const auto& e = page[i];
    auto parsed = core::Time::Parse(e.Timestamp);
    Kept k;
    if (parsed) {
      if (anchor_.Before(*parsed)) anchor_ = *parsed;
      // Judged against the poll's start, not the newest line it has met: a
      // line that came late to the service may come after newer ones.
      if (parsed->Before(start_)) continue;
      k = {*parsed, lineOf(e), true};
    } else {
      k = {anchor_, unreadableOf(e), false};
      k.low = lowHere();
    }
    // Behind a service that sorts lines without a readable time last, the
    // lines before such a line are newer with every poll: its text alone
    // tells it.
    bool met = false;
    if (k.timed) {
      const auto m = takeMet(before_, keyOf(k));
      met = static_cast<bool>(m);
      metTimed_ = metTimed_ || met;
      if (met) {
        followedBy(k.at);
      }
    } else if (inPlace_) {
      // Where it stood among the lines printed before: after the same
      // newest time; one of the first page that stood before its first
      // timed line, before any timed line printed already; where the
      // service dropped the lines before it, before every timed line; where
      // a line that came late stands before it, before the timed line
      // printed after it.
      const bool first = k.at.IsZero() || k.at.Before(start_);
      met = takeOwed(kByPlace, keyOf(k)) || (!metTimed_ && takeOwed(kLoose, k.line)) ||
            (first && takeOwed(kPlaced, k.line)) ||
            (around[i].next && takeOwed(kByNext, keyOf({*around[i].next, k.line, true}))) ||
            (held_[k.line] == 1 && takeAlone(k.line, around[i]));
    } else if ((met = takeOne(beforeUntimed_, k.line))) {
      metByText(k.line);
    }
    if (met) continue;
    add(k);
    out.push_back(e);
  }
  return out;
}

}  // namespace commands::logs
