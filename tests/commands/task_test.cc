// The task group against a fake deployment: listings and their filter, one
// task's details, creation and start with their waits, stop, the agent log,
// deletion, and the pull request from a finished task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace task_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

// Goes both into the records task() builds and after -p on the command line, and the create test
// expects it back in the request body, so the three have to agree.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// Path prefix for the task routes. Stubs and request counts are built from the same string,
// because a count on a path that differs from the stub's would be zero and let the "nothing was
// sent" checks pass for the wrong reason.
const std::string kM = "/movrindel-mirel-api";

json affordances(std::vector<std::string> on = {}) { return testkit::TaskAffordances(on); }

// Builds the record for one task in kProject. The fields in extra are the ones a test cares about;
// what a test leaves out is up to TaskRecord.
json task(const std::string& id, json extra = json::object()) {
  return testkit::TaskRecord(id, kProject, std::move(extra));
}

class TaskCmd : public testfixture::DeploymentTest {
 protected:
  // Merges env with the environment that points the command at the fake, so a test can set a
  // variable and still reach the stubs. args is taken by value, so putting the output flag in
  // front of the subcommand leaves the caller's list alone. Inside this function the name json is
  // the bool parameter and hides the JSON type.
  testkit::RunResult RunEnv(std::vector<std::string> args, testkit::Pairs env, bool json = false) {
    if (json) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = testkit::MergeEnv(testkit::DeploymentEnv(fake_), env);
    return testkit::RunInProcess(args, o);
  }
};

TEST_F(TaskCmd, ListFiltersByStatusOnTheClient) {
  fake_.On("GET", kM + "/v1/tasks",
           Reply::Json(200, testkit::Page({task("a", {{"taskStatus", "complete"}, {"agentStatus", "agent_done"}}),
                                           task("b", {{"agentStatus", "running"}}), task("c")},
                                          {.totalDocs = 3})));
  const struct {
    std::string status;
    std::vector<std::string> ids;
  } cases[] = {{"", {"a", "b", "c"}}, {"done", {"a"}}, {"in_progress", {"b"}}, {"todo", {"b", "c"}}, {"skipped", {}}};
  for (const auto& c : cases) {
    std::vector<std::string> args = {"task", "list", "-p", kProject};
    if (!c.status.empty()) args.insert(args.end(), {"--status", c.status});
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    std::vector<std::string> got;
    const json doc = json::parse(r.out);
    for (const auto& d : doc["docs"]) got.push_back(d["id"]);
    // Comparing vectors checks the order too, so filtering has to keep the order of the served
    // page.
    EXPECT_EQ(got, c.ids) << c.status;
  }
  // The service takes no status filter, so none is sent.
  EXPECT_FALSE(fake_.RequestsTo("GET", kM + "/v1/tasks").back().Query("status"));

  // All three tasks fit on the one page, so the footer counts them and gives no hint about asking
  // for another page.
  auto text = Run({"task", "list", "-p", kProject});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  EXPECT_THAT(text.out, HasSubstr("    Agent:"));
  EXPECT_THAT(text.out, HasSubstr("Page 1 of 1 (3 total tasks)"));
  EXPECT_THAT(text.out, Not(HasSubstr("Use --page")));
}

