// The validation group against a fake deployment: status verdicts, results
// with labels and filters, and a started run's hints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace validation_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;

class ValidationCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    json c1 = {{"id", "c1"},
               {"originalSpecId", "orig1"},
               {"file", "a.go"},
               {"lineno", 1},
               {"endLineno", 5},
               {"language", "go"},
               {"customSpecs", {{{"id", "v1234567890"}, {"name", "fast"}, {"content", ""}, {"concreteId", "c1"}}}}};
    fake_.On("POST", kProjectPath + "/constructs/search",
             Reply::Json(200, {{"docs", {c1}},
                               {"totalDocs", 1},
                               {"totalPages", 1},
                               {"hasPrevPage", false},
                               {"hasNextPage", false},
                               {"page", 1},
                               {"pagingCounter", 1}}));
    fake_.On("POST", kT + "/api/code/versions/validation/list",
             Reply::Json(
                 200, {{"orig1",
                        {{{"id", "r1"}, {"filteringId", "f"}, {"type", "unit"}, {"passed", true}, {"runtime", 1.5}}}},
                       {"v1234567890",
                        {{{"id", "r2"},
                          {"filteringId", "f"},
                          {"type", "compilation"},
                          {"passed", false},
                          {"logs", "line one\n\n  \nline two"}}}}}));
  }
};

TEST_F(ValidationCmd, StatusVerdicts) {
  struct Case {
    std::string status;
    std::string last;  // the closing line
    bool onErr;
  } cases[] = {
      {"running", "Validation is still in progress...", false},
      {"success", "View results with: corvane validation results --project <id> --target <target-id>", false},
      {"failed", "Validation failed", true},
      {"cancelled", "Validation was cancelled", false},
      {"unknown", "Status: unknown", false},
      {"", "Status: unknown", false},
  };
  for (const auto& c : cases) {
    json reply = {{"id", "p1"}, {"type", "filter"}};
    if (!c.status.empty()) reply["status"] = c.status;
    fake_.On("GET", kT + "/api/utils/process/p1", Reply::Json(200, reply));
    auto r = Run({"validation", "status", "p1"});
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE((c.onErr ? r.err : r.out).find(c.last), std::string::npos) << c.status << "\n" << r.out << r.err;
  }
}

TEST_F(ValidationCmd, ResultsLabelsFiltersAndLogs) {
  auto r = Run({"validation", "results", "-p", kProject, "--target", " c1 ,c1", "--types", "compile", "--logs"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto req = fake_.RequestsTo("POST", kT + "/api/code/versions/validation/list");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(json::parse(req[0].body)["specIds"], json({"orig1", "v1234567890"}));
  for (const char* want : {"━━━ Original (a.go) ━━━", "━━━ fast ━━━", "  Compile: failed",
                           "    Logs:\n      line one\n      line two\n"}) {
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find("Test:"), std::string::npos) << "filtered out\n" << r.out;

  auto j = Run({"validation", "results", "-p", kProject, "--target", "c1", "--types", "compile"}, true);
  ASSERT_EQ(j.exit_code, 0) << testkit::Describe(j);
  auto doc = json::parse(j.out);
  EXPECT_EQ(doc["orig1"][0]["type"], "unit");
  EXPECT_TRUE(doc["orig1"][0]["cpuTime"].is_null());

  auto none = Run({"validation", "results", "-p", kProject, "--target", "elsewhere"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_NE(none.err.find("no specs found for the specified targets"), std::string::npos) << none.err;
}

TEST_F(ValidationCmd, RunHints) {
  fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
  fake_.On("POST", kProjectPath + "/filter",
           Reply::Json(200, {{"id", "run1"}, {"projectId", kProject}, {"processId", "p7"}, {"types", {"unit"}}}));
  auto r = Run({"validation", "run", "-p", kProject, "--runner", "box", "--version", "v1", "--types", "test"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto body = json::parse(fake_.RequestsTo("POST", kProjectPath + "/filter")[0].body);
  EXPECT_FALSE(body.contains("constructs")) << "versions without targets validate the whole project";
  EXPECT_NE(r.err.find("Scope: all targets"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("  corvane validation status p7"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  corvane validation results --project " + std::string(kProject) + " --target <target-id>"),
            std::string::npos)
      << r.out;
}

}  // namespace validation_test
