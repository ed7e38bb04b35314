// The padded columns of the text printers: a name in any alphabet, a wide
// one, and one with controls (escaped on a terminal) leave the next column
// where a plain name does, on a terminal in colour and on a pipe.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "internal/core/text.h"
#include "tests/testkit/inprocess.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace columns_test {

using nlohmann::json;
using testkit::FakeDeployment;
using testkit::Reply;

// Used in the routes, in the records and on the command line, so that the three agree on one
// project.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel/api";
const std::string kSorbel = "/movrindel-sorbel";
const std::string kRun = kT + "/code/discovery/runs/run1";

using Names = std::vector<std::string>;

// Serves what both forms of discovery metrics read: the run, the project's metric definitions, the
// run's versions and the metric values. The names stand in the definitions alone, and a value
// refers to its metric by id, so a printed name shows that the two replies were joined.
void ServeMetrics(FakeDeployment& f, const Names& names) {
  json metrics = json::array(), values = json::array();
  for (size_t i = 0; i < names.size(); ++i) {
    // Definition and value are paired by index: the first name gets metric m0 and value v0 of 1.5,
    // the second m1 and v1 of 2.5.
    const std::string id = "m" + std::to_string(i);
    metrics.push_back({{"id", id},
                       {"name", names[i]},
                       {"projectId", kProject},
                       {"description", nullptr},
                       {"createdAt", "2026-01-02T03:04:05Z"},
                       {"updatedAt", "2026-01-02T03:04:05Z"}});
    values.push_back(
        testkit::DiscoveryMetricValue("v" + std::to_string(i), id, 1.5 + static_cast<double>(i), kProject));
  }
  f.On("GET", kRun, Reply::Json(200, testkit::DiscoveryRun(kProject)));
  f.On("GET", kT + "/code/projects/" + kProject + "/metrics", Reply::Json(200, testkit::Page(metrics)));
  f.On("GET", kRun + "/versions",
       Reply::Json(200, testkit::Page({testkit::DiscoveryVersion({{"observationId", "o1"}})})));
  f.On("POST", kRun + "/metric/values/search", Reply::Json(200, testkit::Page(values)));
}

// One list of names feeds both the server's reply, through serve, and the later search of the
// output, so the two cannot drift apart.
struct Case {
  const char* name;
  std::vector<std::string> args;
  std::function<void(FakeDeployment&, const Names&)> serve;
  Names names;  // each starts a padded column of its own line
};

