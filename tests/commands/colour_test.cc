// Text commands on a colour terminal: the program's styles reach the
// terminal as sequences, never as text, and service text is escaped once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/testkit/inprocess.h"
#include "tests/testkit/styles.h"
#include "tests/testkit/testkit.h"

namespace colour_test {

using nlohmann::json;
using testkit::Reply;

// Passed to -p and stored as the record's projectId, so the project a command asks for is the one
// its reply names.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kModel = "5f0c8c1e-2b7a-4c1d-9e8f-0a1b2c3d4e5f";
// ESC, BEL, a C1 control and a whole colour sequence.
const std::string kHostile = "n\x1b[31mx\x07y\xc2\x9bz";
const std::string kShown = "n\\x1b[31mx\\x07y\\u009bz";

using namespace testkit::styles;

// One record that every command here can read as its own: unknown keys are
// ignored by every decoder.
json Record(json extra = json::object()) {
  // All twelve flags are true, so the shared reply marks no action as disallowed.
  json affordances = json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    affordances[k] = true;
  }
  // The hostile text sits in name, taskDescription, title and initial_message. The table below
  // leans on the plain values beside it: complete stands in taskStatus, success in
  // executionStatus, completed in lifecycle and high in severity, so changing one of these changes
  // what a row must expect.
  json r = {{"id", "x1"},
            {"projectId", kProject},
            {"userId", "u"},
            {"status", "running"},
            {"name", kHostile},
            {"taskDescription", kHostile},
            {"numVersions", 10},
            {"createdAt", "2025-01-01T00:00:00Z"},
            {"updatedAt", "2025-01-01T00:00:00Z"},
            {"discoveryRunId", "run1"},
            {"title", kHostile},
            {"hypothesis", "h"},
            {"createdBy", "user"},
            {"versionNumber", 3},
            {"lifecycle", "completed"},
            {"executionStatus", "success"},
            {"experimentId", "exp1"},
            {"taskType", "agent"},
            {"taskStatus", "complete"},
            {"agentStatus", "running"},
            {"position", 1},
            {"affordances", affordances},
            {"agentType", "chat"},
            {"inputData", {{"initial_message", kHostile}, {"model_type", "m"}}},
            {"chatId", "c1"},
            {"displayId", "ISS-1"},
            {"ruleId", "r1"},
            {"scanId", "s1"},
            {"severity", "high"},
            {"sizeOfFix", ""},
            {"complexityOfFix", "small"},
            {"confidence", 0.8},
            {"filePath", "src/a.c"},
            {"lineStart", 12},
            {"lineEnd", 14},
            {"commitSha", ""},
            {"description", ""},
            {"validity", "not_set"},
            {"fixStatus", ""},
            {"syncStatus", ""},
            {"prStatus", nullptr},
            {"prUrl", nullptr},
            {"changesetId", nullptr},
            {"fixChatId", nullptr},
            {"ruleIds", {"r1"}},
            {"modelId", nullptr},
            {"targetIssueCount", 5},
            {"scanPaths", json::array()},
            {"category", "reliability"},
            {"tags", {"io"}},
            {"scanDescription", ""},
            {"codeDescription", ""},
            {"reviewDescription", ""},
            {"markdown", ""},
            {"metadata", {{"isNew", false}, {"isDraft", true}}},
            {"issueIds", json::array()},
            {"agentRunId", "ar1"}};
  // Top-level keys in extra replace those above: {"status", "done"} turns running into done and
  // leaves the rest. The default argument is an empty object because update throws on a null
  // value.
  r.update(extra);
  return r;
}

// A metric schema file for the commands that send one.
std::string Schema() {
  const std::string path = ::testing::TempDir() + "/colour_schema.json";
  // The stream is a temporary, so it is closed, and the text flushed, before the path is returned.
  // A second call writes the same text to the same path, which lets two rows of the table share
  // it.
  std::ofstream(path) << R"([{"metricId":"lat","source":"worker","higherIsBetter":true,"importance":1}])";
  return path;
}

