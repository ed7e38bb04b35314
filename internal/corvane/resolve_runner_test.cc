// Choosing the runner a command line names.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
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

core::Result<Runner> Choose(const std::vector<Runner>& fleet, const std::string& text,
                            RunnerUse use = RunnerUse::kNameAndOwner, const std::string& me = "u5") {
  return ChooseRunner(fleet, text, use, [&]() -> core::Result<std::string> { return me; });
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
  auto mine = Choose(fleet, "shared", RunnerUse::kNameAndOwner, "u9");
  ASSERT_TRUE(mine) << mine.error().Text();
  EXPECT_EQ(mine->UserID, "u9");
  auto none = Choose({}, "gpu");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "runner \"gpu\" not found - no runners are registered (see 'corvane runner list')");
}

// What a request can carry decides the runners a command can use: a runner
// without an owner goes by its name wherever the name is sent; a request
// of the owner alone says it cannot use one; a request of the name alone
// takes OWNER/NAME only where that name alone means the same runner.
TEST(ChooseRunner, EachRequestTakesTheRunnersItCanSend) {
  const std::vector<Runner> fleet = {R("r1", "u9"),   R("r2", ""),     R("shared", "u7"), R("shared", "u9"),
                                     R("solo", "u7"), R("both", "u9"), R("both", "")};
  using enum RunnerUse;
  const std::string noOwner =
      " has no owner, and this command sends a runner's owner alone: it can use only a runner with an owner (see "
      "'corvane runner list')";
  const struct {
    std::string text;
    RunnerUse use;
    std::string me;
    std::string owner;  // of the runner chosen (its name is the text's); "?" when it fails
    std::string error;
  } cases[] = {
      {"r2", kNameAndOwner, "u5", "", ""},
      {"-/r2", kNameAndOwner, "u5", "", ""},
      {"r2", kNameOnly, "u5", "", ""},
      {"-/r2", kNameOnly, "u5", "", ""},
      {"r2", kOwnerOnly, "u5", "?", "runner \"r2\"" + noOwner},
      {"-/r2", kOwnerOnly, "u5", "?", "runner \"-/r2\"" + noOwner},
      {"-/both", kOwnerOnly, "u5", "?", "runner \"-/both\"" + noOwner},
      {"both", kOwnerOnly, "u5", "u9", ""},
      {"x", kNameAndOwner, "u5", "?",
       "runner \"x\" not found - candidates: r1 (owner u9), r2 (owner -), shared (owner u7), shared (owner u9), "
       "solo (owner u7), both (owner u9), both (owner -); give --runner NAME, or OWNER/NAME where names repeat "
       "(OWNER as 'corvane runner list' shows it, - for none)"},
      {"x", kOwnerOnly, "u5", "?",
       "runner \"x\" not found - candidates: r1 (owner u9), shared (owner u7), shared (owner u9), solo (owner u7), "
       "both (owner u9); give --runner"},
      {"both", kNameAndOwner, "u5", "?",
       "runner name \"both\" is ambiguous, candidates: both (owner u9), both (owner -) - choose one with --runner "
       "OWNER/NAME, for example --runner u9/both"},
      {"u7/shared", kNameAndOwner, "u5", "u7", ""},
      {"u7/shared", kNameOnly, "u5", "?",
       "runner \"u7/shared\" cannot be chosen here: only a runner's name is sent, and \"shared\" alone could mean "
       "any of shared (owner u7), shared (owner u9)"},
      {"u7/shared", kNameOnly, "u7", "u7", ""},
      {"u9/shared", kNameOnly, "u7", "?",
       "runner \"u9/shared\" cannot be chosen here: only a runner's name is sent, and \"shared\" alone means "
       "shared (owner u7)"},
      {"u7/solo", kNameOnly, "u5", "u7", ""},
      {"-/both", kNameOnly, "u9", "?",
       "runner \"-/both\" cannot be chosen here: only a runner's name is sent, and \"both\" alone means both "
       "(owner u9)"},
      {"u9/both", kNameOnly, "u9", "u9", ""},
      // Where the name alone is sent, no form of --runner tells two of one
      // name apart, and none is offered.
      {"both", kNameOnly, "u5", "?",
       "runner name \"both\" is ambiguous, candidates: both (owner u9), both (owner -) - only a runner's name is "
       "sent here, so no --runner can tell them apart"},
      {"shared", kNameOnly, "u5", "?",
       "runner name \"shared\" is ambiguous, candidates: shared (owner u7), shared (owner u9) - only a runner's "
       "name is sent here, so no --runner can tell them apart"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " as " + std::to_string(static_cast<int>(c.use)) + " for " + c.me);
    auto got = Choose(fleet, c.text, c.use, c.me);
    if (c.owner == "?") {
      ASSERT_FALSE(got) << got->UserID;
      EXPECT_TRUE(got.error().Text().starts_with(c.error)) << got.error().Text();
      continue;
    }
    ASSERT_TRUE(got) << got.error().Text();
    EXPECT_EQ(got->Name, c.text.substr(c.text.find('/') + 1));
    EXPECT_EQ(got->UserID, c.owner);
  }
  // Not found where the name alone is sent: the hint names the name alone,
  // since OWNER/NAME of a repeated name would be refused.
  auto missing = Choose(fleet, "x", kNameOnly);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(),
            "runner \"x\" not found - candidates: r1 (owner u9), r2 (owner -), shared (owner u7), shared (owner u9), "
            "solo (owner u7), both (owner u9), both (owner -); give --runner NAME");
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
    for (RunnerUse use : {RunnerUse::kNameAndOwner, RunnerUse::kOwnerOnly, RunnerUse::kNameOnly}) {
      const bool ownerNeeded = use == RunnerUse::kOwnerOnly;
      std::set<std::pair<std::string, std::string>> kinds;
      for (const auto& r : fleet) {
        if (ownerNeeded && r.UserID.empty()) continue;
        kinds.emplace(r.UserID, r.Name);
        const std::string text = (r.UserID.empty() ? "-" : r.UserID) + "/" + r.Name;
        auto got = Choose(fleet, text, use);
        if (use == RunnerUse::kNameOnly && !got) {
          // Refused only where the name alone would mean another runner.
          EXPECT_NE(got.error().Text().find("cannot be chosen here"), std::string::npos) << got.error().Text();
          const Runner* byName = ChooseByNameAlone(fleet, r.Name, false, "u5");
          EXPECT_FALSE(byName && byName->UserID == r.UserID) << text;
          continue;
        }
        ASSERT_TRUE(got) << text << ": " << got.error().Text();
        EXPECT_EQ(got->Name, r.Name) << text;
        EXPECT_EQ(got->UserID, r.UserID) << text;
        ++reached;
      }
      for (int t = 0; t < 4; ++t) {
        std::string text = pick(parts);
        if (rng() % 2) text = pick(owners) + "/" + text;
        auto got = Choose(fleet, text, use);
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
  EXPECT_GT(reached, 8000);
  EXPECT_GT(texts, 20000);
}

// Over generated fleets and texts, every way to choose that a failure
// names is taken by the same request: the example --runner of an ambiguous
// name chooses one of the candidates, and where the name alone is sent and
// the failure says no --runner can tell them apart, no candidate's
// OWNER/NAME is taken either.
TEST(ChooseRunner, AHintNamesOnlyAFormTheRequestTakes) {
  std::mt19937 rng(20261225);
  const std::vector<std::string> owners = {"u1", "u5", "u9", "", "-"};
  const std::vector<std::string> parts = {"shared", "gpu", "u1", "x/y", "-"};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  int examples = 0, none = 0, notFound = 0;
  for (int f = 0; f < 5000; ++f) {
    std::vector<Runner> fleet;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      std::string owner = pick(owners);
      if (owner == "-") owner.clear();
      fleet.push_back(R(rng() % 2 ? "shared" : pick(parts), owner));
    }
    std::string text = rng() % 3 ? fleet[rng() % fleet.size()].Name : pick(parts);
    if (rng() % 4 == 0) text = pick(owners) + "/" + text;
    const std::string me = pick(owners);
    for (RunnerUse use : {RunnerUse::kNameAndOwner, RunnerUse::kOwnerOnly, RunnerUse::kNameOnly}) {
      SCOPED_TRACE(text + " as " + std::to_string(static_cast<int>(use)) + " for " + me);
      auto got = Choose(fleet, text, use, me);
      if (got) continue;
      const std::string said = got.error().Text();
      if (const auto at = said.find("for example --runner "); at != std::string::npos) {
        const std::string hinted = said.substr(at + 21);
        auto again = Choose(fleet, hinted, use, me);
        EXPECT_TRUE(again) << said << "\n" << (again ? "" : again.error().Text());
        ++examples;
      } else if (said.find("no --runner can tell them apart") != std::string::npos) {
        EXPECT_EQ(use, RunnerUse::kNameOnly) << said;
        for (const auto& r : fleet) {
          if (r.Name != text) continue;
          const std::string qualified = (r.UserID.empty() ? "-" : r.UserID) + "/" + r.Name;
          EXPECT_FALSE(Choose(fleet, qualified, use, me)) << qualified;
        }
        ++none;
      } else if (said.find(" not found - candidates: ") != std::string::npos) {
        EXPECT_EQ(use == RunnerUse::kNameOnly, said.ends_with("; give --runner NAME")) << said;
        ++notFound;
      }
    }
  }
  EXPECT_GT(examples, 500);
  EXPECT_GT(none, 500);
  EXPECT_GT(notFound, 500);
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
    auto now = Choose(fleet, text, ownerNeeded ? RunnerUse::kOwnerOnly : RunnerUse::kNameAndOwner, "u5");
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

// The choice as the program made it before a request's use decided it: a
// command that sent an owner counted no runner without one, and one that
// sent a name alone took OWNER/NAME and sent the name. Its outcome only:
// the runner chosen, or none.
std::optional<Runner> PreviousChoice(const std::vector<Runner>& fleet, const std::string& text, bool ownerNeeded,
                                     const std::string& me) {
  std::vector<const Runner*> counted;
  for (const auto& r : fleet) {
    if (!ownerNeeded || !r.UserID.empty()) counted.push_back(&r);
  }
  if (auto slash = text.find('/'); slash != std::string::npos && slash > 0) {
    const std::string owner = text.substr(0, slash), name = text.substr(slash + 1);
    for (const auto* r : counted) {
      if (r->Name == name && (owner == "-" ? r->UserID.empty() : r->UserID == owner)) return *r;
    }
  }
  std::vector<const Runner*> named;
  for (const auto* r : counted) {
    if (r->Name == text) named.push_back(r);
  }
  if (named.size() == 1) return *named.front();
  const Runner* mine = nullptr;
  std::size_t n = 0;
  for (const auto* r : named) {
    if (r->UserID == me) {
      mine = r;
      ++n;
    }
  }
  if (n == 1) return *mine;
  return std::nullopt;
}

bool Same(const std::optional<Runner>& a, const core::Result<Runner>& b) {
  return a ? b && a->Name == b->Name && a->UserID == b->UserID : !b;
}

// Over generated fleets and texts, each command's choice against the one it
// made before. The differences are the ones asked for: where the name goes,
// a runner without an owner counts; where the name alone goes, OWNER/NAME
// is refused when that name alone means another runner (or several); where
// the owner alone goes, a runner without one is said to have none.
TEST(ChooseRunner, DiffersFromThePreviousChoiceOnlyAsEachRequestAsks) {
  std::mt19937 rng(122426);
  const std::vector<std::string> owners = {"u1", "u5", "team", "", "-"};
  const std::vector<std::string> parts = {"gpu", "u1", "team", "x/y", "-", ""};
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  // Each command: what it counted before, what its request carries.
  const struct {
    const char* command;
    bool ownerNeeded;
    RunnerUse use;
  } commands[] = {
      {"validation run, target validate", true, RunnerUse::kNameAndOwner},
      {"project runner set", true, RunnerUse::kNameOnly},
      {"discovery create", false, RunnerUse::kNameOnly},
      {"optimisation create", false, RunnerUse::kNameAndOwner},
      {"target generate (GA)", true, RunnerUse::kOwnerOnly},
  };
  int inputs = 0, same = 0, ownerless = 0, refused = 0, saidNoOwner = 0;
  for (int f = 0; f < 20000; ++f) {
    std::vector<Runner> fleet;
    const int n = 1 + static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i) {
      std::string name = pick(parts);
      if (rng() % 2) name += "/" + pick(parts);
      std::string owner = pick(owners);
      if (owner == "-") owner.clear();
      fleet.push_back(R(name, owner));
    }
    std::string text = rng() % 3 ? fleet[rng() % fleet.size()].Name : pick(parts);
    if (rng() % 2) text = pick(owners) + "/" + text;
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(c.command) + ": " + text);
      const auto before = PreviousChoice(fleet, text, c.ownerNeeded, "u5");
      auto now = Choose(fleet, text, c.use, "u5");
      ++inputs;
      if (Same(before, now)) {
        ++same;
        continue;
      }
      // Every runner counts where the name is sent: the choice is the one
      // made before among every runner, unless refused below.
      const auto amongAll = PreviousChoice(fleet, text, false, "u5");
      if (c.use == RunnerUse::kNameOnly && !now &&
          now.error().Text().find("cannot be chosen here") != std::string::npos) {
        ASSERT_TRUE(amongAll);
        EXPECT_NE(amongAll->Name, text);
        const Runner* byName = ChooseByNameAlone(fleet, amongAll->Name, false, "u5");
        EXPECT_FALSE(byName && byName->UserID == amongAll->UserID);
        ++refused;
        continue;
      }
      ASSERT_NE(c.use, RunnerUse::kOwnerOnly) << "only the message may differ";
      ASSERT_TRUE(c.ownerNeeded) << "a command that counted every runner chooses as before";
      EXPECT_TRUE(Same(amongAll, now)) << (now ? now->UserID + "/" + now->Name : now.error().Text());
      ++ownerless;
    }
    // Where the owner alone goes, a text that names a runner without one
    // says so instead of "not found".
    auto ga = Choose(fleet, text, RunnerUse::kOwnerOnly, "u5");
    if (!ga && ga.error().Text().find("has no owner") != std::string::npos) {
      const auto amongAll = PreviousChoice(fleet, text, false, "u5");
      ASSERT_TRUE(amongAll) << text;
      EXPECT_TRUE(amongAll->UserID.empty()) << text;
      EXPECT_FALSE(PreviousChoice(fleet, text, true, "u5")) << text;
      ++saidNoOwner;
    }
  }
  std::printf(
      "runner choice over %d generated command inputs: %d as before, %d with runners without an owner counted, %d "
      "OWNER/NAME refused where the name alone is sent, %d said to have no owner\n",
      inputs, same, ownerless, refused, saidNoOwner);
  EXPECT_GT(ownerless, 500);
  EXPECT_GT(refused, 200);
  EXPECT_GT(saidNoOwner, 500);
  EXPECT_GT(same, 50000);
}

}  // namespace
}  // namespace corvane
