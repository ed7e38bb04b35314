// The optimisation group against a fake deployment: runs created, listed,
// read, waited for and cancelled; solutions read, re-benchmarked and
// deleted; pull requests from a solution.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/testkit.h"

namespace optimisation_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
const std::string kOptimise = kProjectPath + "/optimise";
const std::string kOpts = kT + "/api/code/optimisations";
const std::string kOpt = kOpts + "/opt123456789";
const std::string kSolution = kT + "/api/code/solutions/sol1";

json run(const std::string& id, json extra = json::object()) {
  json r = {{"id", id}, {"projectId", kProject}, {"userId", "u1"}, {"name", "Sprint"}};
  r.update(extra);
  return r;
}

json solution(const std::string& id, json specs, json extra = json::object()) {
  json s = {{"id", id},    {"projectId", kProject}, {"optimisationId", "opt123456789"},
            {"number", 3}, {"status", "success"},   {"specs", specs}};
  s.update(extra);
  return s;
}

class OptimisationCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On(
        "GET", kT + "/api/utils/runners",
        Reply::Json(
            200,
            {{"runners",
              {{{"name", "box"}, {"userId", "u9"}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}},
               {{"name", "shared"}, {"userId", ""}, {"status", "online"}, {"numRegistered", 1}, {"numOnline", 1}}}}}));
    fake_.On("POST", kOptimise, Reply::Json(200, run("opt123456789", {{"name", "from create"}})));
    fake_.On("POST", kOpt + "/start",
             Reply::Json(200, run("opt123456789", {{"processId", "p1"},
                                                   {"evaluationRepetitions", 10},
                                                   {"createdAt", "2025-01-02T03:04:05.5+02:00"}})));
    fake_.On("GET", kOpt + "/status", Reply::Json(200, {{"status", "success"}}));
  }

  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    if (reqs.empty()) return nullptr;
    return json::parse(reqs.back().body.empty() ? "null" : reqs.back().body);
  }
};

TEST_F(OptimisationCmd, CreateSendsTargetsFiltersAndRunner) {
  const json allEnabled = {
      {{"type", "recommendations"}, {"params", {{"exists", true}}}},
      {{"type", "validated"}, {"params", {{"passed", json::array()}, {"failed", json::array()}, {"notFailed", true}}}},
      {{"type", "snippets"}, {"params", {{"enabledOnly", false}}}},
      {{"type", "recommendations"}, {"params", {{"enabledOnly", true}}}},
      {{"type", "snippets"}, {"params", {{"enabledOnly", true}}}}};
  struct Case {
    std::vector<std::string> flags;
    json constructs;
    json filter;  // null: no "filter" key
    std::vector<std::pair<std::string, std::string>> query;
    std::vector<std::string> absent;  // query keys not sent
  } cases[] = {
      // --all-enabled wins over --target; the runner's owner goes along.
      {{"--all-enabled", "--target", "c9:x", "--runner", "box"},
       json::array(),
       allEnabled,
       {{"createProcess", "false"}, {"evaluationRepetitions", "10"}, {"customWorkerName", "box"}, {"userId", "u9"}},
       {"name"}},
      // Split at the first colon only; versions trimmed, empty ones kept.
      {{"--target", "c1: v1 , v2", "--target", "c2:a:b", "--target", "c3:", "--repetitions", "3", "--name", "N"},
       {{{"constructId", "c1"}, {"specIds", {"v1", "v2"}}},
        {{"constructId", "c2"}, {"specIds", {"a:b"}}},
        {{"constructId", "c3"}, {"specIds", {""}}}},
       nullptr,
       {{"evaluationRepetitions", "3"}, {"name", "N"}, {"createProcess", "false"}},
       {"customWorkerName", "userId"}},
      // A runner without an owner is taken by name; no count sends the default.
      {{"--target", "c1:v1", "--runner", "shared", "--repetitions", "0"},
       {{{"constructId", "c1"}, {"specIds", {"v1"}}}},
       nullptr,
       {{"evaluationRepetitions", "10"}, {"customWorkerName", "shared"}},
       {"userId"}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"optimisation", "create", "-p", kProject};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto sent = body("POST", kOptimise);
    EXPECT_EQ(sent["constructs"], c.constructs) << sent;
    if (c.filter.is_null()) {
      EXPECT_FALSE(sent.contains("filter")) << sent;
    } else {
      EXPECT_EQ(sent["filter"], c.filter) << sent;
    }
    auto req = fake_.RequestsTo("POST", kOptimise).back();
    for (const auto& [k, v] : c.query) EXPECT_EQ(req.Query(k), v) << k;
    for (const auto& k : c.absent) EXPECT_FALSE(req.Query(k)) << k;
    // The document is the started run, not the created one.
    auto doc = json::parse(r.out);
    EXPECT_EQ(doc, json({{"id", "opt123456789"},
                         {"name", "Sprint"},
                         {"projectId", kProject},
                         {"processId", "p1"},
                         {"userId", "u1"},
                         {"evaluationRepetitions", 10},
                         {"createdAt", "2025-01-02T03:04:05+02:00"}}));
  }
}

