// Scoring and comparison of target versions against a fake deployment: which
// versions each scope sends, the refusals, and how existing scores are shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/testkit.h"

namespace target_score_test {

using nlohmann::json;
using testkit::Reply;

// A plain C string, so gluing it to a literal with + does not compile; the expected texts further
// down wrap it in std::string first. The same id goes to -p, into the search path and into the
// projectId of request bodies.
constexpr const char* kProject = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
// The paths below are built from this one during static initialization, which runs in order of
// definition within a file, so it has to stay above them.
const std::string kT = "/movrindel-tamsel";
const std::string kSearch = kT + "/api/code/projects/" + kProject + "/constructs/search";
const std::string kPrompts = kT + "/api/code/ai/globalprompts";
const std::string kRun = kT + "/api/code/versions/scores";
const std::string kList = kT + "/api/code/versions/scores/list";

json spec(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"content", ""}, {"concreteId", "x"}, {"enabled", true}};
}

// The original's id and the list of versions are separate arguments, so a test can build a target
// whose original is also listed, one whose original is not listed, or one with neither. A single
// version has to be passed through json::array, because braces around one json value may be taken
// as a copy of it instead of a list.
json target(const std::string& id, const std::string& orig, json specs) {
  return {{"id", id},        {"originalSpecId", orig}, {"file", "src/" + id + ".go"}, {"lineno", 1}, {"endLineno", 9},
          {"enabled", true}, {"language", "go"},       {"customSpecs", specs}};
}

// The id doubles as the name, and the tests expect the id back in promptIds.
json scorePrompt(const std::string& id) {
  return {{"id", id}, {"name", id}, {"body", "b"}, {"task", "scoring"}, {"createdAt", "2026-01-01T00:00:00Z"}};
}

// The score is a json value and not a double so that a test can pass null for a task without a
// score, which ShowOnly expects to be left out of the text.
json task(const std::string& name, json score) {
  return {{"task", name}, {"aggregatedScore", score}, {"models", json::array()}};
}

// The three targets differ in what they offer: c1 has an original and two named or unnamed
// versions, c2 has an original outside its list plus v3, and c3 has nothing to score. The expected
// counts in the tests below follow from this set, so changing a target here changes the totals
// there.
class TargetScore : public testfixture::DeploymentTest {
 protected:
  // A fatal assertion in the base SetUp returns from that function alone, so the check stops this
  // one from registering replies on a deployment that did not come up.
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    // c1 lists its original among its versions; c3 has neither.
    fake_.On("POST", kSearch,
             Reply::Json(200, testkit::Page({target("c1", "c1-orig",
                                                    {spec("c1-orig", "original"), spec("v1", "fast"), spec("v2", "")}),
                                             target("c2", "c2-orig", json::array({spec("v3", "lean")})),
                                             target("c3", "", json::array())})));
    fake_.On("GET", kPrompts, Reply::Json(200, testkit::Page({scorePrompt("s1"), scorePrompt("s2")})));
    // The reply carries a chatId and fractional seconds on purpose: RunOutput expects both to be
    // gone from the JSON output.
    fake_.On("POST", kRun,
             Reply::Json(200, {{"message", "Scoring queued"},
                               {"docs",
                                {{{"id", "sr1"},
                                  {"projectId", kProject},
                                  {"chatId", "ch"},
                                  {"processId", "p1"},
                                  {"status", "created"},
                                  {"createdAt", "2026-02-03T04:05:06.789+01:00"}}}}}));
  }

  // Looks at the latest POST to the path. With no request it gives null, so a comparison with an
  // expected object fails with a readable message instead of reading the back of an empty list.
  json lastBody(const std::string& path) {
    auto reqs = fake_.RequestsTo("POST", path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }
};

