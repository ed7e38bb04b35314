// The steps every command that ships a changeset prints on its way to a
// branch and a pull request, line by line, with the branch digits fixed.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/testkit.h"

namespace pr_steps_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";

// Serves one project, changeset, optimisation, solution, task and issue, so that different
// commands can run against the same deployment. The push handler stores the branch name, the
// changeset handler reads it back, and Reset clears it between runs.
class PullRequestSteps : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // set-up would go on with a fixture that is not ready.
    if (HasFatalFailure()) return;
    pr_.ServeProject();
    pr_.ServeCreated(changeset(pr_, ""));
    // Unpublished until pushed; then on the branch pushed to.
    auto pushed = pushed_;
    // Local copies let the handlers below capture by value. Naming the members inside the lambdas
    // would capture the fixture's this pointer instead, while the copied shared pointers keep the
    // string and mutex alive for as long as the handlers exist.
    auto mu = mu_;
    auto pr = pr_;
    // Records the pushed branch, which turns the changeset from unpublished to published. A body
    // without branchName stores an empty string, and the changeset then stays unpublished.
    fake_.On("POST", pr_.PushPath(), [=](const testkit::RecordedRequest& req) {
      std::lock_guard lock(*mu);
      *pushed = json::parse(req.body).value("branchName", "");
      return Reply::Json(200, {{"status", "success"}, {"branch", *pushed}});
    });
    // Built anew for each request, so a fetch before the push sees an unpublished changeset and
    // one after it sees the branch. A fixed reply could not show both states within a single
    // command.
    fake_.On("GET", pr_.ChangesetPath(), [=](const testkit::RecordedRequest&) {
      std::lock_guard lock(*mu);
      return Reply::Json(200, changeset(pr, *pushed));
    });
    pr_.ServePullRequest();
    // The id is longer than eight characters on purpose of the expected branch, which keeps only
    // the first eight: opt123456789 gives corvane-opt-opt12345-00042.
    fake_.On("GET", kT + "/api/code/optimisations/opt123456789",
             Reply::Json(200, {{"id", "opt123456789"}, {"projectId", kProject}, {"userId", "u1"}, {"name", "Sprint"}}));
    // The single entry in specs is what the expected "Specs: 1 code versions" and "Specs Included:
    // 1" count; adding another changes both.
    fake_.On("GET", kT + "/api/code/solutions/sol1",
             Reply::Json(200, {{"id", "sol1"},
                               {"projectId", kProject},
                               {"optimisationId", "opt123456789"},
                               {"number", 3},
                               {"status", "success"},
                               {"specs", {{{"specId", "v1"}, {"constructId", "c1"}}}}}));
    json affordances = json::object();
    for (const char* k : {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete",
                          "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
      affordances[k] = false;
    }
    // The one flag that is true; the eleven set in the loop stay false.
    affordances["canCreatePullRequest"] = true;
    // The task already has a changeset, so its expected steps contain no "Creating changeset..."
    // line, unlike those of the target and optimisation commands.
    fake_.On("GET", "/movrindel-mirel-api/v1/tasks/t1",
             Reply::Json(200, {{"id", "t1"},
                               {"name", "Task t1"},
                               {"taskType", "agent"},
                               {"taskStatus", "todo"},
                               {"agentStatus", "ready_for_review"},
                               {"status", "pending"},
                               {"projectId", kProject},
                               {"userId", "u1"},
                               {"position", 1},
                               {"createdAt", "2025-03-01T09:30:00"},
                               {"updatedAt", "2025-03-01T09:30:00"},
                               {"changesetId", "cs123456789"},
                               {"affordances", affordances}}));
    // Linked to the same changeset as the task, so the issue commands publish it without creating
    // one.
    fake_.On("GET", "/movrindel-nimbrel-api/v1/issues/u-1",
             Reply::Json(200, testkit::IssueRecord("u-1", {{"changesetId", "cs123456789"}})));
  }

  // Unpublished until pushed to `branch`.
  static json changeset(const testkit::PullRequestFixture& pr, const std::string& branch) {
    // An empty branch name stands for "not pushed yet". The head1 given here is the version that
    // the debug lines report as publishedVersionSha and then as the versionSha of the push.
    if (branch.empty()) return pr.Changeset({{"status", "unpublished"}, {"publishedVersionSha", "head1"}});
    return pr.Published({{"publishedToBranchName", branch}});
  }

  // Unpublished again: nothing pushed yet.
  void Reset() {
    std::lock_guard lock(*mu_);
    // Empties the shared string in place. Pointing pushed_ at a new string would leave the
    // handlers reading the old one.
    pushed_->clear();
  }

  // Runs a command in process against the fake with a fixed branch suffix, so the expected text
  // can name whole branches. The arguments are taken by value, and the insertion below leaves the
  // caller's table unchanged.
  testkit::RunResult RunFixed(std::vector<std::string> args, bool json_mode = false) {
    // The format flag goes in front of the command name, as --debug does in the cases below.
    if (json_mode) args.insert(args.begin(), {"--output-format", "json"});
    testkit::RunOptions o;
    o.env = testkit::DeploymentEnv(fake_);
    // Appears in branch names padded to five digits, as 00042.
    o.branch_suffix = 42;
    return testkit::RunInProcess(args, o);
  }

  // The branch and the pull request address given here come back in the expected output as the
  // base branch develop and the URL line, so a change here has to be made there too.
  testkit::PullRequestFixture pr_{fake_,
                                  {.project = kProject,
                                   .git_url = "https://gitlab.com/acme/shop.git",
                                   .git_branch = "develop",
                                   .pr_url = "https://gl/pr/7"}};
  // Branch of the latest push, or empty if there was none. It is shared with the handlers
  // registered in SetUp.
  std::shared_ptr<std::string> pushed_ = std::make_shared<std::string>();
  // Guards the string above; both handlers and Reset hold it while they touch the string.
  std::shared_ptr<std::mutex> mu_ = std::make_shared<std::mutex>();
};

