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

// Digests counted as they are added, at most `capacity` of them: past it the
// oldest added is forgotten.
class DigestWindow {
 public:
  explicit DigestWindow(std::size_t capacity) : capacity_(capacity) {}
  void Add(const LineDigest& d);
  std::size_t Count(const LineDigest& d) const;
  void Clear();
  std::size_t size() const { return order_.size(); }

 private:
  std::size_t capacity_;
  std::deque<LineDigest> order_;
  std::unordered_map<LineDigest, std::uint32_t, LineDigestHash> counts_;
};

// Digests remembered of each kind by default: some 4 MiB each at most.
inline constexpr std::size_t kRememberedLines = 65536;

// What follow has printed: the newest time and how often each line was
// printed at exactly that time, so that lines arriving later with the same
// time are still shown, once; and the lines without a readable time. Past
// `capacity` lines of a kind the oldest are forgotten: such a line, sent
// again, prints again; none is ever left out.
class PrintedLines {
 public:
  explicit PrintedLines(core::Time last, std::size_t capacity = kRememberedLines)
      : last_(last), atLast_(capacity), unreadable_(capacity) {}
  const core::Time& last() const { return last_; }

  // The entries of a page not printed yet, in the page's order; those
  // without a readable time count as printed from here on.
  std::vector<corvane::PlatformLogEntry> Fresh(const std::vector<corvane::PlatformLogEntry>& page);
  // Remembers what was printed of `entries`.
  void Note(const std::vector<corvane::PlatformLogEntry>& entries);

  // Digests held, of both kinds.
  std::size_t remembered() const { return atLast_.size() + unreadable_.size(); }

 private:
  core::Time last_;
  DigestWindow atLast_;
  DigestWindow unreadable_;
};

}  // namespace commands::logs
