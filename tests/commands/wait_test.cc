// Every command's --wait against a fake deployment whose work never ends:
// the id of what was started comes before the wait, and a wait that times
// out or is interrupted says the work may still run and how to look at it.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pty_session.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace wait_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
const std::string kM = "/movrindel-mirel-api";
const std::string kN = "/movrindel-nimbrel-api/v1/projects/" + std::string(kProject);

json task(const std::string& id) {
  json a = json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    a[k] = false;
  }
  return {{"id", id},
          {"name", "Task"},
          {"taskType", "agent"},
          {"taskStatus", "todo"},
          {"agentStatus", "running"},
          {"status", "running"},
          {"projectId", kProject},
          {"userId", "u1"},
          {"position", 1},
          {"createdAt", "2025-03-01T09:30:00"},
          {"updatedAt", "2025-03-01T09:30:00"},
          {"affordances", a}};
}

json scan(const std::string& id) {
  return {{"id", id},
          {"projectId", kProject},
          {"chatId", "c1"},
          {"status", "in_progress"},
          {"ruleIds", {"r1"}},
          {"modelId", nullptr},
          {"commitSha", ""},
          {"targetIssueCount", 5},
          {"scanPaths", json::array()},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

json sync(const std::string& id) {
  return {{"id", id},
          {"projectId", kProject},
          {"agentRunId", "a1"},
          {"status", "in_progress"},
          {"issueIds", json::array()},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

class Wait : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
    fake_.On("POST", kProjectPath + "/filter",
             Reply::Json(200, {{"id", "val-1"},
                               {"projectId", kProject},
                               {"processId", "proc-1"},
                               {"types", {"unit"}},
                               {"status", "created"}}));
    fake_.On("GET", kT + "/api/utils/process/proc-1",
             Reply::Json(200, {{"id", "proc-1"}, {"type", "filter"}, {"status", "running"}}));
    json opt = {{"id", "opt-1"}, {"projectId", kProject}, {"userId", "u1"}, {"name", "o"}, {"processId", "p2"}};
    fake_.On("POST", kProjectPath + "/optimise", Reply::Json(200, opt));
    fake_.On("POST", kT + "/api/code/optimisations/opt-1/start", Reply::Json(200, opt));
    fake_.On("GET", kT + "/api/code/optimisations/opt-1/status", Reply::Json(200, {{"status", "running"}}));
    fake_.On("POST", kM + "/v1/tasks", Reply::Json(201, task("task-1")));
    fake_.On("POST", kM + "/v1/tasks/task-1/run", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}));
    fake_.On("GET", kM + "/v1/tasks/task-1", Reply::Json(200, task("task-1")));
    fake_.On("POST", kN + "/issue-scans", Reply::Json(201, scan("scan-1")));
    fake_.On("GET", kN + "/issue-scans", Reply::Json(200, testkit::Page({scan("scan-1")})));
    fake_.On("POST", kN + "/issue-syncs", Reply::Json(201, sync("sync-1")));
    fake_.On("GET", kN + "/issue-syncs", Reply::Json(200, testkit::Page({sync("sync-1")})));
  }
};

struct WaitCase {
  std::vector<std::string> args;
  std::string started;  // the id line before the wait
  std::string status;   // the command that shows the work's status
};

const std::vector<WaitCase>& Cases() {
  static const std::vector<WaitCase> cases = {
      {{"validation", "run", "-p", kProject, "--runner", "box"},
       "Process ID: proc-1",
       "corvane validation status proc-1"},
      {{"target", "validate", "-p", kProject, "--runner", "box"},
       "Process ID: proc-1",
       "corvane validation status proc-1"},
      {{"optimisation", "create", "-p", kProject, "--all-enabled"},
       "Optimisation ID: opt-1",
       "corvane optimisation status opt-1"},
      {{"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start"},
       "Task ID: task-1",
       "corvane task get task-1"},
      {{"task", "start", "task-1"}, "Task ID: task-1", "corvane task get task-1"},
      {{"maintain", "scans", "run", "-p", kProject, "--rule", "r1"},
       "Scan ID: scan-1",
       "corvane maintain scans list --project " + std::string(kProject)},
      {{"maintain", "syncs", "run", "-p", kProject},
       "Sync ID: sync-1",
       "corvane maintain syncs list --project " + std::string(kProject)},
  };
  return cases;
}

TEST_F(Wait, TimeOutNamesTheWorkAndItsStatusCommand) {
  for (bool json : {false, true}) {
    for (const auto& c : Cases()) {
      auto args = c.args;
      args.insert(args.end(), {"--wait", "--timeout", "30ms"});
      auto r = Run(args, json);
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + (json ? " (JSON)" : ""));
      EXPECT_EQ(r.exit_code, 6) << testkit::Describe(r);
      const auto started = r.err.find(c.started + "\n");
      EXPECT_NE(started, std::string::npos) << r.err;
      EXPECT_LT(started, r.err.find("Waiting for")) << r.err;
      EXPECT_NE(r.err.find("may still be running. Check its status with:\n  " + c.status + "\n"), std::string::npos)
          << r.err;
    }
  }
}