TEST_F(PullRequestSteps, EachCommandSaysItsStepsInOrder) {
  // Each case gives the full error stream of one command. Branch names differ by command: target
  // pr and changeset publish shorten cs123456789 to its first eight characters, giving
  // corvane-cs123456-00042, while task pr keeps the whole id, giving cs123456789-00042. A --branch
  // of fix becomes fix-00042, and the issue uses its key in lower case. With no description given,
  // the debug line of target pr shows the title T as the body too.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"target", "pr", "-p", kProject, "--version", "v1", "--title", "T"},
       "Fetching project information...\n"
       "Creating changeset...\n"
       "Changeset ID: cs123456789\n"
       "Publishing changeset to git provider...\n"
       "Branch created: corvane-cs123456-00042\n"
       "Waiting for changeset to be published...\n"
       "Creating pull request on GitLab...\n"},
      {{"--debug", "target", "pr", "-p", kProject, "--version", "v1", "--title", "T"},
       "Fetching project information...\n"
       "Creating changeset...\n"
       "[DEBUG] Changeset request: specIDs=[v1], type=standalone\n"
       "Changeset ID: cs123456789\n"
       "[DEBUG] Changeset response: ID=cs123456789, Name=n, LatestVersionSha=, BaseVersionSha=base1\n"
       "[DEBUG] Getting changeset details...\n"
       "[DEBUG] Getting changeset versions...\n"
       "[DEBUG] Using publishedVersionSha: head1\n"
       "Publishing changeset to git provider...\n"
       "[DEBUG] Push request: branchName=corvane-cs123456-00042, versionSha=head1, commitMessage=T, provider=gitlab\n"
       "Branch created: corvane-cs123456-00042\n"
       "Waiting for changeset to be published...\n"
       "[DEBUG] Changeset status after push: published\n"
       "[DEBUG] Published branch exists: true\n"
       "Creating pull request on GitLab...\n"
       "[DEBUG] PR request: title=T, body=T, base=develop, head=corvane-cs123456-00042, provider=gitlab, "
       "draft=false\n"},
      {{"optimisation", "pr", "opt123456789", "--solution", "sol1", "-t", "T"},
       "Fetching optimisation details...\n"
       "Project ID: 0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01\n"
       "Optimisation: Sprint\n"
       "Solution ID: sol1\n"
       "Fetching solution details...\n"
       "Specs: 1 code versions\n"
       "Fetching project information...\n"
       "Creating changeset...\n"
       "Changeset ID: cs123456789\n"
       "Publishing changeset to git provider...\n"
       "Branch created: corvane-opt-opt12345-00042\n"
       "Waiting for changeset to be published...\n"
       "Creating pull request on GitLab...\n"},
      {{"task", "pr", "t1", "-t", "T", "-d", "D"},
       "Fetching task details...\n"
       "Starting PR creation workflow...\n"
       "Publishing changeset to git provider...\n"
       "Branch created on GitLab: cs123456789-00042\n"
       "Waiting for changeset to be published...\n"
       "Creating pull request on GitLab...\n"},
      {{"--debug", "task", "pr", "t1", "-t", "T", "-d", "D"},
       "Fetching task details...\n"
       "Starting PR creation workflow...\n"
       "Step 1: Getting changeset details...\n"
       "Step 2: Getting changeset versions...\n"
       "Using publishedVersionSha: head1\n"
       "Step 5: Getting project details for base branch...\n"
       "Step 4: Publishing changeset to git provider...\n"
       "Branch created on GitLab: cs123456789-00042\n"
       "Waiting for changeset to be published...\n"
       "Changeset status after push: published\n"
       "Published branch exists: true\n"
       "Step 6: Creating pull request on GitLab...\n"
       "PR request: title=T, head=cs123456789-00042, base=develop\n"},
      {{"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D", "--branch", "fix"},
       "Fetching changeset...\n"
       "Publishing changeset to branch fix-00042...\n"
       "Waiting for the branch to appear on the git provider...\n"
       "Creating pull request...\n"},
      {{"changeset", "publish", "cs123456789", "-p", kProject},
       "Fetching changeset...\n"
       "Publishing changeset to branch corvane-cs123456-00042...\n"
       "Waiting for the branch to appear on the git provider...\n"},
      {{"maintain", "issues", "publish", "u-1", "-p", kProject},
       "Fetching issue...\n"
       "Publishing changeset to git provider...\n"
       "Branch created: corvane/iss-143-00042\n"
       "Waiting for the changeset to be published...\n"},
  };
  for (const auto& c : cases) {
    // Without this, a case would start with the branch of the one before it and find its changeset
    // already published.
    Reset();
    auto r = RunFixed(c.args);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Compares the whole text, so an extra, missing or reordered line fails. The arguments are
    // printed because the cases have no names.
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
  }
}

