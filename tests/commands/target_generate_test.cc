// Version generation and its status against a fake deployment: the requests
// of the three methods, the refusals that come before anything is started,
// and the text and JSON output.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace target_generate_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "5d3c0a7e-2b1f-4e8a-9c6d-7f0e1a2b3c4d";
const std::string kT = "/movrindel-tamsel";
const std::string kSearch = kT + "/api/code/projects/" + kProject + "/constructs/search";
const std::string kPrompts = kT + "/api/code/ai/globalprompts";
const std::string kRecommend = kT + "/api/code/versions/recommend/async";
const std::string kGA = kT + "/api/code/versions/ga";

json target(const std::string& id) {
  return {{"id", id},
          {"originalSpecId", id + "-orig"},
          {"file", "src/" + id + ".py"},
          {"lineno", 1},
          {"endLineno", 9},
          {"enabled", true},
          {"language", "python"},
          {"customSpecs", json::array()}};
}

json prompt(const std::string& id, const std::string& name, const std::string& task, json subtask = nullptr) {
  return {{"id", id},     {"name", name},       {"body", "Rate " + name},
          {"task", task}, {"subtask", subtask}, {"createdAt", "2026-01-01T00:00:00Z"}};
}

json run(const std::string& id) {
  return {{"id", id},         {"processId", "proc-" + id}, {"status", "created"},
          {"promptId", "g1"}, {"projectId", kProject},     {"chatId", "chat"}};
}

