/*
 * Checks that entries live to the end of their ttl and no further, and that removal by key, by
 * prefix and of everything takes what it names. Entries are read back by literal keys, so the
 * tests also fix the text the key helpers build.
 */
#include "internal/tui/cache.h"

#include <gtest/gtest.h>

#include <vector>

namespace tui {
namespace {

using namespace std::chrono_literals;

TEST(CacheTest, EntriesExpireAndComeBackWhenSetAgain) {
  Clock::time_point now{};
  // The lambda holds `now` by reference, so each += below moves the cache's time.
  Cache c(10min, [&] { return now; });
  c.Set(ChangesetsKey("p1"), std::vector<int>{1, 2});
  now += 10min;
  auto hit = c.Get("changesets:p1");
  ASSERT_TRUE(hit);  // exactly at the end it still lives
  EXPECT_EQ(std::any_cast<std::vector<int>>(hit->Value).size(), 2u);
  now += 1ms;
  EXPECT_FALSE(c.Get("changesets:p1"));
  c.Set(ChangesetsKey("p1"), 7);
  auto again = c.Get("changesets:p1");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->CachedAt, now);
  EXPECT_EQ(again->Age(now + 5s), 5s);
}

TEST(CacheTest, InvalidationRemovesOnlyWhatItNames) {
  Cache c(10min);
  for (const auto& p : {"p1", "p2"}) {
    c.Set(DiscoveryRunsKey(p), 1);
    c.Set(ChangesetsKey(p), 1);
    c.Set(PlansKey(p), 1);
    c.Set(TasksKey(p), 1);
  }
  c.Invalidate(ChangesetsKey("p1"));
  // Erasing an unknown key changes nothing.
  c.Invalidate("missing");
  EXPECT_FALSE(c.Get("changesets:p1"));
  EXPECT_TRUE(c.Get("plans:p1") && c.Get("tasks:p1") && c.Get("discovery:p1") && c.Get("changesets:p2"));
  c.InvalidatePrefix("tasks:");
  EXPECT_FALSE(c.Get("tasks:p1") || c.Get("tasks:p2"));
  EXPECT_TRUE(c.Get("plans:p2"));
  c.Clear();
  EXPECT_FALSE(c.Get("plans:p2"));
}

}  // namespace
}  // namespace tui
