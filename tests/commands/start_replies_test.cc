// Starts whose immediate reply already tells how the work went: a reply
// that reports it failed ends the command with status 1 after its record (in
// JSON mode the document is still written); one that reports it under way
// keeps the success line. And the mirror: a start the service took whose
// state cannot be read back says that the work was started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace start_replies_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

// Runs the commands that start work (scans, syncs, discovery runs, tasks, chats) against a fake
// deployment and checks how the service's reply decides the exit status, the error line and the
// record printed. The small builders make a reply around a chosen status. Each test lists rows
// that join a command line to such replies, installs them on the fixture's fake_ and hands the
// command to RunInEachMode, whose callback judges the text and the JSON run alike. The request
// counts are meant for one run, so the callback has to see a log without the requests of earlier
// runs.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
constexpr const char* kModel = "5f0c8c1e-2b7a-4c1d-9e8f-0a1b2c3d4e5f";  // an entry id: no look-up
// These are the paths as the fake receives them. The ids run1 and c1 are written into them, so
// they must agree with the ids in the command lines and in the record builders below.
const std::string kN = "/movrindel-nimbrel-api/v1/projects/" + std::string(kProject);
const std::string kRun = "/movrindel-tamsel/api/code/discovery/runs/run1";
const std::string kM = "/movrindel-mirel-api/v1/tasks";
const std::string kChat = "/movrindel-ravelin/api/v1/agents/runs/c1/respond";

// The ids s1 and y1 are what the tables look for in the output as proof that the record was
// printed.
json scan(const std::string& status) { return testkit::ScanRecord("s1", kProject, status); }
json sync(const std::string& status) { return testkit::SyncRecord("y1", kProject, status); }