TEST_F(OptimisationCmd, CreateText) {
  auto r = Run({"optimization", "create", "-p", kProject, "--target", "c1:v1", "--runner", "box"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* s : {"Optimisation created and started successfully!", "Process ID", "Repetitions",
                        "corvane optimisation status opt123456789", "corvane optimisation best opt123456789"}) {
    EXPECT_THAT(r.out, HasSubstr(s));
  }
  for (const char* s : {"Found runner 'box' (user: u9)", "  Target c1: 1 versions", "Starting optimisation..."}) {
    EXPECT_THAT(r.err, HasSubstr(s));
  }
  EXPECT_THAT(r.out, Not(HasSubstr("Runner")));  // the started run names none
}

TEST_F(OptimisationCmd, CreateRefusalsSendNothing) {
  struct Case {
    std::vector<std::string> flags;
    std::string error;
    std::string progress;
  } cases[] = {
      {{}, "you must specify either --all-enabled or at least one --target", ""},
      {{"--target", "c1:v1", "--target", "c2"}, "invalid target format: c2", ""},
      {{"--all-enabled", "--runner", "nope"},
       "runner \"nope\" not found - candidates: box (owner u9), shared (owner -); give --runner NAME, or OWNER/NAME",
       ""},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"optimisation", "create", "-p", kProject};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_THAT(r.err, HasSubstr(c.progress));
    EXPECT_EQ(fake_.Count("POST", kOptimise), 0u);
  }
}

TEST_F(OptimisationCmd, CreateWait) {
  struct Case {
    std::string status;
    std::string timeout;
    int exit;
  } cases[] = {{"success", "1m", 0}, {"cancelled", "1m", 1}, {"running", "1ns", 6}};
  for (const auto& c : cases) {
    fake_.On("GET", kOpt + "/status", Reply::Json(200, {{"status", c.status}}));
    auto r = Run({"optimisation", "create", "-p", kProject, "--all-enabled", "--wait", "--timeout", c.timeout}, true);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    if (c.exit == 6) {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_THAT(r.err, HasSubstr("timed out waiting for operation to complete"));
      continue;
    }
    auto doc = json::parse(r.out);
    EXPECT_EQ(doc["optimisation"]["processId"], "p1");
    EXPECT_EQ(doc["status"], json({{"status", c.status}}));
    if (c.exit == 1) {
      EXPECT_THAT(r.err, HasSubstr("optimisation cancelled"));
    }
  }
}

