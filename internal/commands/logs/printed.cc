#include "internal/commands/logs/printed.h"

#include <utility>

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

void DigestWindow::Add(const LineDigest& d) {
  if (capacity_ == 0) return;
  if (order_.size() == capacity_) {
    auto it = counts_.find(order_.front());
    if (--it->second == 0) counts_.erase(it);
    order_.pop_front();
  }
  order_.push_back(d);
  ++counts_[d];
}

std::size_t DigestWindow::Count(const LineDigest& d) const {
  auto it = counts_.find(d);
  return it == counts_.end() ? 0 : it->second;
}

void DigestWindow::Clear() {
  order_.clear();
  counts_.clear();
}

DigestCounts DigestWindow::TakeCounts() {
  order_.clear();
  return std::exchange(counts_, {});
}

PrintedLines::PrintedLines(core::Time last, std::size_t capacity)
    : capacity_(capacity), last_(last), base_(last), atLast_(capacity) {}

LineDigest PrintedLines::placed(const Unreadable& u) const {
  // One that lay before the base comes back, if at all, before every line
  // at the base.
  const bool early = u.after.Before(base_);
  const core::Time& after = early ? base_ : u.after;
  char bytes[40], *at = bytes;
  put(at, u.line.hi);
  put(at, u.line.lo);
  put(at, static_cast<std::uint64_t>(after.UnixSeconds()));
  put(at, static_cast<std::uint64_t>(after.Nanos()));
  put(at, early ? 0 : u.seen);
  return DigestOf({std::string_view(bytes, sizeof bytes)});
}

void PrintedLines::unreadable(const LineDigest& line) {
  if (capacity_ == 0) return;
  if (unreadable_.size() == capacity_) unreadable_.pop_front();
  unreadable_.push_back({line, last_, seenAt_, {}, false});
}

void PrintedLines::readable(const core::Time& at) {
  // The lines without a time met since the last line with one lie before it.
  for (auto it = unreadable_.rbegin(); it != unreadable_.rend() && !it->followed; ++it) {
    it->followed = true;
    it->before = at;
  }
  if (last_.Before(at)) {
    last_ = at;
    seenAt_ = 0;
    atLast_.Clear();
  }
}

void PrintedLines::Note(const std::vector<PlatformLogEntry>& entries) {
  core::Time newest = last_;
  for (const auto& e : entries) {
    auto t = core::Time::Parse(e.Timestamp);
    if (t && newest.Before(*t)) newest = *t;
  }
  if (!newest.Equal(last_)) {
    last_ = newest;
    atLast_.Clear();
  }
  seenAt_ = 0;
  // Where a page read newest first had its lines without a time is not
  // told: they stand before every line at the newest time, where only one
  // brought back can be met.
  for (const auto& e : entries) {
    auto t = core::Time::Parse(e.Timestamp);
    if (!t) {
      unreadable(unreadableOf(e));
    } else if (t->Equal(last_)) {
      atLast_.Add(lineOf(e));
    }
  }
}

void PrintedLines::BeginPoll() {
  base_ = last_;
  seenAt_ = 0;
  atBase_ = atLast_.TakeCounts();
  unreadableBefore_.clear();
  for (const auto& u : unreadable_) {
    // Followed by a line older than the base, it is older still: the poll
    // does not bring it back.
    if (u.followed && u.before.Before(base_)) continue;
    ++unreadableBefore_[placed(u)];
  }
  unreadable_.clear();
}

namespace {
// Takes one of `d` from `counts`: whether there was one.
bool takeOne(DigestCounts& counts, const LineDigest& d) {
  auto it = counts.find(d);
  if (it == counts.end()) return false;
  if (--it->second == 0) counts.erase(it);
  return true;
}
}  // namespace

std::vector<PlatformLogEntry> PrintedLines::Fresh(const std::vector<PlatformLogEntry>& page) {
  std::vector<PlatformLogEntry> out;
  const core::Time requested = last_;
  for (const auto& e : page) {
    auto parsed = core::Time::Parse(e.Timestamp);
    if (!parsed) {
      const auto d = unreadableOf(e);
      const bool again = takeOne(unreadableBefore_, placed({d, last_, seenAt_, {}, false}));
      unreadable(d);
      if (!again) out.push_back(e);
      continue;
    }
    if (parsed->Before(requested)) continue;
    const auto d = lineOf(e);
    const bool again = parsed->Equal(base_) && takeOne(atBase_, d);
    readable(*parsed);
    if (parsed->Equal(last_)) {
      ++seenAt_;
      atLast_.Add(d);
    }
    if (!again) out.push_back(e);
  }
  return out;
}

}  // namespace commands::logs