TEST_F(TaskCmd, GetShowsEnabledActions) {
  // The second row enables canFocus as well and still expects no Focus line: an enabled affordance
  // does not have to be shown as an action. The first row enables nothing and expects the fallback
  // line with no tick mark.
  const struct {
    std::vector<std::string> on;
    std::vector<std::string> want, absent;
  } cases[] = {
      {{}, {"  No actions available"}, {"✓"}},
      {{"canRespond", "canStart", "canFocus"}, {"✓ Start\n", "✓ Respond\n"}, {"No actions", "Focus"}},
  };
  for (const auto& c : cases) {
    // Stubbed again on each pass, since the reply for the same path has to change with the row.
    fake_.On(
        "GET", kM + "/v1/tasks/t1",
        Reply::Json(
            200,
            task("t1", {{"affordances", affordances(c.on)}, {"errorMessage", "boom\x1b[2J"}, {"changesetId", "cs1"}})));
    auto r = Run({"task", "get", "t1"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    for (const auto& w : c.want) EXPECT_THAT(r.out, HasSubstr(w));
    for (const auto& a : c.absent) EXPECT_THAT(r.out, Not(HasSubstr(a)));
    EXPECT_THAT(r.out, HasSubstr("Changeset"));
  }
}

TEST_F(TaskCmd, CreateAndStartWaits) {
  // The status the wait ends on decides the exit code: ready_for_review and agent_done give 0,
  // failed and stopped give 1. With a timeout of 1ns and a task that stays running, the wait runs
  // out and the code is 6. An empty want matches any output, so that row checks the code alone.
  const struct {
    std::vector<std::string> args;
    bool json;
    std::string finalStatus;
    int exit;
    std::string want;
  } cases[] = {
      {{"task", "create", "-p", kProject, "--prompt", "fix", "--wait"},
       false,
       "pending",
       1,
       "--wait requires --auto-start"},
      {{"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start", "--wait"},
       false,
       "ready_for_review",
       0,
       "Task will start automatically..."},
      {{"task", "create", "-p", kProject, "--prompt", "fix", "--auto-start", "--wait"},
       true,
       "failed",
       1,
       "\"agentStatus\": \"failed\""},
      {{"task", "start", "t1", "--wait"}, false, "stopped", 1, "Task agent stopped"},
      {{"task", "start", "t1", "--wait"}, true, "agent_done", 0, "\"agentStatus\": \"agent_done\""},
      {{"task", "start", "t1", "--wait", "--timeout", "1ns"}, false, "running", 6, ""},
  };
  fake_.On("POST", kM + "/v1/tasks/t1/run", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}));
  for (const auto& c : cases) {
    // Makes the counts belong to one row, so the check for zero creations holds wherever its row
    // stands in the table.
    fake_.ClearRequests();
    fake_.On("POST", kM + "/v1/tasks", Reply::Json(201, task("t1")));
    // The task shows its last status from the first read on, so a wait can finish without the
    // reply changing midway.
    fake_.On("GET", kM + "/v1/tasks/t1", Reply::Json(200, task("t1", {{"agentStatus", c.finalStatus}})));
    auto r = Run(c.args, c.json);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    // The streams are joined because the wanted text may be an error message or part of the normal
    // output, depending on the row.
    EXPECT_THAT(r.out + r.err, HasSubstr(c.want)) << testkit::Describe(r);
    // Picks out the row where --wait is given without --auto-start. The bad combination has to be
    // refused before the create request goes out, or a task would be left behind by a command that
    // failed.
    if (c.want.starts_with("--wait")) {
      EXPECT_EQ(fake_.Count("POST", kM + "/v1/tasks"), 0u);
    }
  }
}