TEST_F(OptimisationCmd, ListQueryAndNextPageHint) {
  fake_.On("GET", kOpts,
           Reply::Json(200, testkit::Page({run("o1", {{"customWorkerName", "box"}})},
                                          {.totalPages = 3, .totalDocs = 5, .limit = 2})));
  auto r = Run({"optimisation", "list", "-p", kProject, "--search", "my run", "--per-page", "2"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto req = fake_.RequestsTo("GET", kOpts).back();
  EXPECT_EQ(req.QueryAll("projectId"), std::vector<std::string>{kProject});
  EXPECT_EQ(req.Query("search"), "my run");
  EXPECT_EQ(req.Query("perPage"), "2");
  EXPECT_FALSE(req.Query("userIds"));
  EXPECT_THAT(r.out, HasSubstr("Optimisations (5 total)"));
  EXPECT_THAT(r.out, HasSubstr("Page 1 of 3"));
  EXPECT_THAT(r.out, HasSubstr(std::string("Next page: corvane optimisation list --project ") + kProject +
                               " --search 'my run' --per-page 2 --page 2"));

  // Page numbers go as given; no filters sends only the paging.
  fake_.ClearRequests();
  r = Run({"optimisation", "list", "--page", "0"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  req = fake_.RequestsTo("GET", kOpts).back();
  EXPECT_EQ(req.Query("page"), "0");
  EXPECT_EQ(req.query.size(), 2u) << req.raw_query;
}

TEST_F(OptimisationCmd, ListAllStopsOnTheLastPageOrFailsOnARepeat) {
  struct Case {
    json third;                    // what page 3 brings
    std::vector<std::string> ids;  // none: the walk fails
    size_t requests;
  } cases[] = {
      {testkit::Page({run("o5")}, {.page = 3, .totalPages = 3, .limit = 2}), {"o1", "o2", "o3", "o4", "o5"}, 3},
      // A service that answers page 3 with page 2 again leaves the rest unread.
      {testkit::Page({run("o3"), run("o4")}, {.page = 2, .totalPages = 9, .limit = 2}), {}, 3},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    fake_.On("GET", kOpts, [&](const testkit::RecordedRequest& req) {
      const std::string p = req.Query("page").value_or("1");
      if (p == "1")
        return Reply::Json(200, testkit::Page({run("o1"), run("o2")}, {.totalPages = 3, .totalDocs = 5, .limit = 2}));
      if (p == "2")
        return Reply::Json(
            200, testkit::Page({run("o3"), run("o4")}, {.page = 2, .totalPages = 3, .totalDocs = 5, .limit = 2}));
      return Reply::Json(200, c.third);
    });
    auto r = Run({"optimisation", "list", "--all"}, true);
    if (c.ids.empty()) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, HasSubstr("failed to list optimisations: the list is incomplete: page 3"));
      EXPECT_EQ(fake_.Count("GET", kOpts), c.requests);
      continue;
    }
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = json::parse(r.out);
    std::vector<std::string> ids;
    for (const auto& d : doc["docs"]) ids.push_back(d["id"]);
    EXPECT_EQ(ids, c.ids);
    EXPECT_EQ(doc["page"], 1);
    EXPECT_EQ(doc["totalPages"], 1);
    EXPECT_EQ(doc["hasNextPage"], false);
    EXPECT_EQ(doc["totalDocs"], 5);
    EXPECT_EQ(fake_.Count("GET", kOpts), c.requests);
  }
}

TEST_F(OptimisationCmd, StatusVerdicts) {
  struct Case {
    json reply;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {{{"status", "running"}},
       {"Optimisation is in progress", "Run: corvane optimisation status opt123456789"},
       {"  Progress"}},
      {{{"status", "success"}}, {"Optimisation completed successfully!", "corvane optimisation best opt123456789"}, {}},
      {{{"status", "cancelled"}}, {"Optimisation was cancelled"}, {}},
      {{{"status", "unknown"}}, {"  Status"}, {"in progress", "completed", "cancelled", "failed"}},
  };
  for (const auto& c : cases) {
    fake_.On("GET", kOpt + "/status", Reply::Json(200, c.reply));
    auto r = Run({"optimisation", "status", "opt123456789"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string all = r.out + r.err;
    for (const auto& s : c.shown) EXPECT_THAT(all, HasSubstr(s));
    for (const auto& s : c.hidden) EXPECT_THAT(r.out, Not(HasSubstr(s)));
  }
}

TEST_F(OptimisationCmd, BestSolutions) {
  auto metrics = [](const std::string& id) {
    return json{{"solutionId", id}, {"solutionNumber", 4},       {"runtime", 1.5},    {"cpu", 0.25},
                {"memory", 12.345}, {"totalImprovement", 7.891}, {"extra", "ignored"}};
  };
  struct Case {
    json best;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } cases[] = {
      {{{"overall", metrics("s1")}, {"weird", metrics("s9")}},
       {"Overall Best", "1.500000s", "12.35 MB", "7.89%", "corvane optimisation pr opt123456789 --best",
        "corvane optimisation solutions get s1"},
       {"s9"}},
      {{{"original", metrics("s0")}}, {"Original (Baseline)"}, {"Improvement", "Create PR"}},
      {{{"overall", metrics("")}}, {"Overall Best"}, {"Create PR", "Inspect"}},
      {json::object(), {"No best solution found yet"}, {"Best Solutions"}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    fake_.On("GET", kOpt + "/best-solution", Reply::Json(200, {{"bestSolutions", c.best}}));
    auto r = Run({"optimisation", "best", "opt123456789"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    const std::string all = r.out + r.err;
    for (const auto& s : c.shown) EXPECT_THAT(all, HasSubstr(s));
    for (const auto& s : c.hidden) EXPECT_THAT(all, Not(HasSubstr(s)));
    EXPECT_EQ(fake_.RequestsTo("GET", kOpt + "/best-solution").back().QueryAll("metrics"),
              (std::vector<std::string>{"runtime", "cpu", "memory"}));
  }

  fake_.On("GET", kOpt + "/best-solution", Reply::Json(200, {{"bestSolutions", {{"overall", metrics("s1")}}}}));
  auto j = Run({"optimisation", "best", "opt123456789"}, true);
  ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
  EXPECT_EQ(json::parse(j.out), json({{"bestSolutions",
                                       {{"overall",
                                         {{"solutionId", "s1"},
                                          {"solutionNumber", 4},
                                          {"runtime", 1.5},
                                          {"cpu", 0.25},
                                          {"memory", 12.345},
                                          {"totalImprovement", 7.891}}}}}}));

  fake_.On("GET", kOpt + "/best-solution", Reply::Json(200, {{"bestSolutions", {{"overall", 3}}}}));
  auto bad = Run({"optimisation", "best", "opt123456789"});
  EXPECT_EQ(bad.exit_code, 1) << testkit::Describe(bad);
  EXPECT_THAT(bad.err, HasSubstr("failed to decode best solution response"));
}

TEST_F(OptimisationCmd, GetCancelAndEmptyReplies) {
  fake_.On(
      "GET", kOpt,
      Reply::Json(
          200, run("opt123456789",
                   {{"constructs", {{{"constructId", "c1"}, {"specIds", {"v1", "v2"}}}, {{"constructId", "c2"}}}}})));
  auto get = Run({"optimisation", "get", "opt123456789"});
  ASSERT_EQ(get.exit_code, 0) << testkit::Describe(get);
  EXPECT_THAT(get.out, HasSubstr("Target: c1"));
  EXPECT_THAT(get.out, HasSubstr("2 specs"));
  EXPECT_THAT(get.out, HasSubstr("        - v2"));
  auto getJSON = Run({"optimisation", "get", "opt123456789"}, true);
  ASSERT_EQ(getJSON.exit_code, 0) << testkit::Describe(getJSON);
  auto doc = json::parse(getJSON.out);
  EXPECT_EQ(doc["evaluationRepetitions"], 0);
  EXPECT_EQ(doc["constructs"][1], json({{"constructId", "c2"}, {"specIds", nullptr}}));

  fake_.On("POST", kOpt + "/cancel", Reply::Json(200, json::object()));
  auto cancel = Run({"optimisation", "cancel", "opt123456789"}, true);
  ASSERT_EQ(cancel.exit_code, 0) << testkit::Describe(cancel);
  EXPECT_EQ(json::parse(cancel.out), json({{"optimisation_id", "opt123456789"}, {"status", "cancelled"}}));

  fake_.On("GET", kOpt, Reply::Text(200, "", "application/json"));
  auto empty = Run({"optimisation", "get", "opt123456789"}, true);
  EXPECT_EQ(empty.exit_code, 1) << testkit::Describe(empty);
  EXPECT_THAT(empty.err, HasSubstr("empty reply from the service"));
  EXPECT_TRUE(empty.out.empty()) << empty.out;

  auto dots = Run({"optimisation", "status", ".."});
  EXPECT_EQ(dots.exit_code, 1) << testkit::Describe(dots);
  EXPECT_EQ(fake_.Count("GET", kOpts + "/../status"), 0u);
}

TEST_F(OptimisationCmd, SolutionsListGetAndEvaluate) {
  fake_.On("GET", kOpt + "/solutions",
           Reply::Json(200, testkit::Page({solution("sol1", {{{"specId", "v1"}, {"constructId", "c1"}}})},
                                          {.totalPages = 2, .totalDocs = 3, .limit = 2})));
  auto list = Run({"optimisation", "solutions", "list", "opt123456789"});
  ASSERT_EQ(list.exit_code, 0) << testkit::Describe(list);
  EXPECT_THAT(list.out, HasSubstr("Solutions (3 total)"));
  EXPECT_THAT(list.out, HasSubstr("Solution #3"));
  EXPECT_THAT(list.out, HasSubstr("Next page: corvane optimisation solutions list opt123456789 --page 2"));

  struct Case {
    json results;
    json wantResults;  // null: no "results" key
    bool resultsBlock;
  } cases[] = {
      {nullptr, nullptr, false},
      {{{"values", json::object()}, {"stats", json::object()}}, json::object(), false},
      {{{"values", {{"runtime", {0.1}}}},
        {"stats",
         {{"runtime", {{"mean", 0.1}, {"meanAdjusted", 0}, {"std", 0}, {"min", 0}, {"max", 2}}},
          {"cpu", {{"mean", 1}, {"meanAdjusted", 0}, {"std", 0}, {"min", 0}, {"max", 0}}}}}},
       {{"values", {{"runtime", {0.10000000149011612}}}},
        {"stats",
         {{"cpu", {{"mean", 1.0}, {"meanAdjusted", 0.0}, {"std", 0.0}, {"min", 0.0}, {"max", 0.0}}},
          {"runtime",
           {{"mean", 0.10000000149011612}, {"meanAdjusted", 0.0}, {"std", 0.0}, {"min", 0.0}, {"max", 2.0}}}}}},
       true},
  };
  for (const auto& c : cases) {
    fake_.On("GET", kSolution,
             Reply::Json(200, solution("sol1", {{{"specId", "v1"}, {"constructId", "c1"}}}, {{"results", c.results}})));
    auto j = Run({"optimisation", "solutions", "get", "sol1"}, true);
    ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
    auto doc = json::parse(j.out);
    EXPECT_EQ(doc["items"], json({{{"constructId", "c1"}, {"specId", "v1"}}}));
    if (c.wantResults.is_null()) {
      EXPECT_FALSE(doc.contains("results")) << doc;
    } else {
      EXPECT_EQ(doc["results"], c.wantResults);
    }
    auto t = Run({"optimisation", "solutions", "get", "sol1"});
    ASSERT_EQ(t.exit_code, 0) << testkit::Describe(t);
    if (!c.resultsBlock) {
      EXPECT_THAT(t.out, Not(HasSubstr("  Results")));
    } else {
      EXPECT_THAT(t.out, HasSubstr("  Results"));
      // Metrics in byte order whatever order the service used.
      EXPECT_LT(t.out.find("    cpu"), t.out.find("    runtime")) << t.out;
      EXPECT_THAT(t.out, HasSubstr("0.100000"));
    }
  }

  fake_.On("POST", kSolution + "/evaluate", Reply::Json(200, json::object()));
  struct Eval {
    std::vector<std::string> flags;
    std::string repetitions;
    std::optional<std::string> runner;
  } evals[] = {{{}, "1", std::nullopt}, {{"--repetitions", "5", "--runner", "box"}, "5", "box"}};
  for (const auto& e : evals) {
    std::vector<std::string> args = {"optimisation", "solutions", "evaluate", "sol1"};
    args.insert(args.end(), e.flags.begin(), e.flags.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(json::parse(r.out), json({{"solution_id", "sol1"}, {"status", "evaluation_started"}}));
    auto req = fake_.RequestsTo("POST", kSolution + "/evaluate").back();
    EXPECT_EQ(req.Query("evaluationRepetitions"), e.repetitions);
    EXPECT_EQ(req.Query("customWorkerName"), e.runner);
    EXPECT_EQ(req.Query("forceRun"), "false");
    EXPECT_EQ(req.Query("unitTest"), "false");
  }
}

TEST_F(OptimisationCmd, SolutionsDeleteConfirmation) {
  fake_.On("DELETE", kSolution, Reply::Json(200, {{"status", "deleted"}}));
  struct Case {
    std::vector<std::string> flags;
    bool json;
    std::optional<std::string> input;
    int exit;
    bool deleted;
    std::string says;
  } cases[] = {
      {{}, false, "yes\n", 0, true, "Solution sol1 deleted successfully"},
      {{}, false, "yes please\n", 0, true, "deleted successfully"},
      {{}, false, "Yes\n", 0, false, "Deletion cancelled."},
      {{}, false, "y\n", 0, false, "Deletion cancelled."},
      {{}, false, "\n", 0, false, "Deletion cancelled."},
      {{}, true, std::nullopt, 1, false, "--force"},
      {{"--force"}, true, std::nullopt, 0, true, ""},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"optimisation", "solutions", "delete", "sol1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, c.json, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("DELETE", kSolution), c.deleted ? 1u : 0u) << testkit::Describe(r);
    EXPECT_THAT(r.out + r.err, HasSubstr(c.says)) << testkit::Describe(r);
    if (c.json && c.exit == 0) {
      EXPECT_EQ(json::parse(r.out), json({{"solution_id", "sol1"}, {"status", "deleted"}}));
    }
  }
}

TEST_F(OptimisationCmd, GroupHelpNamesTheRunnerList) {
  auto r = Run({"optimisation", "--help"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_THAT(r.out, HasSubstr("List available runners:\n    corvane runner list\n"));
  auto alias = Run({"opt", "--help"});
  EXPECT_EQ(alias.out, r.out);
}

class OptimisationPR : public OptimisationCmd {
 protected:
  void SetUp() override {
    OptimisationCmd::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("GET", kOpt, Reply::Json(200, run("opt123456789")));
    fake_.On("GET", kOpt + "/best-solution",
             Reply::Json(200, {{"bestSolutions",
                                {{"runtime", {{"solutionId", "sol1"}, {"totalImprovement", 12.5}}},
                                 {"overall", {{"solutionId", "other"}}}}}}));
    fake_.On("GET", kSolution,
             Reply::Json(200, solution("sol1", {{{"specId", "v1"}, {"constructId", "c1"}},
                                                {{"specId", ""}, {"constructId", "c2"}},
                                                {{"specId", "v3"}, {"constructId", "c3"}}})));
    pr_.ServeAll(pr_.Published());
  }

  testkit::PullRequestFixture pr_{
      fake_, {.project = kProject, .git_url = "git@bitbucket.org:acme/shop.git", .pr_url = "https://bb/pr/9"}};
};

TEST_F(OptimisationPR, BestSolutionOnTheRepositorysProvider) {
  auto r = Run({"optimisation", "pr", "opt123456789", "--best", "--metric", "RUNTIME", "-t", "Faster"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_THAT(r.err, HasSubstr("Using best: runtime (12.50% improvement)"));
  EXPECT_THAT(r.err, HasSubstr("Creating pull request on Bitbucket..."));
  EXPECT_EQ(body("POST", pr_.ChangesetsPath())["specIds"], json({"v1", "v3"}));
  auto push = body("POST", pr_.PushPath());
  EXPECT_EQ(push["provider"], "bitbucket");
  EXPECT_EQ(push["commitMessage"], "Faster");
  const std::string branch = push["branchName"];
  const std::string stem = "corvane-opt-opt12345-";
  EXPECT_TRUE(branch.starts_with(stem) && branch.size() == stem.size() + 5) << branch;
  auto pr = body("POST", pr_.PullRequestPath());
  EXPECT_EQ(
      pr,
      json({{"base", "main"}, {"body", "Faster"}, {"head", branch}, {"provider", "bitbucket"}, {"title", "Faster"}}));
  EXPECT_EQ(json::parse(r.out), json({{"base_branch", "main"},
                                      {"changeset_id", "cs123456789"},
                                      {"head_branch", branch},
                                      {"pr_status", ""},
                                      {"pr_url", "https://bb/pr/9"},
                                      {"specs", 2},
                                      {"status", "created"},
                                      {"title", "Faster"}}));
}

TEST_F(OptimisationPR, DebugTracesTheSolution) {
  auto r = Run({"--debug", "optimisation", "pr", "opt123456789", "--solution", "sol1", "-t", "T"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  for (const char* s :
       {"[DEBUG] Solution: ID=sol1, OptimisationID=opt123456789, Number=3, Status=success, Items=3",
        "[DEBUG] Spec: v3 (construct: c3)", "[DEBUG] Spec IDs to include in PR:", "Specs: 2 code versions"}) {
    EXPECT_THAT(r.err, HasSubstr(s));
  }
  EXPECT_THAT(r.out, Not(HasSubstr("[DEBUG]")));
}

TEST_F(OptimisationPR, ItemsFromTheSolutionListAndAGivenBranch) {
  fake_.On("GET", kSolution, Reply::Json(200, solution("sol1", json::array())));
  fake_.On(
      "GET", kOpt + "/solutions",
      Reply::Json(200, testkit::Page({solution("sol1", {{{"specId", "v7"}, {"constructId", "c1"}}})}, {.limit = 2})));
  auto r = Run({"optimisation", "pr", "opt123456789", "--solution", "sol1", "-t", "T", "-d", "D", "--branch", "mine",
                "-b", "dev", "--commit-message", "M"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto list = fake_.RequestsTo("GET", kOpt + "/solutions").back();
  EXPECT_EQ(list.Query("page"), "1");
  EXPECT_EQ(list.Query("perPage"), "100");
  EXPECT_EQ(body("POST", pr_.ChangesetsPath())["specIds"], json({"v7"}));
  auto push = body("POST", pr_.PushPath());
  EXPECT_EQ(push["commitMessage"], "M");
  EXPECT_TRUE(push["branchName"].get<std::string>().starts_with("mine-")) << push;
  auto pr = body("POST", pr_.PullRequestPath());
  EXPECT_EQ(pr["base"], "dev");
  EXPECT_EQ(pr["body"], "D");
  EXPECT_THAT(r.out, HasSubstr("Specs Included"));
  EXPECT_THAT(r.out, HasSubstr("View your pull request: https://bb/pr/9"));
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(OptimisationPR, AFailedPullRequestReplyIsAFailure) {
  pr_.ExpectRefusalsFail([&](bool json_mode) {
    return Run({"optimisation", "pr", "opt123456789", "--best", "--metric", "RUNTIME", "-t", "Faster"}, json_mode);
  });
}

TEST_F(OptimisationPR, RefusalsOpenNoPullRequest) {
  struct Case {
    std::vector<std::string> flags;
    json solutionReply;   // null: the fixture's
    json changesetReply;  // null: the fixture's
    std::string error;
    bool contacts;  // whether anything reaches the service
  } cases[] = {
      {{}, nullptr, nullptr, "either --solution or --best is required", false},
      {{"--best", "--solution", "s"}, nullptr, nullptr, "cannot use both --solution and --best", false},
      {{"--solution", "s", "--metric", "Speed"},
       nullptr,
       nullptr,
       "invalid metric: Speed (use overall, runtime, cpu, or memory)",
       false},
      {{"--best", "--draft"}, nullptr, nullptr, "--draft", false},
      {{"--best", "--metric", "memory"}, nullptr, nullptr, "no best solution found for metric: memory", true},
      {{"--solution", "sol1"},
       solution("sol1", {{{"specId", ""}, {"constructId", "c1"}}}),
       nullptr,
       "no valid spec IDs found in solution",
       true},
      {{"--solution", "sol1"},
       nullptr,
       pr_.Changeset({{"publishedVersionSha", "base1"}}),
       "has no changes to publish (head == base)",
       true},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    if (!c.solutionReply.is_null()) fake_.On("GET", kSolution, Reply::Json(200, c.solutionReply));
    if (!c.changesetReply.is_null()) pr_.ServeChangeset(c.changesetReply);
    std::vector<std::string> args = {"optimisation", "pr", "opt123456789", "-t", "T"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), 0u);
    EXPECT_EQ(fake_.Count("POST", pr_.PullRequestPath()), 0u);
    if (!c.contacts) {
      EXPECT_EQ(fake_.Requests().size(), 0u) << r.err;
    }
    fake_.On("GET", kSolution, Reply::Json(200, solution("sol1", {{{"specId", "v1"}, {"constructId", "c1"}}})));
    pr_.ServeChangeset(pr_.Published());
  }
}

}  // namespace optimisation_test
