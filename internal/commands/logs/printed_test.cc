#include "internal/commands/logs/printed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace commands::logs {
namespace {

using corvane::PlatformLogEntry;

TEST(DigestWindow, ForgetsTheOldestPastItsCapacity) {
  DigestWindow w(3);
  const auto a = DigestOf({"a"}), b = DigestOf({"b"}), c = DigestOf({"c"}), d = DigestOf({"d"});
  for (const auto& x : {a, b, b, c}) w.Add(x);
  EXPECT_EQ(w.size(), 3u);
  EXPECT_EQ(w.Count(a), 0u);
  EXPECT_EQ(w.Count(b), 2u);
  w.Add(d);
  EXPECT_EQ(w.Count(b), 1u);
  EXPECT_EQ(w.Count(d), 1u);
  EXPECT_EQ(w.size(), 3u);
  w.Clear();
  EXPECT_EQ(w.size(), 0u);
  EXPECT_EQ(w.Count(c), 0u);
  // Texts are told apart from their neighbours.
  EXPECT_NE(DigestOf({"ab", "c"}), DigestOf({"a", "bc"}));
  EXPECT_EQ(DigestOf({"ab", "c"}), DigestOf({"ab", "c"}));
}

std::vector<std::string> linesOf(const std::vector<PlatformLogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Line);
  return out;
}

// Many polls, each bringing the poll before's lines back with new ones: the
// new ones, and only they, are fresh each time, while what is remembered
// stays within the capacity.
TEST(PrintedLines, RemembersWithinItsCapacityWhateverTheTimes) {
  constexpr std::size_t kCapacity = 100;
  constexpr int kPolls = 50, kNew = 40;
  struct Case {
    const char* name;
    std::string time;
  } cases[] = {{"one time for every line", "2030-01-01T00:00:00Z"}, {"times that do not read", "soon"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintedLines printed(core::Time(), kCapacity);
    std::vector<PlatformLogEntry> before;
    for (int n = 0; n < kPolls; ++n) {
      std::vector<PlatformLogEntry> page = before, added;
      for (int i = 0; i < kNew; ++i) added.push_back({c.time, "info", "l" + std::to_string(n * kNew + i)});
      page.insert(page.end(), added.begin(), added.end());
      auto fresh = printed.Fresh(page);
      ASSERT_EQ(linesOf(fresh), linesOf(added)) << "poll " << n;
      printed.Note(fresh);
      EXPECT_LE(printed.remembered(), kCapacity) << "poll " << n;
      before = added;
    }
  }
}

TEST(PrintedLines, ALaterTimeForgetsTheLinesAtTheOneBefore) {
  PrintedLines printed(core::Time(), 10);
  const std::vector<PlatformLogEntry> first = {{"2030-01-01T00:00:00Z", "info", "a"},
                                               {"2030-01-01T00:00:00Z", "info", "a"}};
  printed.Note(printed.Fresh(first));
  EXPECT_EQ(printed.remembered(), 2u);
  // The same line sent three times at that time: the third is new.
  auto again = printed.Fresh({first[0], first[0], first[0]});
  EXPECT_EQ(again.size(), 1u);
  printed.Note(again);
  const std::vector<PlatformLogEntry> later = {{"2030-01-01T00:00:00Z", "info", "a"},
                                               {"2030-01-01T00:00:01Z", "info", "b"}};
  auto fresh = printed.Fresh(later);
  EXPECT_EQ(linesOf(fresh), std::vector<std::string>{"b"});
  printed.Note(fresh);
  EXPECT_EQ(printed.remembered(), 1u);
  EXPECT_TRUE(printed.last().Equal(*core::Time::Parse("2030-01-01T00:00:01Z")));
  // Older lines are never fresh.
  EXPECT_TRUE(printed.Fresh({{"2030-01-01T00:00:00Z", "info", "c"}}).empty());
}

}  // namespace
}  // namespace commands::logs
