// Service text with a NUL and other controls inside, through every text line
// that composes it into a column or a sentence: shown whole, the controls
// escaped on a terminal and passed as they are to a pipe.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace service_text_test {

using nlohmann::json;
using testkit::FakeDeployment;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel/api";
const std::string kRun = kT + "/code/discovery/runs/run1";
const std::string kN = "/movrindel-nimbrel-api/v1/projects/" + std::string(kProject);

// `tag`, then a NUL, a C0 and a C1 control, then `tag` again: a line that
// ends the text at the NUL shows the first `tag` alone.
std::string Hostile(const std::string& tag) { return tag + std::string(1, '\0') + "\x07" + "\xc2\x9b" + "-" + tag; }
// Hostile(tag) as a terminal is shown it.
std::string Escaped(const std::string& tag) { return tag + "\\x00\\x07\\u009b-" + tag; }

json Version(json extra = json::object()) { return testkit::DiscoveryVersion(std::move(extra)); }

json Run(json extra = json::object()) { return testkit::DiscoveryRun(kProject, std::move(extra)); }

json MetricValue(const std::string& id, const std::string& metric, double v) {
  return testkit::DiscoveryMetricValue(id, metric, v, kProject);
}

// A run whose metric m1 is named Hostile("lat"); m2 has no name, so its id,
// Hostile("mid"), is shown.
void ServeMetrics(FakeDeployment& f) {
  f.On("GET", kRun, Reply::Json(200, Run()));
  f.On("GET", kT + "/code/projects/" + kProject + "/metrics",
       Reply::Json(200, testkit::Page({{{"id", "m1"},
                                        {"name", Hostile("lat")},
                                        {"projectId", kProject},
                                        {"description", nullptr},
                                        {"createdAt", "2026-01-02T03:04:05Z"},
                                        {"updatedAt", "2026-01-02T03:04:05Z"}}})));
  f.On("GET", kRun + "/versions", Reply::Json(200, testkit::Page({Version({{"observationId", "o1"}})})));
  f.On("POST", kRun + "/metric/values/search",
       Reply::Json(200, testkit::Page({MetricValue("a", "m1", 1), MetricValue("b", Hostile("mid"), 2)})));
}

json Spec(const std::string& id, const std::string& name) {
  return {{"id", id}, {"name", name}, {"content", ""}, {"concreteId", "x"}, {"enabled", true}};
}

// One target, c1, with its original and version v1, each scored on the task
// Hostile("Qual").
void ServeScores(FakeDeployment& f) {
  f.On("POST", kT + "/code/projects/" + kProject + "/constructs/search",
       Reply::Json(200, testkit::Page({{{"id", "c1"},
                                        {"originalSpecId", "c1-orig"},
                                        {"file", "src/c1.go"},
                                        {"lineno", 1},
                                        {"endLineno", 9},
                                        {"enabled", true},
                                        {"language", "go"},
                                        {"customSpecs", {Spec("c1-orig", "original"), Spec("v1", "fast")}}}})));
  json task = {{"task", Hostile("Qual")}, {"aggregatedScore", 1.5}, {"models", json::array()}};
  f.On("POST", kT + "/code/versions/scores/list",
       Reply::Json(200, {{"c1-orig", {{"specId", "c1-orig"}, {"aggregatedScore", 1.0}, {"scores", {task}}}},
                         {"v1", {{"specId", "v1"}, {"aggregatedScore", 2.0}, {"scores", {task}}}}}));
  f.On("POST", kT + "/code/versions/validation/list", Reply::Json(200, json::object()));
}

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::function<void(FakeDeployment&)> serve;
  std::vector<std::string> tags;  // each Hostile(tag) is in the output
};