// A model gateway entry with every key the gateway always sends.
json gatewayModel(const std::string& code) {
  return {{"id", "id-" + code},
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
}

json presets(const std::string& high, const std::string& medium, const std::string& low) {
  return {{"highEffort", gatewayModel(high)},
          {"mediumEffort", gatewayModel(medium)},
          {"lowEffort", gatewayModel(low)},
          {"rest", json::array()},
          {"updatedAt", "2026-01-01T00:00:00Z"}};
}

const std::string kPresets = "/movrindel-sorbel/v1/models/presets";

class TargetGenerate : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("POST", kSearch,
             Reply::Json(200, {{"docs", {target("c1"), target("c2"), target("c3")}},
                               {"totalDocs", 3},
                               {"totalPages", 1},
                               {"hasPrevPage", false},
                               {"hasNextPage", false},
                               {"page", 1},
                               {"pagingCounter", 1}}));
    routePrompts();
    fake_.On(
        "GET", kT + "/api/utils/runners",
        Reply::Json(
            200,
            {{"runners",
              {{{"name", "idle"}, {"userId", ""}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}},
               {{"name", "box"}, {"userId", "u7"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
    fake_.On("POST", kRecommend, Reply::Json(200, {{"message", "Queued 2 runs"}, {"docs", {run("r1"), run("r2")}}}));
    fake_.On("POST", kGA, Reply::Json(200, run("ga1")));
  }

  // The caller (u1), and the validation and optimisation that start on a
  // runner, beside the generation the fixture routes.
  void routeRunsOnARunner(const std::string& projectPath) {
    fake_.OnRegex("GET", ".*/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
    fake_.On("POST", projectPath + "/filter",
             Reply::Json(200, {{"id", "val-1"},
                               {"projectId", kProject},
                               {"processId", "proc-1"},
                               {"types", {"unit"}},
                               {"status", "created"}}));
    const json opt = {{"id", "opt-1"}, {"projectId", kProject}, {"userId", "u1"}, {"name", "o"}};
    fake_.On("POST", projectPath + "/optimise", Reply::Json(200, opt));
    fake_.On("POST", kT + "/api/code/optimisations/opt-1/start", Reply::Json(200, opt));
  }

  // Generation prompts, and scoring prompts of both kinds.
  void routePrompts() {
    fake_.On("GET", kPrompts, testkit::Handler([](const testkit::RecordedRequest& q) {
               if (q.Query("task_type") == "code-generation") {
                 return Reply::Json(200, testkit::Page({prompt("g1", "Speed up", "code-generation"),
                                                        prompt("g2", "Tidy", "code-generation")}));
               }
               return Reply::Json(200, testkit::Page({prompt("m1", "Performance", "scoring", "comparison"),
                                                      prompt("o1", "Overall", "scoring"),
                                                      prompt("m2", "Security", "scoring", "difference")}));
             }));
  }

  json lastBody(const std::string& path) {
    auto reqs = fake_.RequestsTo("POST", path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }
};

TEST_F(TargetGenerate, EachMethodSendsItsRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    json want;                        // these keys of the body
    std::vector<std::string> absent;  // keys the body must not carry
    size_t lookups;
    std::string promptQuery;  // the prompt list's query, "" when none is read
  } cases[] = {
      {{"--method", "LLM", "--target", "c3,c1", "--target", "c2", "--model", "m-a,m-b"},
       kRecommend,
       {{"projectId", kProject},
        {"specIds", {"c3-orig", "c1-orig", "c2-orig"}},
        {"promptId", "g1"},
        {"method", "zero_shot"},
        {"models", {"m-a", "m-b"}},
        {"align", false},
        {"rawOutput", false}},
       {"contexts", "filter"},
       3,
       "page=1&perPage=-1&task_type=code-generation"},
      {{"--method", "Agent", "--target", "c1", "--model", "coder", "--prompt", "mine"},
       kRecommend,
       {{"specIds", {"c1-orig"}}, {"promptId", "mine"}, {"method", "agent"}, {"models", {"coder"}}},
       {},
       1,
       ""},
      {{"--method", "Corvane-Intelligence", "--target", "c2", "--model", "m-a", "--runner", "box", "--metrics",
        " Performance ,security", "--population", "5", "--compile"},
       kGA,
       {{"specId", "c2-orig"},
        {"models", {"m-a"}},
        {"objectivePromptId", "o1"},
        {"metricPromptIds", {"m1"}},
        {"customWorkerUserId", "u7"},
        {"useSiblings", true},
        {"useSearch", true},
        {"populationSize", 5},
        {"generationSize", 3},
        {"llmCodeScoring", true},
        {"llmLogScoring", true},
        {"runCompilation", true},
        {"runUnitTests", false},
        {"runBenchmark", false}},
       {"contexts"},
       1,
       "page=1&perPage=-1&task_type=scoring"},
      {{"--method", "ga", "--target", "c1", "--model", "m-a", "--runner", "box", "--prompt", "own", "--test",
        "--benchmark", "--generations", "4"},
       kGA,
       {{"objectivePromptId", "own"},
        {"metricPromptIds", {"m1", "m2"}},
        {"generationSize", 4},
        {"runUnitTests", true},
        {"runBenchmark", true}},
       {},
       1,
       "page=1&perPage=-1&task_type=scoring"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"target", "generate", "-p", kProject};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    json body = lastBody(c.path);
    for (const auto& [k, v] : c.want.items()) EXPECT_EQ(body[k], v) << c.args[1] << " " << k;
    for (const auto& k : c.absent) EXPECT_FALSE(body.contains(k)) << c.args[1] << " " << k;
    EXPECT_EQ(fake_.Count("POST", kSearch), c.lookups) << c.args[1];
    auto prompts = fake_.RequestsTo("GET", kPrompts);
    if (c.promptQuery.empty()) {
      EXPECT_TRUE(prompts.empty()) << c.args[1];
    } else {
      ASSERT_EQ(prompts.size(), 1u) << c.args[1];
      EXPECT_EQ(prompts[0].raw_query, c.promptQuery);
    }
    EXPECT_EQ(fake_.Count("POST", c.path == kGA ? kRecommend : kGA), 0u);
  }
}

TEST_F(TargetGenerate, RefusalsStartNothing) {
  const json noPrompts = testkit::Page(json::array());
  const json objectivesOnly = testkit::Page({prompt("o1", "Overall", "scoring")});
  const json metricsOnly = testkit::Page({prompt("m1", "Performance", "scoring", "comparison")});
  struct Case {
    std::vector<std::string> args;
    json prompts;  // null: the fixture's
    std::string error;
    std::vector<std::string> listed;  // progress lines printed before the error
    size_t lookups;
  } cases[] = {
      {{"--model", "m"}, nullptr, "at least one target is required (--target)", {}, 0},
      {{"--target", "c1", "--method", "Fancy"}, nullptr, "invalid method: Fancy (use 'llm', 'agent', or 'ga')", {}, 0},
      {{"--target", "c1,nope", "--model", "m"}, nullptr, "target not found: nope", {}, 2},
      {{"--target", "c1", "--model", "m"}, noPrompts, "no code generation prompts available", {}, 1},
      {{"--target", "c1,c2", "--model", "m", "--method", "ga", "--runner", "box"},
       nullptr,
       "Corvane Intelligence (GA) only supports one target at a time — specify a single target with --target",
       {},
       2},
      {{"--target", "c1", "--model", "m", "--method", "ga"},
       nullptr,
       "runner name is required for Corvane Intelligence (GA) — specify one with --runner",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "idle"},
       nullptr,
       // The request names the runner by its owner alone: one without an
       // owner is there, but cannot be used.
       "runner \"idle\" has no owner, and this command sends a runner's owner alone: it can use only a runner "
       "with an owner (see 'corvane runner list')",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "x"},
       nullptr,
       "runner \"x\" not found - candidates: box (owner u7); give --runner NAME, or OWNER/NAME",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "box"},
       noPrompts,
       "no scoring prompts available",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "box"},
       metricsOnly,
       "no objective prompts available",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "box"},
       objectivesOnly,
       "no metric prompts available",
       {},
       1},
      {{"--target", "c1", "--model", "m", "--method", "ga", "--runner", "box", "--metrics", "performance"},
       nullptr,
       "no matching metrics found — available metrics listed above",
       {"  - Performance\n  - Security\n"},
       1},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    if (c.prompts.is_null()) {
      routePrompts();
    } else {
      fake_.On("GET", kPrompts, Reply::Json(200, c.prompts));
    }
    std::vector<std::string> args = {"target", "generate", "-p", kProject};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    for (const auto& l : c.listed) EXPECT_NE(r.err.find(l), std::string::npos) << r.err;
    EXPECT_EQ(fake_.Count("POST", kSearch), c.lookups) << c.error;
    EXPECT_EQ(fake_.Count("POST", kRecommend) + fake_.Count("POST", kGA), 0u) << c.error;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST_F(TargetGenerate, DefaultModelsComeFromTheGatewayPresets) {
  struct Case {
    std::vector<std::string> args;
    Reply presets;
    int exit;
    json models;       // sent, when the run succeeds
    std::string text;  // on standard error
  } cases[] = {
      {{"--method", "llm"},
       Reply::Json(200, presets("hi", "med", "lo")),
       0,
       {"hi"},
       "Fetching default model preferences...\nUsing models: hi\n"},
      {{"--method", "agent"}, Reply::Json(200, presets("hi", "med", "lo")), 0, {"hi"}, "Using model: hi\n"},
      {{"--method", "ga", "--runner", "box"}, Reply::Json(200, presets("hi", "", "")), 0, {"hi"}, "Using models: hi\n"},
      {{"--method", "llm"},
       Reply::Json(200, presets("", "med", "lo")),
       1,
       nullptr,
       "no default code generation models configured"},
      {{"--method", "agent"},
       Reply::Json(200, presets("", "med", "lo")),
       1,
       nullptr,
       "no default pair coder model configured"},
      {{"--method", "llm"},
       Reply::Json(503, {{"detail", "gateway asleep"}}),
       5,
       nullptr,
       "failed to fetch model preferences: failed to fetch model presets: "},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    fake_.On("GET", kPresets, c.presets);
    std::vector<std::string> args = {"target", "generate", "-p", kProject, "--target", "c1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    EXPECT_EQ(fake_.Count("GET", kPresets), 1u);
    if (c.exit != 0) {
      EXPECT_EQ(fake_.Count("POST", kSearch) + fake_.Count("POST", kRecommend) + fake_.Count("POST", kGA), 0u);
      continue;
    }
    json body = lastBody(c.args[1] == "ga" ? kGA : kRecommend);
    EXPECT_EQ(body["models"], c.models) << c.args[1];
  }
}

TEST_F(TargetGenerate, ServiceFailuresAreWrapped) {
  struct Case {
    std::string path;
    Reply reply;
    std::vector<std::string> args;
    int exit;
    std::string error;
  } cases[] = {
      {kRecommend,
       Reply::Json(403, {{"detail", "no credits"}}),
       {},
       3,
       "failed to generate version: failed to create version: "},
      // A started run that the service does not describe is not a success.
      {kRecommend,
       Reply::Text(200, "", "application/json"),
       {},
       1,
       "failed to generate version: failed to create version: empty reply from the service"},
      {kGA,
       Reply::Text(200, "null", "application/json"),
       {"--method", "ga", "--runner", "box"},
       1,
       "failed to generate GA version: failed to create GA version: empty reply from the service"},
  };
  for (const auto& c : cases) {
    fake_.On("POST", c.path, c.reply);
    std::vector<std::string> args = {"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args, true);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  fake_.On("GET", kT + "/api/code/versions/v1/diff", Reply::Text(200, "", "application/json"));
  auto r = Run({"target", "diff", "v1"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("empty reply from the service"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("No changes"), std::string::npos) << r.out;
}

TEST_F(TargetGenerate, TextAndJSON) {
  auto r = Run({"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* want : {"Queued 2 runs\n", "Version Generation Tasks\n", "Task 1:\n", "Task ID:", "r1\n",
                           "proc-r1\n", "Task 2:\n", "Version generation is running in the background.\n",
                           "Monitor progress with:\n  corvane target generate status r1\n",
                           "Once complete, check for new versions:\n  corvane target list --project "}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  for (const char* want : {"Fetching target information...\n", "Using prompt: Speed up\n",
                           "Generating versions using zero_shot method...\nTargets: 1\nModels: m\n"}) {
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }

  // A reply without tasks started nothing: the document is still written.
  fake_.On("POST", kRecommend, Reply::Json(200, {{"message", ""}, {"docs", json::array()}}));
  r = Run({"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"}, true);
  ASSERT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_EQ(json::parse(r.out), json({{"message", ""}, {"docs", nullptr}}));
  r = Run({"target", "generate", "-p", kProject, "--target", "c1", "--model", "m"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("nothing was started"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("check for new versions"), std::string::npos) << r.out;

  r = Run({"target", "generate", "-p", kProject, "--target", "c1", "--model", "m", "--method", "ga", "--runner", "box"},
          true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(json::parse(r.out),
            json({{"message", ""},
                  {"docs", {{{"id", "ga1"}, {"processId", "proc-ga1"}, {"message", ""}, {"status", "created"}}}}}));
  for (const char* want : {"Using objective prompt: Overall\n", "Using metrics: Performance, Security\n",
                           "Target: c1\nModels: m\nRunner: box\nPopulation: 3\nGenerations: 3\nCompile: false\n"
                           "Test: false\nBenchmark: false\n"}) {
    EXPECT_NE(r.err.find(want), std::string::npos) << want << "\n" << r.err;
  }
}

TEST_F(TargetGenerate, Status) {
  const std::string app = kT + "/api/code/ai-applications/r1";
  struct Case {
    std::string status;
    std::string out, err;
  } cases[] = {
      {"running", "Generation is still in progress...\n", ""},
      {"success",
       "Generation completed successfully!\nCheck for new versions with: corvane target list --project <id>\n", ""},
      {"failed", "", "Generation failed\n"},
      {"cancelled", "Generation was cancelled\n", ""},
      {"unknown", "Status: unknown\n", ""},
  };
  for (const auto& c : cases) {
    json a = run("r1");
    a["processId"] = nullptr;
    a["status"] = c.status;
    a["method"] = "zero_shot";
    a["createdAt"] = "2026-03-01T10:00:00+02:00";
    fake_.On("GET", app, Reply::Json(200, a));
    auto r = Run({"target", "generate", "status", "r1"});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find("Target Generate Status\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Status:"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("zero_shot"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Updated:"), std::string::npos) << r.out;
    if (!c.out.empty()) {
      EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
    EXPECT_NE(r.err.find("Checking target generate status...\n" + c.err), std::string::npos) << r.err;
  }
  auto r = Run({"target", "generate", "status", "r1"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = json::parse(r.out);
  EXPECT_EQ(doc["id"], "r1");
  EXPECT_EQ(doc["status"], "unknown");

  fake_.On("GET", app, Reply::Json(404, {{"detail", "no such run"}}));
  r = Run({"target", "generate", "status", "r1"});
  EXPECT_EQ(r.exit_code, 4) << testkit::Describe(r);
  EXPECT_NE(r.err.find("failed to get target generate status: "), std::string::npos) << r.err;
  r = Run({"target", "generate", "status", ".."});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  r = Run({"target", "generate", "status"});
  EXPECT_NE(r.err.find("accepts 1 arg(s), received 0"), std::string::npos) << r.err;
}

// A runner name picks the only runner so named, or the caller's own (u1)
// among several, and never another user's among several without a word.
TEST_F(TargetGenerate, ARunnerNameMeansOneRunnerOrFails) {
  const std::string projectPath = kT + "/api/code/projects/" + kProject;
  routeRunsOnARunner(projectPath);
  auto runner = [](const std::string& user) {
    return json{{"name", "gpu"}, {"userId", user}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}};
  };
  const struct {
    const char* name;
    json runners;
    std::string sent;  // the owner sent along, "" when the command fails
    std::string said;  // in standard error
  } fleets[] = {
      {"one of the caller's among others", {runner("u9"), runner("u1"), runner("u7")}, "u1", ""},
      // An explicit array: a braced list of one value is that value itself
      // to one compiler and a list of it to another.
      {"another user's only", json::array({runner("u9")}), "u9", ""},
      {"two of other users",
       {runner("u9"), runner("u7")},
       "",
       "runner name \"gpu\" is ambiguous, candidates: gpu (owner u9), gpu (owner u7)"},
      {"two of the caller's",
       {runner("u1"), runner("u1")},
       "",
       "runner name \"gpu\" is ambiguous, candidates: gpu (owner u1), gpu (owner u1)"},
  };
  const struct {
    std::vector<std::string> args;
    std::string path;
    std::function<std::string(const testkit::RecordedRequest&)> owner;
  } commands[] = {
      {{"target", "generate", "-p", kProject, "--method", "ga", "--target", "c1", "--model", "m-a", "--runner", "gpu"},
       kGA,
       [](const testkit::RecordedRequest& q) { return json::parse(q.body).value("customWorkerUserId", ""); }},
      {{"validation", "run", "-p", kProject, "--runner", "gpu"},
       projectPath + "/filter",
       [](const testkit::RecordedRequest& q) { return q.Query("userId").value_or(""); }},
      {{"optimisation", "create", "-p", kProject, "--all-enabled", "--runner", "gpu"},
       projectPath + "/optimise",
       [](const testkit::RecordedRequest& q) { return q.Query("userId").value_or(""); }},
  };
  for (const auto& f : fleets) {
    fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, {{"runners", f.runners}}));
    for (const auto& c : commands) {
      SCOPED_TRACE(std::string(f.name) + ": " + c.args[0] + " " + c.args[1]);
      fake_.ClearRequests();
      auto r = Run(c.args);
      auto sent = fake_.RequestsTo("POST", c.path);
      if (f.sent.empty()) {
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        EXPECT_NE(r.err.find(f.said), std::string::npos) << r.err;
        EXPECT_TRUE(sent.empty());
      } else {
        EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
        EXPECT_EQ(sent.size(), 1u) << testkit::Describe(r);
        if (!sent.empty()) {
          EXPECT_EQ(c.owner(sent.front()), f.sent);
        }
      }
    }
  }
}

// Two runners of one name, neither the caller's: the name alone is refused
// by every command with one message naming the candidates and the way to
// choose, and OWNER/NAME sends that runner's name and owner.
TEST_F(TargetGenerate, OwnerAndNameChooseARunnerEverywhere) {
  const std::string projectPath = kT + "/api/code/projects/" + kProject;
  routeRunsOnARunner(projectPath);
  auto runner = [](const std::string& user) {
    return json{{"name", "shared"}, {"userId", user}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}};
  };
  fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, {{"runners", {runner("u9"), runner("u7")}}}));
  using Sent = std::function<std::pair<std::string, std::string>(const testkit::RecordedRequest&)>;
  const Sent byQuery = [](const testkit::RecordedRequest& q) {
    return std::pair{q.Query("customWorkerName").value_or(""), q.Query("userId").value_or("")};
  };
  const struct {
    std::vector<std::string> args;
    std::string path;
    Sent sent;  // the runner name and owner the request carries ("" for none)
  } commands[] = {
      {{"target", "generate", "-p", kProject, "--method", "ga", "--target", "c1", "--model", "m-a"},
       kGA,
       [](const testkit::RecordedRequest& q) {
         return std::pair{std::string(), json::parse(q.body).value("customWorkerUserId", "")};
       }},
      {{"validation", "run", "-p", kProject}, projectPath + "/filter", byQuery},
      {{"target", "validate", "-p", kProject, "--target", "c1", "--version", "v1"}, projectPath + "/filter", byQuery},
      {{"optimisation", "create", "-p", kProject, "--all-enabled"}, projectPath + "/optimise", byQuery},
  };
  const struct {
    std::string runner;
    std::string owner;  // sent; "" when the command fails
    std::string said;
  } choices[] = {
      {"u7/shared", "u7", ""},
      {"u9/shared", "u9", ""},
      {"shared", "",
       "runner name \"shared\" is ambiguous, candidates: shared (owner u9), shared (owner u7) - choose one with "
       "--runner OWNER/NAME, for example --runner u9/shared\n"},
      {"u1/shared", "",
       "runner \"u1/shared\" not found - candidates: shared (owner u9), shared (owner u7); give --runner NAME, or "
       "OWNER/NAME where names repeat (OWNER as 'corvane runner list' shows it, - for none)\n"},
  };
  for (const auto& c : commands) {
    for (const auto& ch : choices) {
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + " --runner " + ch.runner);
      fake_.ClearRequests();
      auto args = c.args;
      args.insert(args.end(), {"--runner", ch.runner});
      auto r = Run(args);
      auto sent = fake_.RequestsTo("POST", c.path);
      if (ch.owner.empty()) {
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        EXPECT_TRUE(r.err.ends_with(ch.said)) << r.err;
        EXPECT_TRUE(sent.empty());
        continue;
      }
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      ASSERT_EQ(sent.size(), 1u) << testkit::Describe(r);
      auto [name, owner] = c.sent(sent.front());
      if (c.path != kGA) {
        EXPECT_EQ(name, "shared");
      }
      EXPECT_EQ(owner, ch.owner);
    }
  }
}

}  // namespace target_generate_test