// Runs one command per row against a server that answers with the row's reply, then looks at the
// output from both sides: the program's own styles must arrive as working sequences, and controls
// that came from the service must arrive as visible text.
TEST(ColourTerminal, StylesAreSequencesAndServiceTextIsEscapedOnce) {
  // One command line with the reply it gets. A row with hostile set to false does not have to show
  // kShown, but it is still searched for raw control bytes, so text that slips through unescaped
  // fails there too.
  struct Case {
    std::vector<std::string> args;
    json reply;
    std::vector<std::string> styled;  // each in standard output
    bool hostile = true;              // kHostile is among what it prints
  } cases[] = {
      {{"status"}, Record(), {In(kSuccess, "ok")}, false},
      {{"task", "get", "t1"}, Record(), {In(kSuccess, "complete"), In(kWarning, "running")}},
      {{"task", "list", "-p", kProject},
       testkit::Page({Record()}),
       {In(kSuccess, "complete"), In(kWarning, "running")}},
      {{"task", "stop", "t1"}, Record(), {In(kSuccess, "complete")}},
      {{"chat", "get", "c1"}, Record(), {In(kSuccess, "running")}, false},
      {{"chat", "list", "-p", kProject}, testkit::Page({Record()}), {In(kSuccess, "running")}, false},
      {{"chat", "create", "-p", kProject, "-m", "hi", "--auto-start=false"},
       Record(),
       {In(kSuccess, "running")},
       false},
      {{"chat", "send", "c1", "-m", "hi"}, Record(), {In(kSuccess, "running")}, false},
      {{"chat", "cancel", "c1"}, Record(), {In(kSuccess, "running")}},
      {{"maintain", "issues", "get", "u-1"}, Record(), {In(kError, "high"), In(kSuccess, "running")}},
      {{"maintain", "issues", "list", "-p", kProject}, testkit::Page({Record()}), {In(kError, "high")}},
      {{"maintain", "rules", "create", "-p", kProject, "--prompt", "p"}, Record(), {In(kWarning, "[DRAFT] ")}},
      {{"maintain", "rules", "update", "r1", "-p", kProject, "--name", "n"}, Record(), {In(kWarning, "[DRAFT] ")}},
      {{"maintain", "scans", "run", "-p", kProject, "--rule", "r1"}, Record(), {In(kSuccess, "running")}, false},
      {{"maintain", "syncs", "run", "-p", kProject}, Record(), {In(kSuccess, "running")}, false},
      {{"maintain", "scans", "list", "-p", kProject},
       testkit::Page({Record({{"status", "done"}})}),
       {In(kSuccess, "\u2713")},
       false},
      {{"discovery", "get", "run1"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "cancel", "run1"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "continue", "run1"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "update", "run1", "--runner", "r"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "create", "-p", kProject, "-t", "T", "--model", kModel, "--skip-execution", "--compile-cmd", "m"},
       Record(),
       {In(kSuccess, "running")}},
      {{"discovery", "baseline", "set", "run1", "--metrics-schema", Schema()}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "metrics-schema", "set", "run1", "-f", Schema()}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "experiments", "create", "run1", "--title", "t", "--hypothesis", "h"},
       Record(),
       {In(kSuccess, "running")}},
      {{"discovery", "experiments", "update", "exp1"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "versions", "create", "run1", "--experiment", "exp1"}, Record(), {In(kSuccess, "success")}, false},
      {{"discovery", "versions", "update", "ver1", "--fitness", "0.5"}, Record(), {In(kSuccess, "success")}, false},
      {{"discovery", "list", "-p", kProject}, testkit::Page({Record()}), {In(kWarning, "\u25CF")}, false},
      {{"discovery", "experiments", "get", "exp1"}, Record(), {In(kSuccess, "running")}},
      {{"discovery", "experiments", "list", "run1"},
       testkit::Page({Record({{"status", "refuted"}})}),
       {In(kError, "\u2717")}},
      {{"discovery", "versions", "get", "ver1"}, Record(), {In(kValue, "completed"), In(kSuccess, "success")}, false},
      {{"discovery", "versions", "list", "run1"}, testkit::Page({Record()}), {In(kSuccess, "\u2713")}, false},
  };
  for (const auto& c : cases) {
    // A new server for each row, so that nothing set up for one command can answer the next.
    testkit::FakeDeployment fake;
    ASSERT_TRUE(fake.Start());
    // No route is set, so one body serves whatever the command requests, in whatever order. That
    // is why Record has to carry the keys of so many kinds of object at once.
    fake.SetDefault(Reply::Json(200, c.reply));
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake);
    // TERM is fixed here so that the expected sequences do not depend on the terminal the tests
    // are started from.
    o.env.push_back({"TERM", "xterm-256color"});
    o.terminal = true;
    auto r = testkit::RunInProcess(c.args, o);
    std::string what;
    for (const auto& a : c.args) what += a + " ";
    EXPECT_EQ(r.exit_code, 0) << what << " " << testkit::Describe(r);
    // The output of a failed command would only add more failures to the one just reported; the
    // remaining rows still run.
    if (r.exit_code != 0) continue;
    // Text shown wrongly may turn up on either stream, so the searches for what must be absent
    // cover both. The styles and kShown are looked for in standard output alone.
    const std::string all = r.out + r.err;
    // Beginnings of a style that was itself escaped, in hex, JSON and caret notation. A bare \x1b[
    // cannot be in this list, because the rightly escaped service text holds \x1b[31m and would
    // match it.
    for (const char* shown : {"\\x1b[1;", "\\x1b[38;5;", "\\x1b[0m", "\\u001b[", "^[["}) {
      EXPECT_EQ(all.find(shown), std::string::npos) << what << ": a style shown as text\n" << all;
    }
    for (const auto& s : c.styled) EXPECT_NE(r.out.find(s), std::string::npos) << what << ": " << s << "\n" << r.out;
    if (c.hostile) {
      EXPECT_NE(r.out.find(kShown), std::string::npos) << what << "\n" << r.out;
    }
    // A lone ESC cannot be searched for, since the program's styles begin with one. The service's
    // whole sequence is used instead, which works as long as no style consists of exactly those
    // bytes.
    for (const char* raw : {"\x1b[31m", "\x07", "\xc2\x9b"}) {
      EXPECT_EQ(all.find(raw), std::string::npos) << what << ": raw control on the terminal";
    }
  }
}

}  // namespace colour_test