TEST_F(TaskCmd, ModelTypeAndCreateBody) {
  fake_.On("POST", kM + "/v1/tasks", Reply::Json(201, task("t1")));
  fake_.On("POST", kM + "/v1/tasks/t1/run", Reply::Json(200, {{"id", "r"}, {"agentType", "c"}, {"status", "q"}}));
  fake_.On("GET", kM + "/v1/tasks/t1", Reply::Json(200, task("t1")));
  auto c = RunEnv({"task", "create", "-p", kProject, "--prompt", "fix"}, {{"CORVANE_MODEL_TYPE", "cfg-model"}});
  ASSERT_EQ(c.exit_code, 0) << testkit::Describe(c);
  // The whole body is compared, so an unexpected extra field fails as well as a missing one;
  // parsing first makes key order irrelevant. The model type comes from the environment here, as
  // no --model is passed.
  EXPECT_EQ(json::parse(fake_.RequestsTo("POST", kM + "/v1/tasks").back().body),
            json::parse(R"({"taskType":"agent","prompt":"fix","projectId":")" + std::string(kProject) +
                        R"(","size":1,"autoStart":false,"forceStart":false,"modelType":"cfg-model"})"));
  EXPECT_THAT(c.out, HasSubstr("Task created but not started."));

  // The order of precedence for the model: --model wins over CORVANE_MODEL_TYPE, and with neither
  // set the modelType key is left out of the body altogether, not sent empty.
  const struct {
    std::vector<std::string> flags;
    testkit::Pairs env;
    json body;
  } starts[] = {
      {{}, {{"CORVANE_MODEL_TYPE", "cfg-model"}}, {{"forceStart", true}, {"modelType", "cfg-model"}}},
      {{"--model", "flag-model"},
       {{"CORVANE_MODEL_TYPE", "cfg-model"}},
       {{"forceStart", true}, {"modelType", "flag-model"}}},
      {{}, {}, {{"forceStart", true}}},
  };
  for (const auto& s : starts) {
    std::vector<std::string> args = {"task", "start", "t1"};
    args.insert(args.end(), s.flags.begin(), s.flags.end());
    auto r = RunEnv(args, s.env);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Requests pile up over the loop, so back() is needed to get the one this pass sent.
    EXPECT_EQ(json::parse(fake_.RequestsTo("POST", kM + "/v1/tasks/t1/run").back().body), s.body);
  }
}

