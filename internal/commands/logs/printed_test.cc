// Tests of what a log follow remembers of the lines it printed.
#include "internal/commands/logs/printed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace commands::logs {
namespace {

using corvane::PlatformLogEntry;

TEST(DigestOf, TellsTextsApartFromTheirNeighbours) {
  EXPECT_NE(DigestOf({"ab", "c"}), DigestOf({"a", "bc"}));
  EXPECT_EQ(DigestOf({"ab", "c"}), DigestOf({"ab", "c"}));
  EXPECT_NE(DigestOf({"a"}), DigestOf({"b"}));
}

std::vector<std::string> linesOf(const std::vector<PlatformLogEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.Line);
  return out;
}

// A poll's fresh lines, its pages one after the other.
std::vector<PlatformLogEntry> joined(std::vector<std::vector<PlatformLogEntry>> pages) {
  std::vector<PlatformLogEntry> out;
  for (auto& page : pages) {
    for (auto& e : page) out.push_back(std::move(e));
  }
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
      printed.BeginPoll();
      auto fresh = printed.Fresh(page);
      ASSERT_EQ(linesOf(fresh), linesOf(added)) << "poll " << n;
      EXPECT_LE(printed.remembered(), kCapacity) << "poll " << n;
      before = added;
    }
  }
}

TEST(PrintedLines, ALaterTimeForgetsTheLinesBeforeThePollsStart) {
  PrintedLines printed(core::Time(), 10, std::chrono::seconds(0));
  const std::vector<PlatformLogEntry> first = {{"2030-01-01T00:00:00Z", "info", "a"},
                                               {"2030-01-01T00:00:00Z", "info", "a"}};
  printed.BeginPoll();
  EXPECT_EQ(printed.Fresh(first).size(), 2u);
  EXPECT_EQ(printed.remembered(), 2u);
  // The same line sent three times at that time: the third is new.
  printed.BeginPoll();
  EXPECT_EQ(printed.Fresh({first[0], first[0], first[0]}).size(), 1u);
  const std::vector<PlatformLogEntry> later = {{"2030-01-01T00:00:00Z", "info", "a"},
                                               {"2030-01-01T00:00:01Z", "info", "b"}};
  printed.BeginPoll();
  auto fresh = printed.Fresh(later);
  EXPECT_EQ(linesOf(fresh), std::vector<std::string>{"b"});
  EXPECT_TRUE(printed.last().Equal(*core::Time::Parse("2030-01-01T00:00:01Z")));
  // The next poll starts at that time: older lines are neither fresh nor
  // remembered.
  printed.BeginPoll();
  EXPECT_EQ(printed.remembered(), 1u);
  EXPECT_TRUE(printed.Fresh({{"2030-01-01T00:00:00Z", "info", "c"}}).empty());
}

// A service's log as the follow meets it: lines in the order they came, each
// at a time the service windows by (whole seconds), written out as it is or,
// for some lines, as a time that does not read. A poll is sent every line
// from its start time on, in order, cut into pages at random.
struct ModelLine {
  std::int64_t at;
  PlatformLogEntry entry;
};
constexpr std::int64_t kEpoch = 1893456000;  // 2030-01-01T00:00:00Z

core::Time timeAt(std::int64_t at) { return core::Time(kEpoch + at, 0); }

struct ModelService {
  std::vector<ModelLine> log;
  std::mt19937 rng;

  std::vector<PlatformLogEntry> window(const core::Time& start) const {
    std::vector<PlatformLogEntry> out;
    for (const auto& l : log) {
      if (!timeAt(l.at).Before(start)) out.push_back(l.entry);
    }
    return out;
  }
  // One poll's pages, judged whole; what was printed, in order.
  std::vector<PlatformLogEntry> poll(PrintedLines& printed, std::size_t maxPage) {
    const auto lines = window(printed.Start());
    printed.BeginPoll();
    std::vector<std::vector<PlatformLogEntry>> pages;
    for (std::size_t at = 0; at < lines.size();) {
      const std::size_t n = std::uniform_int_distribution<std::size_t>(1, maxPage)(rng);
      pages.emplace_back(lines.begin() + at, lines.begin() + std::min(lines.size(), at + n));
      at += pages.back().size();
    }
    return joined(printed.FreshPoll(pages));
  }
};