// A wait that ends before the work's own outcome is read, whatever ends it,
// says the work may go on and how to look at it; a status word this program
// does not know is named.
TEST_F(Wait, EveryEarlyEndNamesTheStatusCommand) {
  const struct Poll {
    std::vector<std::string> args;
    std::string path;      // what the wait polls
    int reads_before = 0;  // reads of it the start makes itself
    json running;          // its reply while the work runs
    std::string key;       // where its status word stands
    std::string status;    // the command that shows the work's status
  } polls[] = {
      {{"validation", "run", "-p", kProject, "--runner", "box"},
       kT + "/api/utils/process/proc-1",
       0,
       {{"id", "proc-1"}, {"type", "filter"}, {"status", "running"}},
       "status",
       "corvane validation status proc-1"},
      {{"optimisation", "create", "-p", kProject, "--all-enabled"},
       kT + "/api/code/optimisations/opt-1/status",
       0,
       {{"status", "running"}},
       "status",
       "corvane optimisation status opt-1"},
      {{"task", "start", "task-1"},
       kM + "/v1/tasks/task-1",
       1,
       task("task-1"),
       "agentStatus",
       "corvane task get task-1"},
  };
  struct End {
    std::string name;
    std::function<Reply(const json& running, const std::string& key)> reply;
    int exit;
    std::string said;  // in standard error
  };
  const std::vector<End> ends = {
      {"time-out", [](const json& r, const std::string&) { return Reply::Json(200, r); }, 6,
       "timed out waiting for operation to complete"},
      {"500", [](const json&, const std::string&) { return Reply::Json(500, {{"detail", "poll broke"}}); }, 5,
       "poll broke"},
      {"404", [](const json&, const std::string&) { return Reply::Json(404, {{"detail", "no such run"}}); }, 4,
       "no such run"},
      {"connection closed",
       [](const json&, const std::string&) {
         Reply r = Reply::Json(200, {{"status", "running"}});
         r.broken = true;
         return r;
       },
       1, "transfer closed"},
      {"unknown status word",
       [](const json& r, const std::string& key) {
         json j = r;
         j[key] = "canceled";
         return Reply::Json(200, j);
       },
       1, "the service reported status \"canceled\", which this program does not know"},
  };
  for (const auto& p : polls) {
    for (const auto& e : ends) {
      for (bool json_mode : {false, true}) {
        SCOPED_TRACE(p.args[0] + " " + p.args[1] + ", " + e.name + (json_mode ? " (JSON)" : ""));
        auto reads = std::make_shared<std::atomic<int>>(0);
        fake_.On("GET", p.path, [=, &p](const testkit::RecordedRequest&) {
          return (*reads)++ < p.reads_before ? Reply::Json(200, p.running) : e.reply(p.running, p.key);
        });
        auto args = p.args;
        args.insert(args.end(), {"--wait", "--timeout", "30ms"});
        auto r = Run(args, json_mode);
        EXPECT_EQ(r.exit_code, e.exit) << testkit::Describe(r);
        EXPECT_NE(r.err.find(e.said), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("may still be running. Check its status with:\n  " + p.status + "\n"), std::string::npos)
            << r.err;
        EXPECT_EQ(r.err.find("is not a valid"), std::string::npos) << r.err;
        if (json_mode) {
          EXPECT_EQ(r.out, "");
        }
      }
    }
  }
}

TEST_F(Wait, TimeoutOfZeroOrBelowIsRefusedBeforeAnythingIsSent) {
  for (const char* timeout : {"--timeout=0s", "--timeout=-1m"}) {
    for (const auto& c : Cases()) {
      fake_.ClearRequests();
      auto args = c.args;
      args.insert(args.end(), {"--wait", timeout});
      auto r = Run(args);
      SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + timeout);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_NE(r.err.find("must be greater than zero"), std::string::npos) << r.err;
      EXPECT_TRUE(fake_.Requests().empty());
    }
  }
  auto r = Run({"changeset", "publish", "cs-1", "-p", kProject, "--timeout=0s"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("invalid --timeout 0s: must be greater than zero"), std::string::npos) << r.err;
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(Wait, InterruptedWaitNamesTheStatusCommand) {
  TESTKIT_NEEDS_PTY();
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  o.env.push_back({"NO_COLOR", "1"});
  auto s = testkit::PtySession::Start({"optimisation", "create", "-p", kProject, "--all-enabled", "--wait"}, o);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Optimisation ID: opt-1"));
  ASSERT_TRUE((*s)->ExpectOutput("Waiting for optimisation to complete"));
  ASSERT_TRUE((*s)->Send("\x03"));
  ASSERT_TRUE((*s)->ExpectOutput("may still be running. Check its status with:"));
  ASSERT_TRUE((*s)->ExpectOutput("corvane optimisation status opt-1"));
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
}

// Ctrl-C during a scan's wait is reported by one error line, not one of the
// wait's own and then the final one.
TEST_F(Wait, InterruptedScanWaitPrintsOneErrorLine) {
  TESTKIT_NEEDS_PTY();
  testkit::PtyOptions o;
  o.env = testkit::DeploymentEnv(fake_);
  o.env.push_back({"NO_COLOR", "1"});
  auto s = testkit::PtySession::Start({"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--wait"}, o);
  ASSERT_TRUE(s) << s.error().Text();
  ASSERT_TRUE((*s)->ExpectOutput("Scan ID: scan-1"));
  ASSERT_TRUE((*s)->ExpectOutput("Waiting for scan to complete"));
  ASSERT_TRUE((*s)->Send("\x03"));
  auto code = (*s)->Wait();
  ASSERT_TRUE(code);
  EXPECT_NE(*code, 0);
  const std::string& out = (*s)->Output();
  size_t lines = 0;
  for (size_t at = out.find("canceled"); at != std::string::npos; at = out.find("canceled", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << out;
}

}  // namespace wait_test
