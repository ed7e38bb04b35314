// The in-memory cache of the project-scoped lists, shared by the root model
// and the load commands, which run on threads of their own.
#pragma once

#include <any>
#include <chrono>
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
  void Invalidate(const std::string& key);
  void InvalidatePrefix(const std::string& prefix);
  void Clear();
  Clock::time_point Now() const { return now_(); }

 private:
  mutable std::shared_mutex mu_;
  std::map<std::string, CacheEntry> entries_;
  Clock::duration ttl_;
  std::function<Clock::time_point()> now_;
};

std::string DiscoveryRunsKey(const std::string& projectID);
std::string ChangesetsKey(const std::string& projectID);
std::string PlansKey(const std::string& projectID);
std::string TasksKey(const std::string& projectID);

}  // namespace tui