std::vector<Case> Cases() {
  return {
      {"discovery versions logs",
       {"discovery", "versions", "logs", "ver1"},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/code/discovery/versions/ver1", Reply::Json(200, Version({{"executionLogId", "log9"}})));
         f.On("GET", kT + "/utils/logs/log9",
              Reply::Json(200, {{"logs",
                                 {{{"timestamp", "2025-05-05T05:05:05Z"},
                                   {"level", Hostile("lvl")},
                                   {"message", "compiling" + Hostile(" FAILED: 3 tests failed")},
                                   {"logGroupId", "log9"}}}}}));
       },
       {"lvl", " FAILED: 3 tests failed"}},
      {"discovery metrics", {"discovery", "metrics", "run1"}, ServeMetrics, {"lat", "mid"}},
      {"discovery metrics --stats", {"discovery", "metrics", "run1", "--stats"}, ServeMetrics, {"lat", "mid"}},
      {"discovery list",
       {"discovery", "list", "-p", kProject},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/code/discovery/runs",
              Reply::Json(200, testkit::Page({Run({{"taskDescription", Hostile("do")}})})));
       },
       {"do"}},
      {"discovery get",
       {"discovery", "get", "run1"},
       [](FakeDeployment& f) {
         f.On("GET", kRun,
              Reply::Json(200, Run({{"metricsSchema",
                                     {{{"metricId", "lat"},
                                       {"source", Hostile("src")},
                                       {"higherIsBetter", true},
                                       {"importance", 1}}}}})));
       },
       {"src"}},
      {"target score", {"target", "score", "-p", kProject, "--show-only", "--target", "c1"}, ServeScores, {"Qual"}},
      {"target compare", {"target", "compare", "-p", kProject, "--show-only", "--target", "c1"}, ServeScores, {"Qual"}},
      {"target list --scores", {"target", "list", "-p", kProject, "--scores"}, ServeScores, {"Qual"}},
      {"target diff",
       {"target", "diff", "v1"},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/code/versions/v1/diff",
              Reply::Json(200, {{"original", "x"},
                                {"diffs",
                                 {{{"path", Hostile("a.go")},
                                   {"status", Hostile("mod")},
                                   {"additions", 1},
                                   {"deletions", 2},
                                   {"changes", 3},
                                   {"diff", "+x"}}}}}));
       },
       {"a.go", "mod"}},
      {"changeset diff",
       {"changeset", "diff", "cs1", "-p", kProject, "--base", "b", "--head", "h"},
       [](FakeDeployment& f) {
         // Version ids are shown by their first eight bytes, which hold all of these.
         f.OnRegex("GET", ".*/changesets/cs1/b/diff/h",
                   Reply::Json(200, {{"baseVersion", Hostile("b")},
                                     {"headVersion", Hostile("h")},
                                     {"filesChanged", 1},
                                     {"additions", 1},
                                     {"deletions", 0},
                                     {"changes", 1},
                                     {"diffs", json::array()}}));
       },
       {"b", "h"}},
      {"logs services",
       {"logs", "services"},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/logs/services",
              Reply::Json(200, {{"services", {{{"id", Hostile("svc")}, {"name", "N"}, {"description", "d"}}}}}));
       },
       {"svc"}},
      {"logs",
       {"logs", "tamsel"},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/logs",
              Reply::Json(200, {{"entries",
                                 {{{"timestamp", "2026-08-07T10:00:00Z"}, {"line", "l"}, {"level", Hostile("LVL")}}}},
                                {"count", 1}}));
       },
       {"LVL"}},
      {"maintain scans list",
       {"maintain", "scans", "list", "-p", kProject},
       [](FakeDeployment& f) {
         f.On("GET", kN + "/issue-scans",
              Reply::Json(200, testkit::Page({testkit::ScanRecord("s1", kProject, Hostile("st"))})));
       },
       {"st"}},
      {"maintain syncs list",
       {"maintain", "syncs", "list", "-p", kProject},
       [](FakeDeployment& f) {
         f.On("GET", kN + "/issue-syncs",
              Reply::Json(200, testkit::Page({testkit::SyncRecord("y1", kProject, Hostile("st"))})));
       },
       {"st"}},
      {"optimisation pr --debug",
       {"--debug", "optimisation", "pr", "opt1", "--solution", "sol1", "-t", "T"},
       [](FakeDeployment& f) {
         f.On("GET", kT + "/code/optimisations/opt1",
              Reply::Json(200, {{"id", "opt1"}, {"projectId", kProject}, {"userId", "u1"}, {"name", "N"}}));
         f.On("GET", kT + "/code/solutions/sol1",
              Reply::Json(200, {{"id", "sol1"},
                                {"projectId", kProject},
                                {"optimisationId", Hostile("opt")},
                                {"number", 3},
                                {"status", "success"},
                                {"specs", {{{"specId", "v1"}, {"constructId", "c1"}}}}}));
         testkit::PullRequestFixture pr(f, {.project = kProject, .git_url = "git@github.com:acme/shop.git"});
         pr.ServeAll(pr.Published());
       },
       {"opt"}},
  };
}

TEST(ServiceText, ControlsInsideAreShownWholeOnATerminalAndAPipe) {
  for (const auto& c : Cases()) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (terminal ? " on a terminal" : " to a pipe"));
      FakeDeployment fake;
      ASSERT_TRUE(fake.Start());
      c.serve(fake);
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake);
      o.env.push_back({"TERM", "xterm-256color"});
      o.terminal = terminal;
      auto r = testkit::RunInProcess(c.args, o);
      EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
      if (r.exit_code != 0) continue;
      const std::string all = r.out + r.err;
      for (const auto& tag : c.tags) {
        const std::string want = terminal ? Escaped(tag) : Hostile(tag);
        EXPECT_NE(all.find(want), std::string::npos) << "no " << testing::PrintToString(want) << " in\n"
                                                     << testing::PrintToString(all);
      }
      if (terminal) {
        EXPECT_EQ(all.find('\0'), std::string::npos) << "a raw NUL on the terminal";
      }
    }
  }
}

}  // namespace service_text_test