// For c1, score sends c1-orig, v1 and v2, which makes three and not four. Without targets, score
// takes the originals alone (c1-orig, c2-orig), while compare takes the listed versions, so
// c1-orig is sent because c1 lists it and c2-orig is not. In both, c3 adds nothing, hence two
// targets. An explicit --original wins over --version v9, and the unknown target "nope" is passed
// over because c2 still matches.
TEST_F(TargetScore, EachScopeSendsItsVersionsOnce) {
  struct Case {
    // The first word is the subcommand and the rest are its own flags; the loop puts the shared
    // flags between them.
    std::vector<std::string> args;
    // Compared as a JSON array, so the order of the ids counts as well as their number.
    json specIds;
    std::vector<std::string> progress;
    // These two trailing members have defaults, so a case spells them out only when it passes
    // --prompt or --method. The prompt "own" is expected in the request although the served list
    // holds just s1 and s2.
    json promptIds = {"s1", "s2"};
    std::string method = "zero_shot";
  } cases[] = {
      // The original is scored once although the target lists it among its versions.
      {{"score", "--target", "c1"}, {"c1-orig", "v1", "v2"}, {"Targets: 1\nVersions: 3\n"}},
      {{"score", "--target", "c1", "--original", "--version", "v9"}, {"c1-orig"}, {"Versions: 1\n"}},
      // Two targets naming the same version send it once.
      {{"score", "--target", "c1,c2", "--version", "v1", "--version", "v1"}, {"v1"}, {"Targets: 2\nVersions: 1\n"}},
      {{"score", "--target", "nope", "--target", "c2", "--prompt", "own", "--method", "AGENT"},
       {"c2-orig", "v3"},
       {"Method: agent\n"},
       {"own"},
       "agent"},
      {{"score"},
       {"c1-orig", "c2-orig"},
       {"No targets specified, scoring all targets' original code...\n", "Targets: 2\nVersions: 2\n"}},
      {{"compare", "--target", "c1"}, {"c1-orig", "v1", "v2"}, {"Running comparison scoring...\n"}},
      {{"compare", "--target", "c2,c1", "--version", "v2,v2"}, {"v2"}, {"Targets: 2\nVersions: 1\n"}},
      {{"compare", "--method", "ZeroShot"},
       {"c1-orig", "v1", "v2", "v3"},
       {"No targets specified, comparing all targets' versions...\n", "Targets: 2\nVersions: 4\n"}},
  };
  for (const auto& c : cases) {
    // Without this, the first prompt request read below would be the one from the first case, and
    // a run that sent nothing would be judged by the previous case's body.
    fake_.ClearRequests();
    // Naming the models keeps the preset lookup out of this test; the comma-separated value must
    // arrive as two entries.
    std::vector<std::string> args = {"target", c.args[0], "-p", kProject, "--model", "m1,m2"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // The whole body is compared, so an extra field fails too. The method is expected in the
    // service's spelling: AGENT becomes agent, and both ZeroShot and no flag give zero_shot.
    EXPECT_EQ(lastBody(kRun), json({{"specIds", c.specIds},
                                    {"projectId", kProject},
                                    {"promptIds", c.promptIds},
                                    {"models", {"m1", "m2"}},
                                    {"method", c.method}}))
        << testkit::Describe(r);
    // The raw query is compared as text, so the order of the parameters matters. The prompts are
    // looked up even in the case that names its own prompt; at() throws, and so fails the test, if
    // they were not.
    EXPECT_EQ(fake_.RequestsTo("GET", kPrompts).at(0).raw_query, "page=1&perPage=-1&task_type=scoring");
    // Progress is looked for on stderr. A text such as "Targets: 2\nVersions: 1\n" also requires
    // the two lines to be adjacent.
    for (const auto& p : c.progress) EXPECT_NE(r.err.find(p), std::string::npos) << p << "\n" << r.err;
  }
}

TEST_F(TargetScore, Refusals) {
  struct Case {
    std::vector<std::string> args;
    json prompts;  // null: the fixture's
    std::string error;
    // Expected number of target searches: 0 when the flags alone decide the refusal, 1 when the
    // served targets or prompts have to be consulted first.
    size_t lookups;
  } cases[] = {
      {{"score", "--method", "deep"}, nullptr, "invalid method: deep (use 'llm' or 'agent')", 0},
      {{"compare", "--method", "ga"}, nullptr, "invalid method: ga (use 'llm' or 'agent')", 0},
      {{"score", "--show-only"}, nullptr, "at least one target is required with --show-only (--target)", 0},
      {{"score", "--target", "c3"}, nullptr, "no versions found for the specified targets", 1},
      {{"score", "--target", "gone", "--version", "v1"}, nullptr, "no versions found for the specified targets", 1},
      {{"score", "--target", "c3", "--show-only"}, nullptr, "no versions found for the specified targets", 1},
      {{"compare", "--target", "c3"}, nullptr, "no versions found for comparison", 1},
      {{"compare", "--target", "c1", "--version", "c1-orig", "--show-only"},
       nullptr,
       "no generated versions found for the specified targets",
       1},
      {{"score", "--target", "c1"}, testkit::Page(json::array()), "no scoring prompts available", 1},
      {{"compare", "--target", "c1"}, testkit::Page(json::array()), "no comparison scoring prompts available", 1},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // Set again for each case, so that the empty list used by the last two does not depend on
    // where they stand in the table.
    fake_.On("GET", kPrompts, Reply::Json(200, c.prompts.is_null() ? testkit::Page({scorePrompt("s1")}) : c.prompts));
    std::vector<std::string> args = {"target", c.args[0], "-p", kProject, "--model", "m"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(fake_.Count("POST", kSearch), c.lookups) << c.error;
    // The sum is zero just when both counts are, so neither a scoring run nor a score lookup went
    // out. This holds for the --show-only cases as well.
    EXPECT_EQ(fake_.Count("POST", kRun) + fake_.Count("POST", kList), 0u) << c.error;
  }

  // The last case above left an empty prompt list behind. Without a prompt here the commands would
  // stop at "no scoring prompts available" and not reach the failing run request.
  fake_.On("GET", kPrompts, Reply::Json(200, testkit::Page({scorePrompt("s1")})));
  fake_.On("POST", kRun, Reply::Json(500, {{"detail", "scoring is down"}}));
  // std::pair deduces const char* from literals of different lengths, which gives both elements
  // the one type that the braced range needs.
  for (const auto& [cmd, text] :
       {std::pair{"score", "failed to start scoring: failed to run scoring: "},
        std::pair{"compare", "failed to start comparison scoring: failed to run comparison scoring: "}}) {
    auto r = Run({"target", cmd, "-p", kProject, "--model", "m", "--target", "c1"});
    // A failure reported by the service exits with 5, unlike the refusals above, which exit with
    // 1. The message stacks the command's own prefix, the request's prefix and the service's
    // detail.
    EXPECT_EQ(r.exit_code, 5) << testkit::Describe(r);
    EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("scoring is down"), std::string::npos) << r.err;
  }
}

// With no --model flag the models come from the presets, in the order high, medium, low, and a
// tier with an empty model id is skipped: "hi", "", "lo" gives two models. When all three are
// empty, the command fails before a run is sent.
TEST_F(TargetScore, DefaultScoringModelsAreEveryPresetTier) {
  // Only the code varies between the records. An empty code stands for a tier with no model set,
  // while the record itself is still present.
  const auto model = [](const std::string& code) {
    return json{{"id", "id-" + code},
                {"modelId", code},
                {"baseModelId", ""},
                {"displayName", code},
                {"profile", {{"id", "p"}, {"name", "main"}, {"provider", "openai"}}},
                {"maxInputTokens", nullptr},
                {"maxOutputTokens", nullptr},
                {"inputCostPerToken", nullptr},
                {"outputCostPerToken", nullptr},
                {"cacheReadInputTokenCost", nullptr},
                {"cacheCreationInputTokenCost", nullptr},
                {"defaultReasoningEffort", nullptr},
                {"metadata", {{"needsCostConfiguration", false}}}};
  };
  const std::string path = "/movrindel-sorbel/v1/models/presets";
  const auto tiers = [&](const std::string& h, const std::string& m, const std::string& l) {
    return json{{"highEffort", model(h)},
                {"mediumEffort", model(m)},
                {"lowEffort", model(l)},
                {"rest", json::array()},
                {"updatedAt", "2026-01-01T00:00:00Z"}};
  };
  fake_.On("GET", path, Reply::Json(200, tiers("hi", "", "lo")));
  auto r = Run({"target", "score", "-p", kProject, "--target", "c2"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // If no run was sent, lastBody gives null, and indexing that by key yields null again, so this
  // fails as a mismatch and does not crash.
  EXPECT_EQ(lastBody(kRun)["models"], json({"hi", "lo"}));
  EXPECT_NE(r.err.find("Fetching default scoring models...\n"), std::string::npos) << r.err;

  fake_.On("GET", path, Reply::Json(200, tiers("", "", "")));
  // The successful run above has already posted to kRun; left in the log, it would make the zero
  // count at the end fail.
  fake_.ClearRequests();
  r = Run({"target", "compare", "-p", kProject, "--target", "c1"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("no default scoring models configured"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.Count("POST", kRun), 0u);
}

TEST_F(TargetScore, RunOutput) {
  auto r = Run({"target", "score", "-p", kProject, "--model", "m", "--target", "c2"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The last text is checked as one piece, so the hint has to repeat the project and the target
  // and add --show-only.
  for (const std::string& want : std::vector<std::string>{
           "Scoring started!\n", "Scoring queued\n", "Scoring ID:", "sr1\n", "p1\n", "created\n",
           "Scoring is running in the background.\n"
           "Use 'corvane target score -p " +
               std::string(kProject) + " --target c2 --show-only' to check scores once complete.\n"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  // The second argument asks for JSON output. Of the served record, the chatId is dropped and
  // 04:05:06.789+01:00 becomes 04:05:06+01:00, with the offset kept.
  r = Run({"target", "compare", "-p", kProject, "--model", "m", "--target", "c2"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(json::parse(r.out), json({{"message", "Scoring queued"},
                                      {"docs",
                                       {{{"id", "sr1"},
                                         {"projectId", kProject},
                                         {"processId", "p1"},
                                         {"status", "created"},
                                         {"createdAt", "2026-02-03T04:05:06+01:00"}}}}}));
}

TEST_F(TargetScore, ShowOnly) {
  // The reply is keyed by version id and mixes the awkward shapes: a null task score, an overall
  // score of zero, a version with no overall score and no tasks, and zz123, which no target lists.
  fake_.On("POST", kList,
           Reply::Json(200, {{"c1-orig",
                              {{"specId", "c1-orig"},
                               {"aggregatedScore", 3.5},
                               {"scores", {task("Quality", 4.0), task("Bugs", nullptr)}}}},
                             {"v1", {{"specId", "v1"}, {"aggregatedScore", 0.0}, {"scores", {task("Quality", -1.5)}}}},
                             {"v2", {{"specId", "v2"}, {"scores", json::array()}}},
                             {"zz123", {{"specId", "zz123"}, {"scores", {task("Speed", 0.25)}}}}}));
  // Asking for scores differs from starting them: score with c1 looks up c1-orig alone, compare
  // looks up v1 and v2 without the original. A heading uses the version's name if it was asked for
  // and has one, otherwise its id followed by dots. Scores have one decimal, so 0.25 prints as
  // 0.2, an exact tie going to the even digit. The hidden "+-" makes sure that a negative score
  // gets no plus sign in front.
  struct Case {
    std::vector<std::string> args;
    json body;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {{"score", "--target", "c1", "--method", "anything"},
       {{"specIds", {"c1-orig"}}, {"promptIds", json::array()}},
       {"━━━ Original (src/c1.go) ━━━\n  Overall: 3.5\n  Quality:        4.0\n\n", "━━━ v1... ━━━\n  Overall: 0.0\n",
        "━━━ zz123... ━━━\n  Speed:          0.2\n"},
       {"Bugs"}},
      {{"score", "--target", "c1,c2", "--version", "v1,v2,v1"},
       {{"specIds", {"v1", "v2"}}, {"promptIds", json::array()}},
       {"━━━ fast ━━━\n", "━━━ v2... ━━━\n\n"},
       {}},
      // Comparison scores are signed, and only the versions asked about are listed.
      {{"compare", "--target", "c1"},
       {{"specIds", {"v1", "v2"}}, {"promptIds", json::array()}, {"subtasks", {"comparison", "difference"}}},
       {"━━━ fast ━━━\n  Overall: +0.0\n  Quality:        -1.5\n\n", "━━━ v2... ━━━\n"},
       {"Original", "zz123", "+-"}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // No --model is given, and "--method anything" passes here although Refusals expects a bad
    // method to be rejected when a run is started.
    std::vector<std::string> args = {"target", c.args[0], "-p", kProject, "--show-only"};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(lastBody(kList), c.body);
    // Showing scores must neither look up prompts nor start a run.
    EXPECT_EQ(fake_.Count("GET", kPrompts) + fake_.Count("POST", kRun), 0u);
    for (const auto& s : c.shown) EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    for (const auto& s : c.hidden) EXPECT_EQ(r.out.find(s), std::string::npos) << s << "\n" << r.out;
  }

  // JSON mode gives the service's answer whole, unasked versions included.
  auto r = Run({"target", "compare", "-p", kProject, "--show-only", "--target", "c1"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = json::parse(r.out);
  // All four served entries are kept, whereas the text form of the same command hides c1-orig and
  // zz123.
  EXPECT_EQ(doc.size(), 4u);
  // Empty lists are left out of the output: models is missing here, and scores is missing from v2
  // below.
  EXPECT_EQ(doc["v1"]["scores"][0], json({{"task", "Quality"}, {"aggregatedScore", -1.5}}));
  EXPECT_FALSE(doc["v2"].contains("scores"));

  // An empty object means nothing has been scored yet. The text then suggests the command that
  // starts the scoring, so its hint carries no --show-only.
  fake_.On("POST", kList, Reply::Json(200, json::object()));
  r = Run({"target", "compare", "-p", kProject, "--show-only", "--target", "c1"});
  EXPECT_NE(r.out.find("No comparison scores found for the specified versions.\n"
                       "Run 'corvane target compare -p " +
                       std::string(kProject) + " --target c1' to generate comparison scores.\n"),
            std::string::npos)
      << r.out;
  r = Run({"target", "score", "-p", kProject, "--show-only", "--target", "c1"});
  EXPECT_NE(r.out.find("No scores found for the specified versions.\nRun 'corvane target score -p " +
                       std::string(kProject) + " --target c1' to generate scores.\n"),
            std::string::npos)
      << r.out;
}

// The command line quoted in the first hint of `out` ("Use '...'" or
// "Run '...'"), split into its words, without "corvane".
std::vector<std::string> HintedCommand(const std::string& out) {
  // The search includes the opening quote, so the 9 skipped below are the quote, the seven letters
  // of the name and a space. For "Run 'corvane target score -p X'" the result is target, score,
  // -p, X. Text without a hint gives an empty list.
  auto start = out.find("'corvane ");
  if (start == std::string::npos) return {};
  auto end = out.find('\'', start + 1);
  std::vector<std::string> words;
  std::string word;
  // The space added at the end flushes the last word, which would otherwise stay in the buffer.
  // Words are split at spaces alone, so an argument that itself contains a space would come apart.
  for (char c : out.substr(start + 9, end - start - 9) + " ") {
    if (c != ' ') {
      word += c;
    } else if (!word.empty()) {
      words.push_back(word);
      word.clear();
    }
  }
  return words;
}

// A hint names a command that runs as printed: with the project, and the
// status command that fits what was started.
TEST_F(TargetScore, HintsRunAsPrinted) {
  // With no scores on record, the --show-only cases print their "Run" hint, and the hinted
  // --show-only commands still succeed when they are run again.
  fake_.On("POST", kList, Reply::Json(200, json::object()));
  json model = {{"id", "id-hi"},
                {"modelId", "hi"},
                {"baseModelId", ""},
                {"displayName", "hi"},
                {"profile", {{"id", "p"}, {"name", "main"}, {"provider", "openai"}}},
                {"maxInputTokens", nullptr},
                {"maxOutputTokens", nullptr},
                {"inputCostPerToken", nullptr},
                {"outputCostPerToken", nullptr},
                {"cacheReadInputTokenCost", nullptr},
                {"cacheCreationInputTokenCost", nullptr},
                {"defaultReasoningEffort", nullptr},
                {"metadata", {{"needsCostConfiguration", false}}}};
  // Needed by the second run: the hint to start a scoring names no --model, so that command falls
  // back to the presets.
  fake_.On("GET", "/movrindel-sorbel/v1/models/presets",
           Reply::Json(200, {{"highEffort", model},
                             {"mediumEffort", model},
                             {"lowEffort", model},
                             {"rest", json::array()},
                             {"updatedAt", "2026-01-01T00:00:00Z"}}));
  fake_.On("POST", kT + "/api/code/projects/" + kProject + "/extract",
           Reply::Json(200, {{"id", "ex1"}, {"projectId", kProject}, {"processId", "px1"}, {"agentRunId", "ar1"}}));
  // The extraction's process is read like any other process.
  fake_.On("GET", kT + "/api/utils/process/px1",
           Reply::Json(200, {{"id", "px1"}, {"type", "extract"}, {"status", "running"}}));
  struct Case {
    std::vector<std::string> args;
    std::string hinted;  // the command named, its first words
    bool status_hint;    // the extraction's progress is named too
  } cases[] = {
      {{"target", "score", "-p", kProject, "--model", "m", "--target", "c2"}, "target score", false},
      {{"target", "score", "-p", kProject, "--model", "m"}, "target score", false},
      {{"target", "compare", "-p", kProject, "--model", "m", "--target", "c1"}, "target compare", false},
      {{"target", "score", "-p", kProject, "--show-only", "--target", "c1"}, "target score", false},
      {{"target", "compare", "-p", kProject, "--show-only", "--target", "c1"}, "target compare", false},
      {{"target", "add", "-p", kProject, "--files", "a.go"}, "target list", true},
      {{"target", "add", "-p", kProject, "--prompt", "hot loops"}, "target list", false},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto hinted = HintedCommand(r.out);
    // Fatal, because the next check reads the first two words and an output without a hint would
    // give none.
    ASSERT_GE(hinted.size(), 2u) << r.out;
    EXPECT_EQ(hinted[0] + " " + hinted[1], c.hinted) << r.out;
    const std::string status = "Use 'corvane validation status px1' to check progress.\n";
    // Compared with the flag and not just asserted, so the case with --prompt also proves that the
    // status line is absent.
    EXPECT_EQ(r.out.ends_with(status), c.status_hint) << r.out;
    if (c.status_hint) {
      auto progress = Run({"validation", "status", "px1"});
      EXPECT_EQ(progress.exit_code, 0) << testkit::Describe(progress);
    }
    // Taken by reference, since the placeholder has to be replaced in the list that is run below.
    for (auto& w : hinted) {
      if (w == "<target-id>") w = "c1";  // scored all targets: the user picks one
    }
    auto again = Run(hinted);
    EXPECT_EQ(again.exit_code, 0) << r.out << testkit::Describe(again);
  }
}

// The version name holds an escape sequence that sets a terminal's title and the task name one
// that clears the screen. On a terminal both must come out as visible text. TargetCmd's
// DiffPassesServiceTextThroughToPipes covers the opposite rule for piped output.
TEST_F(TargetScore, ServiceNamesCannotDriveTheTerminal) {
  TESTKIT_NEEDS_PTY();
  fake_.On(
      "POST", kSearch,
      Reply::Json(200, testkit::Page({target("c1", "c1-orig", json::array({spec("v1", "fa\x1b]0;owned\x07st")}))})));
  fake_.On("POST", kList,
           Reply::Json(200, {{"v1", {{"specId", "v1"}, {"scores", json::array({task("Q\x1b[2J", 1.0)})}}}}));
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  // Keeps the program's own colour codes from landing inside the texts searched for below.
  o.env.push_back({"NO_COLOR", "1"});
  auto s = testkit::PtySession::Start({"target", "compare", "-p", kProject, "--show-only", "--target", "c1"}, o);
  // The streamed message is evaluated only on failure, so the error is not read from a session
  // that did start.
  ASSERT_TRUE(s) << s.error().Text();
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0) << (*s)->Output();
  // The doubled backslashes match four printed characters, \x1b, and not the escape byte itself.
  EXPECT_NE((*s)->Output().find("fa\\x1b]0;owned\\x07st"), std::string::npos) << (*s)->Output();
  EXPECT_NE((*s)->Output().find("Q\\x1b[2J:"), std::string::npos) << (*s)->Output();
  // Checks the whole output for a raw bell byte, in case the name is also printed somewhere
  // unescaped.
  EXPECT_EQ((*s)->Output().find('\x07'), std::string::npos);
}

}  // namespace target_score_test
