/*
 * Stores values by string key for a fixed ttl behind a reader/writer lock: Get shares it, and
 * every change takes it alone. Get only hides what has expired, since erasing would need the
 * exclusive lock. A load that may be overtaken goes through Begin and then SetLatest, while Set
 * stores without looking at load numbers.
 */
#include "internal/tui/cache.h"

#include <mutex>

namespace tui {

Cache::Cache(Clock::duration ttl, std::function<Clock::time_point()> now) : ttl_(ttl), now_(std::move(now)) {}

std::optional<CacheEntry> Cache::Get(const std::string& key) const {
  // Read before locking, so the supplied clock does not run while mu_ is held.
  auto now = now_();
  std::shared_lock lock(mu_);
  auto it = entries_.find(key);
  if (it == entries_.end() || it->second.IsExpired(now)) return std::nullopt;
  return it->second;
}

void Cache::Set(const std::string& key, std::any value) {
  auto now = now_();
  std::unique_lock lock(mu_);
  entries_[key] = CacheEntry{std::move(value), now, now + ttl_};
}

std::uint64_t Cache::Begin(const std::string& key) {
  std::unique_lock lock(mu_);
  // One counter serves all keys, so two loads never share a number.
  return loads_[key] = ++lastLoad_;
}

bool Cache::SetLatest(const std::string& key, std::uint64_t load, std::any value) {
  auto now = now_();
  std::unique_lock lock(mu_);
  auto it = loads_.find(key);
  if (it == loads_.end() || it->second != load) return false;
  entries_[key] = CacheEntry{std::move(value), now, now + ttl_};
  return true;
}

void Cache::Invalidate(const std::string& key) {
  std::unique_lock lock(mu_);
  entries_.erase(key);
}

void Cache::InvalidatePrefix(const std::string& prefix) {
  std::unique_lock lock(mu_);
  // The map is sorted, so matching keys stand together and the walk ends at the first that does
  // not match.
  for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
    it = entries_.erase(it);
  }
}

void Cache::Clear() {
  std::unique_lock lock(mu_);
  entries_ = {};
}

std::string DiscoveryRunsKey(const std::string& projectID) { return "discovery:" + projectID; }
std::string ChangesetsKey(const std::string& projectID) { return "changesets:" + projectID; }
std::string PlansKey(const std::string& projectID) { return "plans:" + projectID; }
std::string TasksKey(const std::string& projectID) { return "tasks:" + projectID; }

}  // namespace tui