// Each row puts the names into the field that its command prints as a padded column. The wide list
// separates three ways of measuring: 日本語 is nine bytes, three characters and, as terminals usually
// draw it, six columns. The last name is split into two literals because d is a hex digit and
// would otherwise be read as part of \x9b.
std::vector<Case> Cases() {
  // The first of each is plain ASCII, the line the others must match.
  const Names wide = {"plain", "Überweisung", "日本語",
                      "c\x07\xc2\x9b"
                      "d"};
  return {
      {"logs services",
       {"logs", "services"},
       [](FakeDeployment& f, const Names& names) {
         json services = json::array();
         for (const auto& n : names) services.push_back({{"id", n}, {"name", "N"}, {"description", "d"}});
         f.On("GET", kT + "/logs/services", Reply::Json(200, {{"services", services}}));
       },
       wide},
      {"logs",
       {"logs", "tamsel"},
       [](FakeDeployment& f, const Names& names) {
         json entries = json::array();
         for (const auto& n : names) {
           entries.push_back({{"timestamp", "2026-08-07T10:00:00Z"}, {"line", "line"}, {"level", n}});
         }
         f.On("GET", kT + "/logs", Reply::Json(200, {{"entries", entries}, {"count", entries.size()}}));
       },
       {"INFO", "ÜBER", "警告", "W\x07"}},
      {"discovery metrics", {"discovery", "metrics", "run1"}, ServeMetrics, wide},
      {"discovery metrics --stats", {"discovery", "metrics", "run1", "--stats"}, ServeMetrics, wide},
      {"discovery versions logs",
       {"discovery", "versions", "logs", "ver1"},
       [](FakeDeployment& f, const Names& names) {
         // The version points to log9, and the log lines below are served under that id alone, so
         // the command has to go through the version to find them.
         f.On("GET", kT + "/code/discovery/versions/ver1",
              Reply::Json(200, testkit::DiscoveryVersion({{"executionLogId", "log9"}})));
         json logs = json::array();
         for (const auto& n : names) {
           logs.push_back(
               {{"timestamp", "2025-05-05T05:05:05Z"}, {"level", n}, {"message", "msg"}, {"logGroupId", "log9"}});
         }
         f.On("GET", kT + "/utils/logs/log9", Reply::Json(200, {{"logs", logs}}));
       },
       {"INFO", "WÄRN", "警告", "\x07"}},
      {"target score",
       {"target", "score", "-p", kProject, "--show-only", "--target", "c1"},
       [](FakeDeployment& f, const Names& names) {
         f.On("POST", kT + "/code/projects/" + kProject + "/constructs/search",
              Reply::Json(200, testkit::Page({{{"id", "c1"},
                                               {"originalSpecId", "c1-orig"},
                                               {"file", "src/c1.go"},
                                               {"lineno", 1},
                                               {"endLineno", 9},
                                               {"enabled", true},
                                               {"language", "go"},
                                               {"customSpecs", json::array()}}})));
         json tasks = json::array();
         for (const auto& n : names)
           tasks.push_back({{"task", n}, {"aggregatedScore", 1.5}, {"models", json::array()}});
         // Scores are keyed by the construct's originalSpecId, c1-orig, and not by the c1 given on
         // the command line.
         f.On("POST", kT + "/code/versions/scores/list",
              Reply::Json(200, {{"c1-orig", {{"specId", "c1-orig"}, {"aggregatedScore", 1.0}, {"scores", tasks}}}}));
         f.On("POST", kT + "/code/versions/validation/list", Reply::Json(200, json::object()));
       },
       wide},
      {"model list",
       {"model", "list"},
       [](FakeDeployment& f, const Names& names) {
         auto entry = [](size_t i, const std::string& code) {
           return testkit::ModelEntry("id-" + std::to_string(i), code, "M");
         };
         json rest = json::array();
         // The first name already fills the three effort presets, so the rest begins at index 1.
         for (size_t i = 1; i < names.size(); ++i) rest.push_back(entry(i, names[i]));
         f.On("GET", kSorbel + "/v1/models/presets",
              Reply::Json(200, {{"highEffort", entry(0, names[0])},
                                {"mediumEffort", entry(0, names[0])},
                                {"lowEffort", entry(0, names[0])},
                                {"rest", rest},
                                {"updatedAt", "2025-01-01T00:00:00Z"}}));
       },
       wide},
      {"profile catalog",
       {"profile", "catalog", "p1"},
       [](FakeDeployment& f, const Names& names) {
         json items = json::array();
         for (const auto& n : names) items.push_back({{"modelId", n}, {"displayName", "D"}});
         f.On("GET", kSorbel + "/v1/profiles/p1/model-catalog", Reply::Json(200, {{"items", items}}));
       },
       wide},
  };
}

// The display column at which the text after `shown`'s padded column
// starts in the line that holds it (a colon right after it belongs to the
// column), or -1 when no line holds it.
int NextColumn(const std::string& out, const std::string& shown) {
  // Works on the first line that holds the text; later lines with the same text are not looked at.
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t at = line.find(shown);
    if (at == std::string::npos) continue;
    at += shown.size();
    if (at < line.size() && line[at] == ':') ++at;
    while (at < line.size() && line[at] == ' ') ++at;
    // Measured in display columns, because two lines that line up on the screen can differ in
    // bytes: a name with an umlaut takes one byte more than its width. If nothing follows the
    // padding, this is the width of the whole line.
    return core::DisplayWidth(line.substr(0, at));
  }
  return -1;
}

// Runs each command twice, in colour and to a pipe, takes the column after the plain name as the
// measure and requires the same column after the other names.
TEST(Columns, LineUpWhateverTheTextHolds) {
  for (const auto& c : Cases()) {
    for (bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (terminal ? " on a colour terminal" : " to a pipe"));
      FakeDeployment fake;
      ASSERT_TRUE(fake.Start());
      c.serve(fake, c.names);
      testkit::RunOptions o;
      o.env = testkit::DeploymentEnv(fake);
      o.env.push_back({"TERM", "xterm-256color"});
      o.terminal = terminal;
      auto r = testkit::RunInProcess(c.args, o);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      const int want = NextColumn(r.out, c.names.front());
      // Without this check a missing plain name would give -1, and other missing names, giving -1
      // as well, would count as lined up. With a positive measure, a name that is not found fails
      // the comparison below.
      ASSERT_GT(want, 0) << r.out;
      for (const auto& n : c.names) {
        // The search has to use the form that was printed: controls are escaped on a terminal,
        // while a pipe gets the bytes as they came.
        const std::string shown = terminal ? core::EscapeControls(n) : n;
        EXPECT_EQ(NextColumn(r.out, shown), want) << testing::PrintToString(n) << " in\n" << r.out;
      }
    }
  }
}

}  // namespace columns_test
