#include "internal/commands/logs/printed.h"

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

LineDigest lineOf(const PlatformLogEntry& e) { return DigestOf({e.Level, e.Line}); }
LineDigest unreadableOf(const PlatformLogEntry& e) { return DigestOf({e.Timestamp, e.Level, e.Line}); }

}  // namespace

LineDigest DigestOf(std::initializer_list<std::string_view> parts) {
  U128 h = kFNVOffset;
  for (auto p : parts) {
    // The length first, so that no two lists of texts mix alike.
    std::uint64_t n = p.size();
    char len[8];
    for (int i = 0; i < 8; ++i) len[i] = static_cast<char>(n >> (8 * i));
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
  for (const auto& e : entries) {
    auto t = core::Time::Parse(e.Timestamp);
    if (!t) {
      if (const auto d = unreadableOf(e); unreadable_.Count(d) == 0) unreadable_.Add(d);
    } else if (t->Equal(last_)) {
      atLast_.Add(lineOf(e));
    }
  }
}

std::vector<PlatformLogEntry> PrintedLines::Fresh(const std::vector<PlatformLogEntry>& page) {
  std::vector<PlatformLogEntry> out;
  // Lines at the last time met on this page: one page's worth at most.
  std::unordered_map<LineDigest, std::size_t, LineDigestHash> again;
  for (const auto& e : page) {
    auto parsed = core::Time::Parse(e.Timestamp);
    if (!parsed) {
      const auto d = unreadableOf(e);
      if (unreadable_.Count(d) > 0) continue;
      unreadable_.Add(d);
      out.push_back(e);
      continue;
    }
    if (parsed->Before(last_)) continue;
    if (parsed->Equal(last_)) {
      const auto d = lineOf(e);
      if (++again[d] <= atLast_.Count(d)) continue;
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace commands::logs
