// Choosing the runner a command line names.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "internal/corvane/resolve.h"

namespace corvane {
namespace {

Runner R(std::string name, std::string owner) {
  Runner r;
  r.Name = std::move(name);
  r.UserID = std::move(owner);
  return r;
}

core::Result<Runner> Choose(const std::vector<Runner>& fleet, const std::string& text, bool ownerNeeded = false,
                            const std::string& me = "u5") {
  return ChooseRunner(fleet, text, ownerNeeded, [&]() -> core::Result<std::string> { return me; });
}

TEST(ChooseRunner, ANameOrAnOwnersNamePicksOneRunner) {
  const std::vector<Runner> fleet = {R("shared", "u1"),   R("shared", "u9"), R("gpu", "u3"),
                                     R("team/gpu", "u9"), R("gpu", "team"),  R("box", "")};
  const struct {
    std::string text;
    std::string name, owner;  // the runner chosen; name "" when it fails
    std::string error;
  } cases[] = {
      {"gpu", "", "", "ambiguous"},
      {"u3/gpu", "gpu", "u3", ""},
      {"u1/shared", "shared", "u1", ""},
      {"u9/shared", "shared", "u9", ""},
      // An owner's runner of the name after the first "/" comes first; a
      // name holding "/" is still a name when none answers.
      {"team/gpu", "gpu", "team", ""},
      {"u9/team/gpu", "team/gpu", "u9", ""},
      {"-/box", "box", "", ""},
      {"box", "box", "", ""},
      {"u2/shared", "", "", "runner \"u2/shared\" not found - candidates: shared (owner u1), shared (owner u9)"},
      {"shared", "", "",
       "runner name \"shared\" is ambiguous, candidates: shared (owner u1), shared (owner u9) - choose one with "
       "--runner OWNER/NAME, for example --runner u1/shared"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = Choose(fleet, c.text);
    if (c.name.empty()) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().Text().find(c.error), std::string::npos) << got.error().Text();
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Name, c.name);
    EXPECT_EQ(got->UserID, c.owner);
  }
  // The caller's own is meant among several of its name.
  auto mine = Choose(fleet, "shared", false, "u9");
  ASSERT_TRUE(mine) << mine.error().Text();
  EXPECT_EQ(mine->UserID, "u9");
  // A command that needs an owner counts no runner without one.
  auto ownerless = Choose(fleet, "-/box", true);
  ASSERT_FALSE(ownerless);
  EXPECT_TRUE(ownerless.error().Text().starts_with("runner \"-/box\" not found")) << ownerless.error().Text();
  auto none = Choose({}, "gpu");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "runner \"gpu\" not found - no runners are registered (see 'corvane runner list')");
}

// Over generated fleets whose names hold "/" and repeat across owners
// (ids among them): every runner is reached by its OWNER/NAME, and what is
// chosen is always one the text names, by its name or by owner and name.
TEST(ChooseRunner, EveryRunnerOfAGeneratedFleetCanBeChosen) {
  std::mt19937 rng(20261219);
  const std::vector<std::string> owners = {"u1", "u2", "team", "", "a"};
  const std::vector<std::string> parts = {"gpu", "u1", "team", "a", "x/y", ""};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  int fleets = 0, reached = 0, texts = 0;
  for (; fleets < 2000; ++fleets) {
    std::vector<Runner> fleet;
    const int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) {
      std::string name = pick(parts);
      if (rng() % 2) name += "/" + pick(parts);
      fleet.push_back(R(name, pick(owners)));
    }
    for (bool ownerNeeded : {false, true}) {
      std::set<std::pair<std::string, std::string>> kinds;
      for (const auto& r : fleet) {
        if (ownerNeeded && r.UserID.empty()) continue;
        kinds.emplace(r.UserID, r.Name);
        const std::string text = (r.UserID.empty() ? "-" : r.UserID) + "/" + r.Name;
        auto got = Choose(fleet, text, ownerNeeded);
        ASSERT_TRUE(got) << text << ": " << got.error().Text();
        EXPECT_EQ(got->Name, r.Name) << text;
        EXPECT_EQ(got->UserID, r.UserID) << text;
        ++reached;
      }
      for (int t = 0; t < 4; ++t) {
        std::string text = pick(parts);
        if (rng() % 2) text = pick(owners) + "/" + text;
        auto got = Choose(fleet, text, ownerNeeded);
        ++texts;
        if (!got) continue;
        EXPECT_FALSE(ownerNeeded && got->UserID.empty()) << text;
        const auto slash = text.find('/');
        const bool byName = got->Name == text;
        const bool byOwner = slash != std::string::npos && got->Name == text.substr(slash + 1) &&
                             (got->UserID.empty() ? "-" : got->UserID) == text.substr(0, slash);
        EXPECT_TRUE(byName || byOwner) << text << " chose " << got->UserID << "/" << got->Name;
        EXPECT_TRUE(kinds.contains({got->UserID, got->Name})) << text;
      }
    }
  }
  EXPECT_GT(reached, 5000);
  EXPECT_GT(texts, 10000);
}