// The lines of `log` (each with its time `at`) a poll from `start` is
// sent, in order, cut into pages of one to six lines at random.
template <class Line>
std::vector<std::vector<PlatformLogEntry>> pagesFrom(const std::vector<Line>& log, const core::Time& start,
                                                     std::mt19937& rng) {
  std::vector<PlatformLogEntry> lines;
  for (const auto& l : log) {
    if (!timeAt(l.at).Before(start)) lines.push_back(l.entry);
  }
  std::vector<std::vector<PlatformLogEntry>> pages;
  for (std::size_t at = 0; at < lines.size();) {
    const std::size_t k = 1 + rng() % 6;
    pages.emplace_back(lines.begin() + at, lines.begin() + std::min(lines.size(), at + k));
    at += pages.back().size();
  }
  return pages;
}

struct Mix {
  const char* name;
  double twin;        // a line as common as a health check
  double advance;     // the next line a second or two later
  double unreadable;  // a time that does not read
};

// Appends `n` lines to the log, from its last time on.
void grow(ModelService& s, int n, const Mix& mix, int& serial) {
  static const char* const kCommon[] = {"GET /health 200", "tick"};
  static const char* const kLevels[] = {"info", "info", "warn", ""};
  static const char* const kOdd[] = {"garbage", "", "soon"};
  std::uniform_real_distribution<double> p(0, 1);
  std::int64_t at = s.log.empty() ? 0 : s.log.back().at;
  for (int i = 0; i < n; ++i) {
    if (p(s.rng) < mix.advance) at += 1 + static_cast<std::int64_t>(s.rng() % 2);
    PlatformLogEntry e;
    e.Level = kLevels[s.rng() % 4];
    e.Line = p(s.rng) < mix.twin ? kCommon[s.rng() % 2] : "l" + std::to_string(serial++);
    e.Timestamp = p(s.rng) < mix.unreadable ? kOdd[s.rng() % 3] : timeAt(at).Format();
    s.log.push_back({at, std::move(e)});
  }
}

std::string shownOf(const std::vector<PlatformLogEntry>& entries) {
  std::string out;
  for (const auto& e : entries) out += e.Timestamp + "|" + e.Level + "|" + e.Line + "\n";
  return out;
}

// Within what it remembers, every line the service sent is printed once, in
// the service's order, whatever the times, the twins and the pages.
TEST(PrintedLines, PrintsEveryLineOnceInOrderAgainstAModel) {
  const Mix mixes[] = {
      {"repeated times and twins", 0.5, 0.05, 0.0},
      {"advancing times", 0.3, 0.6, 0.0},
      {"times that do not read among the rest", 0.4, 0.2, 0.2},
      {"mostly times that do not read", 0.5, 0.3, 0.8},
      {"one second only", 0.6, 0.0, 0.1},
  };
  for (const auto& m : mixes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::string(m.name) + ", seed " + std::to_string(seed));
      ModelService service{{}, std::mt19937(seed)};
      PrintedLines printed(timeAt(-1), kRememberedLines, std::chrono::seconds(seed % 2 == 0 ? 0 : 10));
      std::vector<PlatformLogEntry> shown;
      int serial = 0;
      for (int n = 0; n < 30; ++n) {
        // Some polls bring nothing new.
        grow(service, static_cast<int>(service.rng() % 3 == 0 ? 0 : service.rng() % 40), m, serial);
        for (auto& e : service.poll(printed, 1 + seed % 9)) shown.push_back(std::move(e));
      }
      std::vector<PlatformLogEntry> sent;
      for (const auto& l : service.log) sent.push_back(l.entry);
      ASSERT_EQ(shownOf(shown), shownOf(sent));
    }
  }
}

