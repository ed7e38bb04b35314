// The in-memory cache of the project-scoped lists, shared by the root model
// and the load commands, which run on threads of their own.
#pragma once

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <shared_mutex>
#include <string>

namespace tui {

using Clock = std::chrono::steady_clock;

struct CacheEntry {
  std::any Value;
  Clock::time_point CachedAt;
  Clock::time_point ExpiresAt;
  Clock::duration Age(Clock::time_point now) const { return now - CachedAt; }
  bool IsExpired(Clock::time_point now) const { return now > ExpiresAt; }
};

class Cache {
 public:
  // `now` is the clock every operation reads (tests give their own).
  explicit Cache(Clock::duration ttl, std::function<Clock::time_point()> now = Clock::now);

  // A copy of a live entry; none when absent or expired (an expired entry
  // stays stored, invisible, until set again or removed).
  std::optional<CacheEntry> Get(const std::string& key) const;
  void Set(const std::string& key, std::any value);
  // Loads of one key may end in any order: each takes a number when it is
  // made, and only the latest made may store its list, so a slow reply of
  // a superseded load (one before a refresh) never replaces a newer one.
  std::uint64_t Begin(const std::string& key);
  // Stores `value` when `load` is the latest Begin of `key`; whether it did.
  bool SetLatest(const std::string& key, std::uint64_t load, std::any value);
  void Invalidate(const std::string& key);
  void InvalidatePrefix(const std::string& prefix);
  void Clear();
  Clock::time_point Now() const { return now_(); }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, CacheEntry> entries_;
  // By key, the number of its latest load.
  std::map<std::string, std::uint64_t> loads_;
  std::uint64_t lastLoad_ = 0;
  Clock::duration ttl_;
  std::function<Clock::time_point()> now_;
};

std::string DiscoveryRunsKey(const std::string& projectID);
std::string ChangesetsKey(const std::string& projectID);
std::string PlansKey(const std::string& projectID);
std::string TasksKey(const std::string& projectID);

}  // namespace tui