// The rule before OWNER/NAME: the runner of that whole name, or the
// caller's own among several; nullptr when none or several could be meant.
const Runner* ChooseByNameAlone(const std::vector<Runner>& fleet, const std::string& text, bool ownerNeeded,
                                const std::string& me) {
  std::vector<const Runner*> named;
  for (const auto& r : fleet) {
    if (r.Name == text && (!ownerNeeded || !r.UserID.empty())) named.push_back(&r);
  }
  if (named.size() == 1) return named.front();
  const Runner* mine = nullptr;
  std::size_t n = 0;
  for (const auto* r : named) {
    if (r->UserID == me) {
      mine = r;
      ++n;
    }
  }
  return n == 1 ? mine : nullptr;
}

// Over generated fleets and texts, the rule chooses what the rule by name
// alone chose, except where the text is OWNER/NAME of a runner: then that
// runner.
TEST(ChooseRunner, DiffersFromTheNameAloneOnlyWhereAnOwnerIsNamed) {
  std::mt19937 rng(1219);
  const std::vector<std::string> owners = {"u1", "u5", "team", "", "-"};
  const std::vector<std::string> parts = {"gpu", "u1", "team", "x/y", "-", ""};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  int inputs = 0, same = 0, byOwner = 0;
  for (int f = 0; f < 20000; ++f) {
    std::vector<Runner> fleet;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      std::string name = pick(parts);
      if (rng() % 2) name += "/" + pick(parts);
      std::string owner = pick(owners);
      if (owner == "-") owner.clear();  // "-" is how a text names no owner
      fleet.push_back(R(name, owner));
    }
    std::string text = rng() % 3 ? fleet[rng() % fleet.size()].Name : pick(parts);
    if (rng() % 2) text = pick(owners) + "/" + text;
    const bool ownerNeeded = rng() % 2;
    const Runner* before = ChooseByNameAlone(fleet, text, ownerNeeded, "u5");
    auto now = Choose(fleet, text, ownerNeeded, "u5");
    ++inputs;
    const bool agree = before ? now && now->Name == before->Name && now->UserID == before->UserID : !now;
    if (agree) {
      ++same;
      continue;
    }
    // The one difference asked for: an owner's runner of the name after the
    // first "/".
    const auto slash = text.find('/');
    ASSERT_TRUE(now) << text;
    ASSERT_NE(slash, std::string::npos) << text;
    EXPECT_EQ(now->Name, text.substr(slash + 1)) << text;
    EXPECT_EQ(now->UserID.empty() ? "-" : now->UserID, text.substr(0, slash)) << text;
    ++byOwner;
  }
  std::printf("runner choice over %d generated inputs: %d as before, %d chosen by OWNER/NAME\n", inputs, same, byOwner);
  EXPECT_GT(byOwner, 1000);
  EXPECT_GT(same, 1000);
}

}  // namespace
}  // namespace corvane