// Past what it remembers, a forgotten line may print again, and only so
// many lines in a poll as were forgotten; none is left out, the first
// printing of each is in the service's order, and memory stays within its
// bound.
TEST(PrintedLines, PastItsBoundOnlyForgottenLinesPrintAgain) {
  constexpr std::size_t kCapacity = 16;
  const Mix mixes[] = {
      {"repeated times", 0.0, 0.01, 0.0},
      {"advancing times", 0.0, 0.05, 0.0},
      {"times that do not read", 0.0, 0.02, 0.9},
  };
  for (const auto& m : mixes) {
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(std::string(m.name) + ", seed " + std::to_string(seed));
      ModelService service{{}, std::mt19937(seed)};
      PrintedLines printed(timeAt(-1), kCapacity, std::chrono::seconds(0));
      std::map<std::string, int> times;  // how often each line printed
      std::vector<std::string> first;    // lines in the order first printed
      int serial = 0;
      for (int n = 0; n < 30; ++n) {
        // Lines without a time printed so far: which of them the service
        // sends again the follow cannot tell, so it keeps the newest.
        std::size_t odd = 0;
        for (const auto& l : service.log) odd += core::Time::Parse(l.entry.Timestamp) ? 0 : 1;
        grow(service, static_cast<int>(service.rng() % 60), m, serial);
        // What the poll will bring back at its start time.
        const auto start = printed.Start();
        std::size_t atStart = 0;
        for (const auto& l : service.log) {
          if (timeAt(l.at).Before(start)) continue;
          const bool reads = static_cast<bool>(core::Time::Parse(l.entry.Timestamp));
          atStart += reads && timeAt(l.at).Equal(start) ? 1 : 0;
        }
        std::size_t again = 0;
        for (const auto& e : service.poll(printed, 1 + seed % 7)) {
          if (times[e.Line]++ == 0)
            first.push_back(e.Line);
          else
            ++again;
        }
        const std::size_t forgotten =
            (atStart > kCapacity ? atStart - kCapacity : 0) + (odd > kCapacity ? odd - kCapacity : 0);
        EXPECT_LE(again, forgotten) << "poll " << n;
        EXPECT_LE(printed.remembered(), 2 * kCapacity) << "poll " << n;
      }
      std::vector<std::string> sent;
      for (const auto& l : service.log) sent.push_back(l.entry.Line);
      ASSERT_EQ(first, sent);
    }
  }
}