// Only the status differs between replies. The id run1 is also the one in kRun, so the same record
// answers both create and continue.
json discoveryRun(const std::string& status) {
  return {{"id", "run1"},
          {"projectId", kProject},
          {"userId", "u"},
          {"status", status},
          {"taskDescription", "Speed up"},
          {"numVersions", 10},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

// A reply to an execute request. The extra members are merged last and replace members of the same
// name: {"processId", ""} turns proc-1 into an empty id. A merge cannot take a member away, so the
// row without any processId writes its reply out in full.
json dispatch(json extra) {
  json d = {{"processId", "proc-1"}, {"taskName", "bench"}};
  d.update(extra);
  return d;
}

// Both status members get the same word, so a row cannot disagree with itself by accident. The
// extra members, such as errorMessage, land at the top level. The default is an empty object
// because update() throws when it is given a null value.
json task(const std::string& agentStatus, json extra = json::object()) {
  json t = testkit::TaskRecord("t1", kProject, {{"agentStatus", agentStatus}, {"status", agentStatus}});
  t.update(extra);
  return t;
}

// The output goes under outputData, so a chat's error sits one level deeper than a task's
// errorMessage. A row that passes {"error", "model refused"} expects that text after "as failed:
// ".
json chat(const std::string& status, json output = json::object()) {
  return {{"id", "c1"},
          {"projectId", kProject},
          {"agentType", "chat"},
          {"status", status},
          {"inputData", {{"initial_message", "Why?"}}},
          {"outputData", output},
          {"createdAt", "2025-03-01T09:30:00Z"},
          {"updatedAt", "2025-03-01T09:30:00Z"},
          {"chatId", "c1"}};
}

using StartReplies = testfixture::DeploymentTest;

// Each start against a failed reply and an ordinary one, in both modes.
TEST_F(StartReplies, AFailedReplyEndsWithStatusOneAfterTheRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;  // the start's request, sent once
    json reply;
    int exit;
    std::string err;      // a piece of standard error
    std::string success;  // the success line, which only an ordinary reply gets
    std::string record;   // a piece of the record, in text and JSON mode
  };
  // Command lines used by several rows are named once, so that those rows differ in the reply
  // alone.
  const std::vector<std::string> scanArgs = {"maintain", "scans", "run", "-p", kProject, "--rule", "r1"};
  const std::vector<std::string> syncArgs = {"maintain", "syncs", "run", "u-1", "-p", kProject};
  const std::vector<std::string> createArgs = {"discovery", "create",  "-p",   kProject,          "-t",
                                               "Speed up",  "--model", kModel, "--skip-execution"};
  const std::vector<std::string> baseline = {"discovery", "baseline", "execute", "run1"};
  const std::vector<std::string> version = {"discovery", "versions", "execute", "run1", "ver1"};
  const std::vector<std::string> taskCreate = {"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start"};
  const std::vector<std::string> chatSend = {"chat", "send", "c1", "-m", "And?"};
  // Both paths hang below run1. The version path also holds ver1, which must match the last
  // argument of the version command.
  const std::string baselinePath = kRun + "/baseline/execute", versionPath = kRun + "/versions/ver1/execute";
  // A dispatch fails here in three ways: an error member without any status, the status "failed",
  // or a processId that is absent or empty. Rows that name no process look for "bench", the
  // taskName, since there is no proc-1 to find. The newline closing each expected error matters:
  // "as failed\n" matches only if no reason follows, while "as failed: bad build\n" wants the
  // reason and nothing more.
  const std::vector<Case> cases = {
      {"scan failed", scanArgs, kN + "/issue-scans", scan("failed"), 1, "the service reports the scan as failed\n",
       "Scan started.", "s1"},
      {"scan cancelled", scanArgs, kN + "/issue-scans", scan("cancelled"), 1,
       "the service reports the scan as cancelled\n", "Scan started.", "s1"},
      {"scan in progress", scanArgs, kN + "/issue-scans", scan("in_progress"), 0, "", "Scan started.", "s1"},
      {"sync failed", syncArgs, kN + "/issue-syncs", sync("failed"), 1, "the service reports the sync as failed\n",
       "Sync started.", "y1"},
      {"sync queued", syncArgs, kN + "/issue-syncs", sync("queued"), 0, "", "Sync started.", "y1"},
      {"discovery create failed", createArgs, "/movrindel-tamsel/api/code/discovery/runs", discoveryRun("failed"), 1,
       "the service reports the discovery run as failed\n", "Discovery run created!", "run1"},
      {"discovery create created", createArgs, "/movrindel-tamsel/api/code/discovery/runs", discoveryRun("created"), 0,
       "", "Discovery run created!", "run1"},
      {"discovery continue cancelled",
       {"discovery", "continue", "run1"},
       kRun + "/continue",
       discoveryRun("cancelled"),
       1,
       "the service reports the discovery run as cancelled\n",
       "Discovery run extended by",
       "run1"},
      {"discovery continue running",
       {"discovery", "continue", "run1"},
       kRun + "/continue",
       discoveryRun("running"),
       0,
       "",
       "Discovery run extended by",
       "run1"},
      {"baseline with an error member", baseline, baselinePath, dispatch({{"error", "no runner online"}}), 1,
       "the service reports the baseline execution as failed: no runner online\n", "Baseline execution dispatched.",
       "proc-1"},
      {"baseline failed with a message", baseline, baselinePath,
       dispatch({{"status", "failed"}, {"message", "bad build"}}), 1,
       "the service reports the baseline execution as failed: bad build\n", "Baseline execution dispatched.", "proc-1"},
      {"baseline with no process",
       baseline,
       baselinePath,
       {{"taskName", "bench"}},
       1,
       "the service started no baseline execution: its reply names no process\n",
       "Baseline execution dispatched.",
       "bench"},
      {"baseline dispatched", baseline, baselinePath, dispatch({{"status", "queued"}}), 0, "",
       "Baseline execution dispatched.", "proc-1"},
      {"version failed", version, versionPath, dispatch({{"status", "failed"}}), 1,
       "the service reports the version execution as failed\n", "Version execution dispatched.", "proc-1"},
      {"version with an empty process id", version, versionPath, dispatch({{"processId", ""}}), 1,
       "the service started no version execution: its reply names no process\n", "Version execution dispatched.",
       "bench"},
      {"version dispatched", version, versionPath, dispatch(json::object()), 0, "", "Version execution dispatched.",
       "proc-1"},
      {"task create failed", taskCreate, kM, task("failed", {{"errorMessage", "no quota"}}), 1,
       "the service reports the task as failed: no quota\n", "Task created successfully!", "t1"},
      {"task create queued", taskCreate, kM, task("queued"), 0, "", "Task created successfully!", "t1"},
      {"chat failed", chatSend, kChat, chat("failed", {{"error", "model refused"}}), 1,
       "the service reports the chat as failed: model refused\n", "Message sent", "c1"},
      {"chat cancelled", chatSend, kChat, chat("cancelled"), 1, "the service reports the chat as cancelled\n",
       "Message sent", "c1"},
      {"chat running, an earlier run's error aside", chatSend, kChat, chat("running", {{"error", "old"}}), 0, "",
       "Message sent", "c1"},
  };
  for (const auto& c : cases) {
    // The checks below are shared by all rows, so the trace is what tells which row failed.
    SCOPED_TRACE(c.name);
    // Several rows use the same path, so the reply set here has to take the place of the one from
    // the row before.
    fake_.On("POST", c.path, Reply::Json(200, c.reply));
    RunInEachMode(c.args, [&](const testkit::RunResult& r, bool asJSON) {
      EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
      // One request in total, together with one POST to the row's path, leaves no room for a poll,
      // a look-up or a second try.
      EXPECT_EQ(fake_.Requests().size(), 1u) << "the start only, no wait";
      EXPECT_EQ(fake_.Count("POST", c.path), 1u);
      if (c.exit == 0) {
        // Both wordings of a failed start begin with "the service", so the absence of that piece
        // covers them together. It also shows that an old error in a running chat's output is not
        // reported.
        EXPECT_THAT(r.err, Not(HasSubstr("the service")));
      } else {
        EXPECT_THAT(r.err, HasSubstr(c.err));
      }
      if (asJSON) {
        auto doc = testkit::ParseOneJSON(r.out);
        // An ASSERT inside the lambda returns from the lambda alone. It keeps the next line from
        // reading a missing document, and the remaining modes and rows still run.
        ASSERT_TRUE(doc) << r.out;
        // The search runs over the dumped document, so the id may stand at any depth and commands
        // with different layouts can share the check.
        EXPECT_THAT(doc->dump(), HasSubstr(c.record));
      } else {
        EXPECT_THAT(r.out, HasSubstr(c.record));
        if (c.exit == 0) {
          EXPECT_THAT(r.out, HasSubstr(c.success));
        } else {
          // A failed start still prints its record, but the line that claims success must be gone.
          EXPECT_THAT(r.out, Not(HasSubstr(c.success)));
        }
      }
    });
  }
}

// A start with --wait whose reply already failed does not wait for it.
TEST_F(StartReplies, AFailedReplyIsNotWaitedOn) {
  // There is no exit member because each row here ends with status 1.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    json reply;
    std::string err;
  } cases[] = {
      {"scan",
       {"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--wait"},
       kN + "/issue-scans",
       scan("failed"),
       "the service reports the scan as failed\n"},
      {"sync",
       {"maintain", "syncs", "run", "-p", kProject, "--wait"},
       kN + "/issue-syncs",
       sync("cancelled"),
       "the service reports the sync as cancelled\n"},
      {"task create",
       {"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start", "--wait"},
       kM,
       task("failed"),
       "the service reports the task as failed\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("POST", c.path, Reply::Json(200, c.reply));
    RunInEachMode(c.args, [&](const testkit::RunResult& r, bool asJSON) {
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      // With --wait a command would go on to ask for the state. A total of one request shows that
      // the failed reply settled the matter.
      EXPECT_EQ(fake_.Requests().size(), 1u) << "no poll";
      EXPECT_THAT(r.err, HasSubstr(c.err));
      if (asJSON) {
        EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      }
    });
  }
}

// task start: the forced start, then the task read back. A start the service
// refused is a failed start; one it took is a started task, whatever the
// read shows; a read that reports the run failed fails after the record.
TEST_F(StartReplies, TaskStartSaysWhatTheServiceDid) {
  // After an accepted start the exit status follows the read: a 500 gives 5, a 404 gives 4, and a
  // null body or an unknown status gives 1. A read that says "failed" gives 1 as well, but by way
  // of the record.
  struct Case {
    const char* name;
    Reply start;
    // This is installed for the refused start too. There it says "running", yet the expected
    // result is still the 409 of the start.
    Reply read;
    int exit;
    std::string err;  // a piece of standard error; none of "failed" when empty
    std::string out;  // a piece of standard output in text mode
  } cases[] = {
      {"read fails with 500", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}),
       Reply::Json(500, {{"detail", "db down"}}), 5,
       "task t1 was started, but reading its state failed: 500 Internal Server Error", ""},
      {"read fails with 404", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}),
       Reply::Json(404, {{"detail", "gone"}}), 4, "task t1 was started, but reading its state failed: 404 Not Found",
       ""},
      {"read gives null", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}),
       Reply::Json(200, nullptr), 1, "task t1 was started, but reading its state failed: ", ""},
      {"read gives a status the client does not know",
       Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}), Reply::Json(200, task("warming_up")), 1,
       "task t1 was started, but reading its state failed: ", ""},
      {"start refused", Reply::Json(409, {{"detail", "already running"}}), Reply::Json(200, task("running")), 1,
       "failed to start task: 409 Conflict", ""},
      {"read says failed", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}),
       Reply::Json(200, task("failed", {{"errorMessage", "no quota"}})), 1,
       "the service reports the task as failed: no quota\n", "Agent Status"},
      {"read says running", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}),
       Reply::Json(200, task("running", {{"errorMessage", "earlier run"}})), 0, "", "Task started successfully!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("POST", kM + "/t1/run", c.start);
    fake_.On("GET", kM + "/t1", c.read);
    RunInEachMode({"task", "start", "t1"}, [&](const testkit::RunResult& r, bool asJSON) {
      EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
      EXPECT_EQ(fake_.Count("POST", kM + "/t1/run"), 1u);
      // At most one read: a refused start may do without it, and a read that failed is not tried
      // again.
      EXPECT_LE(fake_.Count("GET", kM + "/t1"), 1u);
      if (c.err.empty()) {
        // The running row carries an errorMessage from an earlier run. Nothing of it may be
        // reported as a failure while the status says "running".
        EXPECT_THAT(r.err, Not(HasSubstr("failed")));
      } else {
        EXPECT_THAT(r.err, HasSubstr(c.err));
      }
      // The two messages contradict each other when joined, so a failed read must not be wrapped
      // in the wording for a refused start.
      EXPECT_THAT(r.err, Not(HasSubstr("failed to start task: task t1 was started")));
      if (!asJSON) {
        EXPECT_THAT(r.out, HasSubstr(c.out));
      } else if (c.out.empty()) {
        // In JSON mode these rows must leave standard output wholly empty, not with a null or a
        // partial document, so a reader of the output cannot take it for a task.
        EXPECT_EQ(r.out, "") << "no record was read";
      }
    });
  }
}

}  // namespace start_replies_test
