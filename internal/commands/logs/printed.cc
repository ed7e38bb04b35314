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

void PrintedLines::add(const Kept& k) {
  auto& kept = k.timed ? timed_ : untimed_;
  if (capacity_ == 0) return;
  if (kept.size() == capacity_) kept.pop_front();
  kept.push_back(k);
  if (k.timed && last_.Before(k.at)) last_ = k.at;
}

void PrintedLines::Note(const std::vector<PlatformLogEntry>& entries, bool whole) {
  anchor_ = core::Time();
  bool timed = false;
  for (const auto& e : entries) {
    auto t = core::Time::Parse(e.Timestamp);
    if (!t) {
      add({anchor_, unreadableOf(e), false, !whole && !timed});
      continue;
    }
    timed = true;
    if (anchor_.Before(*t)) anchor_ = *t;
    add({*t, lineOf(e), true});
  }
}

void PrintedLines::BeginPoll() {
  // Lines without a readable time that the last poll, which brought lines,
  // did not bring back have left its window, which only moves on: they do
  // not come back, and a line like one of them is a new one.
  if (pollBrought_ && !inPlace_) {
    std::erase_if(untimed_, [&](const Kept& k) { return takeOne(beforeUntimed_, k.line); });
  }
  // A poll that brought lines has shown where the first page's loose ones
  // lie, or that they left: a line like one of them is told by its place
  // from now on.
  if (pollBrought_) {
    for (auto& k : untimed_) k.loose = false;
  }
  pollBrought_ = false;
  start_ = Start();
  // The poll does not bring back lines older than its start.
  std::erase_if(timed_, [&](const Kept& k) { return k.at.Before(start_); });
  before_.clear();
  beforeUntimed_.clear();
  for (const auto* kept : {&timed_, &untimed_}) {
    for (const auto& k : *kept) ++before_[keyOf(k)];
  }
  looseBefore_.clear();
  for (const auto& k : untimed_) {
    ++beforeUntimed_[k.line];
    if (k.loose) ++looseBefore_[k.line];
  }
  anchor_ = core::Time();
  metTimed_ = false;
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

std::vector<std::vector<PlatformLogEntry>> PrintedLines::FreshPoll(
    const std::vector<std::vector<PlatformLogEntry>>& pages) {
  inPlace_ = inPlace_ || keptInPlace(pages);
  std::vector<std::vector<PlatformLogEntry>> out;
  out.reserve(pages.size());
  for (const auto& page : pages) out.push_back(Fresh(page));
  return out;
}

std::vector<PlatformLogEntry> PrintedLines::Fresh(const std::vector<PlatformLogEntry>& page) {
  std::vector<PlatformLogEntry> out;
  pollBrought_ = pollBrought_ || !page.empty();
  inPlace_ = inPlace_ || keptInPlace({page});
  for (const auto& e : page) {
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
    }
    // Behind a service that sorts lines without a readable time last, the
    // lines before such a line are newer with every poll: its text alone
    // tells it.
    bool met = false;
    if (k.timed) {
      met = takeOne(before_, keyOf(k));
      metTimed_ = metTimed_ || met;
    } else if (inPlace_) {
      met = takeOne(before_, keyOf(k));
      // One of the first page that stood before its first timed line is met
      // by its text where it stood: before any timed line printed already.
      if (!met && !metTimed_ && takeOne(looseBefore_, k.line)) {
        met = true;
        takeOne(before_, keyOf({core::Time(), k.line, false}));
      }
      if (met) takeOne(beforeUntimed_, k.line);
    } else {
      met = takeOne(beforeUntimed_, k.line);
    }
    if (met) continue;
    add(k);
    out.push_back(e);
  }
  return out;
}

}  // namespace commands::logs