// A service that keeps every line in the order it arrived, stamped as its
// writer stamped it: some lines arrive late (stamped up to a few seconds
// before the newest), some have no readable time, many are twins, and a
// poll is sent, in arrival order and cut into pages at random, every line
// stamped from its start on, or now and then nothing at all. The follow
// begins with the page of what was logged so far, newest first, put back
// in logged order. Every line the service sent prints once: none lost,
// none twice, in the order it arrived.
TEST(PrintedLines, EveryLineOnceAgainstAServiceWithLateLinesAndEmptyPolls) {
  constexpr std::int64_t kLate = 5;  // how late a line arrives at most, in seconds
  const struct {
    const char* name;
    double late, unreadable, empty;
  } mixes[] = {
      {"late lines on later pages", 0.3, 0.0, 0.0},
      {"late lines and times that do not read", 0.3, 0.3, 0.0},
      {"polls that answer nothing", 0.0, 0.2, 0.4},
      {"all of it", 0.25, 0.25, 0.25},
  };
  static const char* const kCommon[] = {"GET /health 200", "tick", "    at frame()"};
  for (const auto& m : mixes) {
    for (unsigned seed = 1; seed <= 40; ++seed) {
      SCOPED_TRACE(std::string(m.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> p(0, 1);
      std::vector<ModelLine> log;  // in arrival order
      std::int64_t newest = 0;
      int serial = 0;
      auto grow = [&](int n) {
        for (int i = 0; i < n; ++i) {
          if (p(rng) < 0.3) newest += 1 + static_cast<std::int64_t>(rng() % 2);
          std::int64_t at = newest;
          if (p(rng) < m.late)
            at = std::max<std::int64_t>(0, newest - 1 - static_cast<std::int64_t>(rng() % (kLate - 1)));
          PlatformLogEntry e;
          e.Level = rng() % 3 == 0 ? "warn" : "info";
          e.Line = p(rng) < 0.4 ? kCommon[rng() % 3] : "l" + std::to_string(serial++);
          e.Timestamp = p(rng) < m.unreadable ? "soon" : timeAt(at).Format();
          log.push_back({at, std::move(e)});
        }
      };
      grow(1 + static_cast<int>(rng() % 30));
      log.front().entry.Timestamp = timeAt(0).Format();  // the first page starts at a time
      std::vector<PlatformLogEntry> firstPage;
      for (const auto& l : log) firstPage.push_back(l.entry);
      std::vector<PlatformLogEntry> shown = firstPage;
      core::Time last;
      for (const auto& e : firstPage) {
        if (auto t = core::Time::Parse(e.Timestamp); t && last.Before(*t)) last = *t;
      }
      PrintedLines printed(last, kRememberedLines, std::chrono::seconds(kLate));
      printed.Note(firstPage);
      for (int n = 0; n < 40; ++n) {
        grow(static_cast<int>(rng() % 25));
        const core::Time start = printed.Start();
        printed.BeginPoll();
        if (n < 39 && p(rng) < m.empty) continue;
        const auto pages = pagesFrom(log, start, rng);
        for (auto& e : joined(printed.FreshPoll(pages))) shown.push_back(std::move(e));
      }
      std::vector<PlatformLogEntry> sent;
      for (const auto& l : log) sent.push_back(l.entry);
      ASSERT_EQ(shownOf(shown), shownOf(sent));
    }
  }
}

// A service that keeps its lines in order of time, one without a readable
// time at the time it came, so that a line that reached it late stands
// before the lines without a time that came before it; now and then it
// drops lines of its window, and some polls bring only lines without a
// time. The follow is started again now and then, from a first page of the
// newest lines. Over each run, every line with a text of its own that the
// service sent prints once: none lost, none twice, whatever changed around
// it. Lines as common as a health check come among them. A service that
// keeps its lines in the order they came, those without a time late as well,
// is followed alike.
TEST(PrintedLines, EachLineOfItsOwnPrintsOnceAsTheLinesAroundItChange) {
  constexpr unsigned kModelSeeds = 100;
  constexpr std::int64_t kLate = 8;  // how late a line arrives at most, in seconds
  const struct {
    const char* name;
    double unreadable, late, drop, twin;
    bool cameOrder;  // the service keeps lines in the order they came, late or not
  } mixes[] = {
      {"lines dropped around lines without a time", 0.4, 0.0, 0.15, 0.0, false},
      {"late lines before lines without a time", 0.4, 0.4, 0.0, 0.0, false},
      {"all of it", 0.4, 0.3, 0.1, 0.0, false},
      {"all of it, among twins", 0.3, 0.3, 0.1, 0.3, false},
      {"mostly lines without a time", 0.8, 0.3, 0.1, 0.1, false},
      {"in the order they came, late ones among twins", 0.3, 0.3, 0.0, 0.4, true},
      {"in the order they came, among twins", 0.3, 0.0, 0.0, 0.4, true},
      {"in the order they came, all of it", 0.5, 0.3, 0.05, 0.3, true},
  };
  static const char* const kOdd[] = {"garbage", "", "soon"};
  static const char* const kCommon[] = {"GET /health 200", "tick"};
  struct Line {
    std::int64_t at;  // the time it is kept at: its own, or when it came
    PlatformLogEntry entry;
  };
  for (const auto& m : mixes) {
    for (unsigned seed = 1; seed <= kModelSeeds; ++seed) {
      SCOPED_TRACE(std::string(m.name) + ", seed " + std::to_string(seed));
      std::mt19937 rng(seed);
      std::uniform_real_distribution<double> p(0, 1);
      std::vector<Line> log;  // in the service's order
      std::int64_t newest = 3600;
      int serial = 0;
      auto grow = [&](int n, double unreadable) {
        for (int i = 0; i < n; ++i) {
          if (p(rng) < 0.3) newest += 1 + static_cast<std::int64_t>(rng() % 3);
          Line l{newest, {}};
          const bool timed = p(rng) >= unreadable;
          if ((timed || m.cameOrder) && p(rng) < m.late)
            l.at = newest - 1 - static_cast<std::int64_t>(rng() % (kLate - 1));
          l.entry.Level = "info";
          l.entry.Line = p(rng) < m.twin ? kCommon[rng() % 2] : (timed ? "t" : "u") + std::to_string(serial++);
          l.entry.Timestamp = timed ? timeAt(l.at).Format() : kOdd[rng() % 3];
          const auto at = m.cameOrder ? log.end()
                                      : std::upper_bound(log.begin(), log.end(), l.at,
                                                         [](std::int64_t t, const Line& x) { return t < x.at; });
          log.insert(at, std::move(l));
        }
      };
      std::map<std::string, int> printed;  // of the run: how often each line
      std::set<std::string> sent;          // of the run
      std::size_t runs = 0;
      auto check = [&] {
        for (const auto& line : sent) EXPECT_EQ(printed[line], 1) << line << ", run " << runs;
        for (const auto& [line, n] : printed) EXPECT_TRUE(sent.contains(line)) << line;
        printed.clear();
        sent.clear();
        ++runs;
      };
      auto note = [&](const std::vector<PlatformLogEntry>& lines, bool shown) {
        for (const auto& e : lines) {
          if (e.Line.size() < 2 || !std::isdigit(static_cast<unsigned char>(e.Line[1]))) continue;  // a twin
          if (shown)
            ++printed[e.Line];
          else
            sent.insert(e.Line);
        }
      };
      grow(static_cast<int>(rng() % 4), m.unreadable);
      std::optional<PrintedLines> follow;
      for (int n = 0; n < 60; ++n) {
        if (!follow || p(rng) < 0.05) {
          if (follow) check();
          // The first page: the newest lines, as many as it holds.
          const std::size_t limit = 1 + rng() % 20;
          const bool whole = log.size() <= limit;
          std::vector<PlatformLogEntry> first;
          for (std::size_t i = whole ? 0 : log.size() - limit; i < log.size(); ++i) first.push_back(log[i].entry);
          core::Time last = timeAt(newest - 3600);
          for (const auto& e : first) {
            if (auto t = core::Time::Parse(e.Timestamp); t && last.Before(*t)) last = *t;
          }
          follow.emplace(last, kRememberedLines, std::chrono::seconds(kLate));
          follow->Note(first, whole);
          for (const auto& e : first) {
            if (auto t = core::Time::Parse(e.Timestamp); t && !whole) {
              follow->NotBefore(*t);
              break;
            }
          }
          note(first, false);
          note(first, true);
        }
        // Some polls bring only lines without a time, some nothing new.
        grow(static_cast<int>(rng() % 12), p(rng) < 0.15 ? 1.0 : m.unreadable);
        const core::Time start = follow->Start();
        std::erase_if(log, [&](const Line& l) { return !timeAt(l.at).Before(start) && p(rng) < m.drop; });
        follow->BeginPoll();
        const auto pages = pagesFrom(log, start, rng);
        note(joined(pages), false);
        note(joined(follow->FreshPoll(pages)), true);
      }
      check();
      if (HasFailure()) return;
    }
  }
}

struct At {
  int second;  // -1: a time that does not read
  std::string line;
};
std::vector<PlatformLogEntry> pageOf(const std::vector<At>& lines) {
  std::vector<PlatformLogEntry> out;
  for (const auto& l : lines) out.push_back({l.second < 0 ? "garbage" : timeAt(l.second).Format(), "info", l.line});
  return out;
}

// A line and its twin, the same text at the same time, on the two sides of
// a page boundary within one poll: both print, once, whether their time is
// new to the poll or the one the poll started at.
TEST(PrintedLines, TwinsAcrossAPageBoundaryBothPrint) {
  using Poll = std::vector<std::vector<At>>;  // its pages
  const struct {
    const char* name;
    std::vector<Poll> polls;
    std::vector<std::string> want;  // printed, poll after poll
  } cases[] = {
      {"advancing: the twins' time is new",
       {{{{0, "a"}, {2, "GET /health 200"}}, {{2, "GET /health 200"}, {3, "b"}}}, {{{3, "b"}}, {{3, "c"}}}},
       {"a", "GET /health 200", "GET /health 200", "b", "c"}},
      {"repeating: the twins are at the time the poll started at",
       {{{{2, "GET /health 200"}}},
        {{{2, "GET /health 200"}, {2, "GET /health 200"}}, {{2, "GET /health 200"}}},
        {{{2, "GET /health 200"}}, {{2, "GET /health 200"}, {2, "GET /health 200"}}}},
       {"GET /health 200", "GET /health 200", "GET /health 200"}},
      {"twins without a readable time",
       {{{{1, "a"}, {-1, "odd"}}, {{-1, "odd"}, {2, "b"}}}, {{{-1, "odd"}, {-1, "odd"}, {2, "b"}}, {{-1, "odd"}}}},
       {"a", "odd", "odd", "b", "odd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintedLines printed(timeAt(0), kRememberedLines, std::chrono::seconds(0));
    std::vector<std::string> got;
    for (const auto& poll : c.polls) {
      printed.BeginPoll();
      for (const auto& page : poll) {
        for (const auto& e : printed.Fresh(pageOf(page))) got.push_back(e.Line);
      }
    }
    EXPECT_EQ(got, c.want);
  }
}

// A line without a readable time prints once wherever the service keeps it:
// where it came, with a line that came late before it in the next poll; or
// sorted after every timed line, with pages cut by offset while two lines
// came, so that one is sent again across the boundary (which prints twice:
// it cannot be told from a true twin). What the first page showed, in the
// order it was logged, and whether it was the whole window; each poll's
// pages.
TEST(PrintedLines, AnUntimedLinePrintsOnceWhereverTheServiceKeepsIt) {
  using Poll = std::vector<std::vector<At>>;
  const struct {
    const char* name;
    std::vector<At> first;
    bool whole;
    std::vector<Poll> polls;
    std::vector<std::vector<std::string>> want;  // printed by each poll
  } cases[] = {
      {"kept where it came",
       {{-1, "u"}, {1, "a"}, {2, "b"}},
       false,
       {{{{-1, "x"}, {1, "z"}, {-1, "u"}, {1, "a"}, {2, "b"}}}, {{{-1, "x"}, {-1, "u"}, {3, "c"}}}},
       {{"x", "z"}, {"c"}}},
      {"kept where it came, the poll in pages",
       {{-1, "u"}, {1, "a"}, {2, "b"}},
       false,
       {{{{-1, "x"}, {1, "z"}}, {{-1, "u"}, {1, "a"}}, {{2, "b"}}}, {{{-1, "x"}}, {{-1, "u"}, {3, "c"}}}},
       {{"x", "z"}, {"c"}}},
      {"kept where it came, and a twin of it after the lines printed",
       {{-1, "u"}, {1, "a"}, {2, "b"}},
       false,
       {{{{-1, "x"}, {1, "z"}, {-1, "u"}, {1, "a"}, {2, "b"}, {-1, "u"}}}},
       {{"x", "z", "u"}}},
      // The service keeps it where it came, and the lines around it change.
      {"kept where it came, the lines before it dropped",
       {{10, "a"}, {20, "b"}, {-1, "u"}},
       false,
       {{{{-1, "u"}, {30, "n"}}}},
       {{"n"}}},
      {"kept where it came, the line before it dropped a poll later",
       {{0, "a"}},
       true,
       {{{{-1, "v"}, {1, "c"}, {-1, "u"}}}, {{{-1, "u"}, {3, "d"}}}},
       {{"v", "c", "u"}, {"d"}}},
      {"kept where it came, a late line before it",
       {{0, "a"}},
       true,
       {{{{1, "x"}, {-1, "u"}, {15, "n"}}}, {{{12, "late"}, {-1, "u"}, {15, "n"}}}},
       {{"x", "u", "n"}, {"late"}}},
      {"kept where it came, a twin of it after the lines printed",
       {{0, "a"}},
       true,
       {{{{1, "x"}, {-1, "u"}, {15, "n"}}}, {{{12, "late"}, {-1, "u"}, {15, "n"}, {-1, "u"}}}},
       {{"x", "u", "n"}, {"late", "u"}}},
      // The timed line before it leaves the window: the one that followed it
      // still does, and a timed line printed before that stands before it
      // does not follow it.
      {"kept where it came, the line before it dropped, the line after it kept",
       {{20, "z"}},
       true,
       {{{{21, "a"}, {22, "c"}, {-1, "x"}}},
        {{{21, "a"}, {22, "c"}, {-1, "x"}, {25, "f"}}},
        {{{21, "a"}, {-1, "x"}, {25, "f"}}}},
       {{"a", "c", "x"}, {"f"}, {}}},
      {"kept where it came, the line before it dropped, then the line after it",
       {{20, "z"}},
       true,
       {{{{21, "a"}, {22, "c"}, {-1, "x"}}},
        {{{21, "a"}, {22, "c"}, {-1, "x"}, {25, "f"}}},
        {{{21, "a"}, {-1, "x"}, {25, "f"}}},
        {{{21, "a"}, {-1, "x"}, {26, "g"}}}},
       {{"a", "c", "x"}, {"f"}, {}, {"g"}}},
      {"kept where it came, the first page's line before it dropped, the line after it kept",
       {{21, "a"}, {22, "c"}, {-1, "x"}},
       true,
       {{{{21, "a"}, {22, "c"}, {-1, "x"}, {25, "f"}}}, {{{21, "a"}, {-1, "x"}, {25, "f"}}}},
       {{"f"}, {}}},
      // Kept where it came, it is the one printed before while it is the
      // only line with its text in the poll, whatever stands around it: the
      // lines on both sides of it but one dropped, or a line that came late
      // before one printed with no timed line before it.
      {"kept where it came, the lines around it dropped but the one before",
       {},
       true,
       {{{{-1, "u2"}, {7, "t7"}, {10, "t8"}, {-1, "u9"}}}, {{{7, "t7"}, {-1, "u9"}}}},
       {{"u2", "t7", "t8", "u9"}, {}}},
      {"kept where it came, a late line before one printed alone",
       {},
       true,
       {{{{-1, "u12"}}}, {{{15, "t15"}, {-1, "u12"}, {22, "t17"}}}},
       {{"u12"}, {"t15", "t17"}}},
      {"kept where it came, a second one in the poll",
       {},
       true,
       {{{{1, "t1"}, {-1, "u"}}}, {{{1, "t1"}, {-1, "u"}, {2, "t2"}, {-1, "u"}}}},
       {{"t1", "u"}, {"t2", "u"}}},
      {"sorted last, offset pages",
       {{1, "a"}, {2, "b"}, {-1, "v"}, {-1, "u"}},
       true,
       {{{{1, "a"}, {2, "b"}, {-1, "u"}, {-1, "v"}}},
        {{{1, "a"}, {2, "b"}, {-1, "u"}}, {{4, "d"}, {-1, "u"}, {-1, "v"}}},
        {{{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {-1, "u"}, {-1, "v"}}}},
       {{}, {"d", "u"}, {"c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = pageOf(c.first);
    core::Time last;
    for (const auto& e : first) {
      if (auto t = core::Time::Parse(e.Timestamp); t && last.Before(*t)) last = *t;
    }
    PrintedLines printed(last);
    printed.Note(first, c.whole);
    // As the command does: no older line than the first page's oldest.
    for (const auto& e : first) {
      if (auto t = core::Time::Parse(e.Timestamp); t && !c.whole) {
        printed.NotBefore(*t);
        break;
      }
    }
    std::vector<std::vector<std::string>> got;
    for (const auto& poll : c.polls) {
      printed.BeginPoll();
      std::vector<std::vector<PlatformLogEntry>> pages;
      for (const auto& page : poll) pages.push_back(pageOf(page));
      got.push_back(linesOf(joined(printed.FreshPoll(pages))));
    }
    EXPECT_EQ(got, c.want);
  }
}

// Behind a service that sorts lines without a time last, such a line that a
// poll no longer brings has left the window: one like it that comes later
// is new and prints, while one still sent never prints again.
TEST(PrintedLines, AnUntimedLineThatLeftTheWindowIsForgotten) {
  PrintedLines printed(timeAt(0), kRememberedLines, std::chrono::seconds(0));
  const std::vector<std::vector<At>> polls = {
      {{1, "a"}, {-1, "odd"}}, {{1, "a"}, {5, "b"}, {-1, "odd"}}, {{5, "b"}, {6, "c"}},
      {{6, "c"}, {-1, "odd"}}, {{6, "c"}, {7, "d"}, {-1, "odd"}},
  };
  std::vector<std::string> got;
  for (const auto& poll : polls) {
    printed.BeginPoll();
    for (const auto& e : printed.Fresh(pageOf(poll))) got.push_back(e.Line);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"a", "odd", "b", "c", "odd", "d"}));
}

// More lines than remembered, re-sent poll after poll: only the forgotten
// ones print again, each poll, and the rest never.
TEST(PrintedLines, AWindowPastItsBoundPrintsOnlyTheForgottenAgain) {
  constexpr std::size_t kCapacity = 100;
  const struct {
    const char* name;
    int second;                  // of every line; -1: times that do not read
    bool advancing;              // each poll brings as many new lines a second later
    std::size_t lines, printed;  // per poll; printed over three polls
  } cases[] = {
      {"repeating times, within the bound", 5, false, 100, 100},
      {"repeating times", 5, false, 150, 150 + 50 + 50},
      {"advancing times", 5, true, 150, 150 + (50 + 150) + (50 + 150)},
      {"times that do not read", -1, false, 150, 150 + 50 + 50},
      {"times that do not read, within the bound", -1, false, 100, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PrintedLines printed(timeAt(0), kCapacity, std::chrono::seconds(0));
    std::size_t count = 0;
    std::vector<At> before;
    for (int n = 0; n < 3; ++n) {
      std::vector<At> lines = c.advancing ? before : std::vector<At>{};
      if (n == 0 || c.advancing) {
        for (std::size_t i = 0; i < c.lines; ++i) {
          lines.push_back({c.second < 0 ? -1 : c.second + n, "l" + std::to_string(n) + "." + std::to_string(i)});
        }
      }
      if (!c.advancing && n > 0) lines = before;
      printed.BeginPoll();
      for (std::size_t at = 0; at < lines.size(); at += 7) {
        std::vector<At> page(lines.begin() + at, lines.begin() + std::min(lines.size(), at + 7));
        count += printed.Fresh(pageOf(page)).size();
      }
      before = c.advancing ? std::vector<At>(lines.end() - c.lines, lines.end()) : lines;
      EXPECT_LE(printed.remembered(), kCapacity);
    }
    EXPECT_EQ(count, c.printed);
  }
}

}  // namespace
}  // namespace commands::logs