// What each command reports of the service's answer to the creation: a
// pull request made (with its URL), one still being made, or none.
TEST_F(PullRequestSteps, EachCommandReportsWhatTheCreationCameTo) {
  // Shared pieces of the expected text. Their column spacing is part of the exact comparison
  // below.
  const std::string fields = "  Title:               T\n  Base Branch:         develop\n";
  const std::string made = "Pull request created successfully!\n\nPull Request Details\n" + fields;
  // Differs from the text above in its first line only. The pending outputs built on it also leave
  // out the URL lines.
  const std::string waiting =
      "Pull request requested and still pending (status: pending)\n\nPull Request Details\n" + fields;
  const std::string url = "  URL:                 https://gl/pr/7\n\nView your pull request: https://gl/pr/7\n";
  // The two texts are compared exactly in text mode. In JSON mode they are not used, and summary
  // chooses which keys are checked.
  const struct Command {
    std::vector<std::string> args;
    std::string created, pending;  // standard output, text mode
    bool summary;                  // JSON: its own summary, else the changeset
  } commands[] = {
      {{"target", "pr", "-p", kProject, "--version", "v1", "--title", "T"},
       made + "  Head Branch:         corvane-cs123456-00042\n" + url,
       waiting + "  Head Branch:         corvane-cs123456-00042\n\n",
       true},
      {{"optimisation", "pr", "opt123456789", "--solution", "sol1", "-t", "T"},
       made + "  Head Branch:         corvane-opt-opt12345-00042\n  Specs Included:      1\n" + url,
       waiting + "  Head Branch:         corvane-opt-opt12345-00042\n  Specs Included:      1\n\n",
       true},
      {{"task", "pr", "t1", "-t", "T", "-d", "D"},
       made + "  Head Branch:         cs123456789-00042\n" + url,
       waiting + "  Head Branch:         cs123456789-00042\n\n",
       false},
      {{"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D", "--branch", "fix"},
       "Pull request created\n  Title:               T\n  Branch:              fix-00042 -> develop\n"
       "  URL:                 https://gl/pr/7\n",
       "Pull request requested and still pending (status: pending)\n  Title:               T\n"
       "  Branch:              fix-00042 -> develop\n",
       false},
      {{"maintain", "issues", "pr", "u-1", "-p", kProject, "-t", "T"},
       "Pull request created\n\nPull Request Details\n  Issue:               ISS-143\n" + fields +
           "  Head Branch:         corvane/iss-143-00042\n" + url,
       "Pull request requested and still pending (status: pending)\n\nPull Request Details\n"
       "  Issue:               ISS-143\n" +
           fields + "  Head Branch:         corvane/iss-143-00042\n\n",
       false},
  };
  // Runs each command in both output modes against three answers in turn: created, pending and
  // failed. That makes five commands, two modes and three answers, or thirty runs.
  for (const auto& c : commands) {
    // Adds the command to any failure inside the loop, including one raised within the helper at
    // its end, which would not name it by itself.
    SCOPED_TRACE(testing::PrintToString(c.args));
    for (bool json_mode : {false, true}) {
      Reset();
      // The previous pass ended with the failing reply registered, so the successful one has to be
      // put back first.
      pr_.ServePullRequest();
      auto made = RunFixed(c.args, json_mode);
      EXPECT_EQ(made.exit_code, 0) << testkit::Describe(made);
      // The run above pushed a branch; the pending run must start from an unpublished changeset as
      // well.
      Reset();
      // The creation is accepted but not finished, and the address is null. This is not an error:
      // the command must still exit with 0.
      fake_.On("POST", pr_.PullRequestPath(), Reply::Json(200, {{"status", "pending"}, {"pullRequestUrl", nullptr}}));
      auto pending = RunFixed(c.args, json_mode);
      EXPECT_EQ(pending.exit_code, 0) << testkit::Describe(pending);
      if (!json_mode) {
        EXPECT_EQ(made.out, c.created);
        EXPECT_EQ(pending.out, c.pending);
      } else {
        auto m = testkit::ParseOneJSON(made.out);
        auto p = testkit::ParseOneJSON(pending.out);
        // Fatal, because the lines below dereference both results.
        ASSERT_TRUE(m && p) << made.out << pending.out;
        if (c.summary) {
          EXPECT_EQ((*m)["status"], "created");
          EXPECT_EQ((*m)["pr_url"], "https://gl/pr/7");
          EXPECT_EQ((*p)["status"], "pending");
          // The summary keeps its pr_url key and leaves it empty while the request is pending.
          EXPECT_EQ((*p)["pr_url"], "");
        } else {
          EXPECT_EQ((*m)["pullRequestUrl"], "https://gl/pr/7");
          EXPECT_EQ((*m)["pullRequestRequestStatus"], "success");
          // The changeset form drops the key instead, so a reader of this output has to test for
          // its presence.
          EXPECT_FALSE(p->contains("pullRequestUrl")) << pending.out;
          EXPECT_EQ((*p)["pullRequestRequestStatus"], "pending");
        }
      }
      Reset();
      // The third answer. The helper gets the output mode along with the result, and the failing
      // reply stays registered until the next pass replaces it.
      pr_.ServeFailedPullRequest("failed");
      testkit::ExpectFailedPullRequest(RunFixed(c.args, json_mode), "failed", json_mode);
    }
  }
}

}  // namespace pr_steps_test