// A stop whose task still says running says that the stop was asked for.
TEST_F(TaskCmd, StopSaysWhatTheTaskShows) {
  // The cancel reply is an empty object, so the status that stop reports has to come from reading
  // the task.
  fake_.On("POST", kM + "/v1/tasks/t1/cancel", Reply::Json(200, json::object()));
  const struct {
    const char* agentStatus;
    std::string line;
    std::string absent;
  } cases[] = {
      {"running", "Stop requested; the task's state is still running.\n", "Task stopped"},
      {"stopped", "Task stopped\n", "requested"},
      {"pending", "Stop requested; the task's state is still pending.\n", "Task stopped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.agentStatus);
    fake_.On("GET", kM + "/v1/tasks/t1", Reply::Json(200, task("t1", {{"agentStatus", c.agentStatus}})));
    // The counts of one are per run. Nothing in this loop or callback clears the requests, so the
    // checks rely on RunInEachMode to do so between modes.
    RunInEachMode({"task", "stop", "t1"}, [&](const testkit::RunResult& r, bool asJSON) {
      // A failed ASSERT here returns from the callback, not from the test, so the remaining modes
      // and rows still run.
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(fake_.Count("POST", kM + "/v1/tasks/t1/cancel"), 1u);
      EXPECT_EQ(fake_.Count("GET", kM + "/v1/tasks/t1"), 1u);
      if (asJSON) {
        EXPECT_EQ(json::parse(r.out)["agentStatus"], c.agentStatus) << r.out;
      } else {
        EXPECT_THAT(r.out, HasSubstr(c.line));
        EXPECT_THAT(r.out, Not(HasSubstr(c.absent)));
        EXPECT_THAT(r.out, HasSubstr("Agent Status"));
      }
    });
  }
}

TEST_F(TaskCmd, StopAndDelete) {
  fake_.On("POST", kM + "/v1/tasks/t1/cancel", Reply::Json(409, {{"detail", "not running"}}));
  auto stop = Run({"task", "stop", "t1"});
  EXPECT_EQ(stop.exit_code, 1) << testkit::Describe(stop);
  EXPECT_THAT(stop.err, HasSubstr("failed to stop task: "));
  // The prefix must be added at one level only; wrapping an error that already carries it would
  // print it twice.
  EXPECT_THAT(stop.err, Not(HasSubstr("failed to stop task: failed to stop task")));

  fake_.On("GET", kM + "/v1/tasks/t1", Reply::Json(200, task("t1")));
  fake_.On("DELETE", kM + "/v1/tasks/t1", Reply::Text(204, ""));
  // In JSON mode a delete without -f is refused, even with a yes waiting on standard input.
  auto refused = Run({"task", "delete", "t1"}, true, "yes\n");
  EXPECT_EQ(refused.exit_code, 1) << testkit::Describe(refused);
  // The answer is case sensitive: YES does not confirm, so the deletion is cancelled.
  auto cancelled = Run({"task", "delete", "t1"}, false, "YES\n");
  EXPECT_THAT(cancelled.out, HasSubstr("Deletion cancelled."));
  EXPECT_EQ(fake_.Count("DELETE", kM + "/v1/tasks/t1"), 0u);
  auto forced = Run({"task", "delete", "t1", "-f"}, true);
  ASSERT_EQ(forced.exit_code, 0) << testkit::Describe(forced);
  // The service answers 204 with an empty body, so the command builds this object itself. The
  // exact match also rules out any other text on standard output.
  EXPECT_EQ(forced.out, "{\n  \"status\": \"deleted\",\n  \"task_id\": \"t1\"\n}\n");
  EXPECT_EQ(fake_.Count("DELETE", kM + "/v1/tasks/t1"), 1u);
}

TEST_F(TaskCmd, LogsRenderPayloads) {
  // Longer than the 200 characters a log line keeps, so the expected line is 200 letters followed
  // by an ellipsis.
  const std::string long300(300, 'z');
  json docs = json::array();
  // Each call adds a message that differs from the others in its payload alone, so every expected
  // line starts with the same type.
  auto msg = [&](json payload) {
    docs.push_back({{"eventId", "e"}, {"type", "assistant.delta"}, {"agentRunId", "r"}, {"payload", payload}});
  };
  // An empty content is passed over in favour of text, which gives "done". The next payload has no
  // text field and is printed as compact JSON, with its keys sorted, so a comes before b.
  msg({{"content", ""}, {"text", "done"}});
  msg({{"b", 2}, {"a", 1}});
  msg({{"message", long300}});
  msg({{"text", "two\nlines <b>"}});
  msg(json::object());
  // hasMore is what brings up the closing note about truncated messages.
  fake_.On("GET", kM + "/v1/tasks/t1/messages", Reply::Json(200, {{"docs", docs}, {"hasMore", true}}));
  auto r = Run({"task", "logs", "t1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Most of these strings end in a newline, which pins the end of the line: a longer rendering
  // would not match. The newline inside a text becomes a space, markup is printed as it is, and an
  // empty payload leaves just the type and two spaces.
  for (const std::string& want :
       std::vector<std::string>{"assistant.delta  done\n", "assistant.delta  {\"a\":1,\"b\":2}\n",
                                "assistant.delta  " + std::string(200, 'z') + "…\n", "assistant.delta  two lines <b>\n",
                                "assistant.delta  \n", "More messages available (truncated by the server)."}) {
    EXPECT_THAT(r.out, HasSubstr(want));
  }
}

// Adds the routes a pull request needs to the task fixture. Each test then supplies the task with
// ServeTask and, where the command gets that far, the changeset through pr_.
class TaskPR : public TaskCmd {
 protected:
  void SetUp() override {
    TaskCmd::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before stubs are added to a fake that may not be ready.
    if (HasFatalFailure()) return;
    pr_.ServeProject();
    pr_.ServeVersions({{{"sha", "head2"}, {"message", "m"}, {"author", "a"}}});
    pr_.ServePush();
    pr_.ServePullRequest();
    // Suggested title and branch for a run without -t and -d. The branch test counts calls to this
    // route to show that it is left alone when both flags are given.
    fake_.On("POST", kM + "/v1/tasks/t1/pr-details",
             Reply::Json(200, {{"newBranchName", "speed"}, {"prTitle", "AI title"}, {"createPr", true}}));
  }
  void ServeTask(json extra) { fake_.On("GET", kM + "/v1/tasks/t1", Reply::Json(200, task("t1", extra))); }

  // Built from fake_, which is a base class member and therefore exists before this one. The
  // changeset id has to match the changesetId the tests put in their tasks, and pr_url is the link
  // the command is expected to print.
  testkit::PullRequestFixture pr_{fake_,
                                  {.project = kProject,
                                   .git_url = "https://gitlab.com/acme/shop.git",
                                   .pr_url = "https://gl/pr/7",
                                   .changeset = "cs1"}};
};

TEST_F(TaskPR, RefusalsExplainWhy) {
  // No row enables canCreatePullRequest, so all are refused and differ in the reason. A missing
  // changeset or an unfinished agent is named; a finished task with a changeset has neither
  // problem and gets the general explanation.
  const struct {
    json task;
    std::string reason;
  } cases[] = {
      {{{"changesetId", "cs1"}, {"agentStatus", "ready_for_review"}},
       "This task may already have a pull request or may not support PR creation."},
      {{{"changesetId", "cs1"}, {"agentStatus", "running"}}, "Reason: Task is not completed (status: running)"},
      {json::object(), "Reason: Task has no associated changeset"},
  };
  for (const auto& c : cases) {
    ServeTask(c.task);
    auto r = Run({"task", "pr", "t1"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.reason));
    EXPECT_THAT(r.err, HasSubstr("this task cannot create a pull request"));
  }
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(TaskPR, AFailedPullRequestReplyIsAFailure) {
  ServeTask({{"changesetId", "cs1"}, {"affordances", affordances({"canCreatePullRequest"})}});
  // Already published to b1, so the command has a head branch without pushing and gets as far as
  // the pull request reply, which is what this test varies.
  pr_.ServeChangeset(pr_.Changeset({{"status", "published"}, {"publishedToBranchName", "b1"}}));
  pr_.ExpectRefusalsFail([&](bool json_mode) { return Run({"task", "pr", "t1", "-t", "T", "-d", "D"}, json_mode); });
}

// A pull request asked for whose reply has no URL yet and a status before
// the request exists is reported as requested and pending, not created.
TEST_F(TaskPR, APullRequestStillUnderWayIsPending) {
  ServeTask({{"changesetId", "cs1"}, {"affordances", affordances({"canCreatePullRequest"})}});
  pr_.ServeChangeset(pr_.Changeset({{"status", "published"}, {"publishedToBranchName", "b1"}}));
  // A pending request is not an error: all three rows exit 0 and differ in the line printed. The
  // absent text keeps the two outcomes apart, so no run can claim both.
  const struct {
    json reply;
    std::string line;
    std::string absent;
  } cases[] = {
      {{{"status", "pending"}, {"pullRequestUrl", ""}},
       "Pull request requested and still pending (status: pending)\n",
       "created successfully"},
      {{{"status", "ready"}, {"pullRequestUrl", ""}},
       "Pull request requested and still pending (status: ready)\n",
       "created successfully"},
      {{{"status", "success"}, {"pullRequestUrl", "https://gl/pr/7"}},
       "Pull request created successfully!\n",
       "pending"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    fake_.On("POST", pr_.PullRequestPath(), Reply::Json(200, c.reply));
    RunInEachMode({"task", "pr", "t1", "-t", "T", "-d", "D"}, [&](const testkit::RunResult& r, bool asJSON) {
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(fake_.Count("POST", pr_.PullRequestPath()), 1u);
      // The changeset already names b1 as its published branch, so pushing again would be wrong.
      EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), 0u);
      if (asJSON) {
        EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      } else {
        EXPECT_THAT(r.out, HasSubstr(c.line));
        EXPECT_THAT(r.out, Not(HasSubstr(c.absent)));
        EXPECT_THAT(r.out, HasSubstr("Head Branch"));
      }
    });
  }
}

TEST_F(TaskPR, BranchesAndProvider) {
  ServeTask({{"changesetId", "cs1"}, {"affordances", affordances({"canCreatePullRequest"})}, {"prompt", "fix it"}});
  // In the first row the changeset is unpublished, so the command pushes, reads it again and finds
  // speed-00001. That name becomes the head, not the "speed" suggested by pr-details. In the
  // second row the branch is said to exist after the push, but no name is given and the status is
  // still unpublished, so the command fails. The last row has no name either and fails without a
  // push.
  const struct {
    json changeset;  // as first read
    json afterPush;  // as the wait reads it; null: as first read
    std::vector<std::string> flags;
    // details is true just for the row without -t and -d, where title and description have to come
    // from the service.
    bool pushes, details;
    int exit;
    std::string head;
  } cases[] = {
      {pr_.Changeset({{"status", "unpublished"}}),
       pr_.Changeset(
           {{"status", "published"}, {"publishedBranchExists", true}, {"publishedToBranchName", "speed-00001"}}),
       {},
       true,
       true,
       0,
       "speed-00001"},
      {pr_.Changeset({{"status", "unpublished"}}),
       pr_.Changeset({{"status", "unpublished"}, {"publishedBranchExists", true}}),
       {"-t", "T", "-d", "D"},
       true,
       false,
       1,
       ""},
      {pr_.Changeset({{"status", "published"}, {"publishedToBranchName", "already"}}),
       json(),
       {"-t", "T", "-d", "D"},
       false,
       false,
       0,
       "already"},
      // A branch the service names is used whatever the changeset's status.
      {pr_.Changeset({{"status", "published_with_conflicts"}, {"publishedToBranchName", "conflicted"}}),
       json(),
       {"-t", "T", "-d", "D"},
       false,
       false,
       0,
       "conflicted"},
      {pr_.Changeset({{"status", "pull_request"}, {"publishedToBranchName", "open-pr"}}),
       json(),
       {"-t", "T", "-d", "D"},
       false,
       false,
       0,
       "open-pr"},
      {pr_.Changeset({{"status", "published_with_conflicts"}}), json(), {"-t", "T", "-d", "D"}, false, false, 1, ""},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // A default json() is null, which tells "nothing changes after the first read" apart from an
    // empty object.
    if (c.afterPush.is_null()) {
      pr_.ServeChangeset(c.changeset);
    } else {
      pr_.ServeChangeset(c.changeset, c.afterPush);
    }
    std::vector<std::string> args = {"task", "pr", "t1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), c.pushes ? 1u : 0u);
    EXPECT_EQ(fake_.Count("POST", kM + "/v1/tasks/t1/pr-details"), c.details ? 1u : 0u);
    if (c.pushes) {
      json push = json::parse(fake_.RequestsTo("POST", pr_.PushPath()).back().body);
      // The provider may be sent under either key. Indexing adds a null entry when gitProvider is
      // absent, so one null test covers both a missing and a null value. The expected name fits
      // the gitlab.com address in the fixture.
      EXPECT_EQ(push["gitProvider"].is_null() ? push.value("provider", "") : push["gitProvider"].get<std::string>(),
                "gitlab")
          << push.dump();
      // head2 is the sha of the version served in SetUp, so this shows that the push names that
      // version.
      EXPECT_THAT(push.dump(), HasSubstr("head2"));
    }
    if (c.exit != 0) {
      EXPECT_THAT(r.err, HasSubstr("could not determine the published branch"));
      EXPECT_EQ(fake_.Count("POST", pr_.PullRequestPath()), 0u);
      // No pull request was sent for these rows, so the checks below must be skipped: back() on an
      // empty list is undefined.
      continue;
    }
    json pr = json::parse(fake_.RequestsTo("POST", pr_.PullRequestPath()).back().body);
    // The quotes make the match cover a whole JSON string, so a longer branch name that merely
    // contains this one does not pass.
    EXPECT_THAT(pr.dump(), HasSubstr("\"" + c.head + "\""));
    EXPECT_THAT(pr.dump(), HasSubstr("\"main\""));
    EXPECT_THAT(r.out, HasSubstr("View your pull request: https://gl/pr/7"));
  }
}

}  // namespace task_test
