// The changeset group against a fake deployment: listing, diffs, publishing
// and pull requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/content_lines.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/testkit.h"

namespace changeset_test {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

// The changeset's versions, newest first.
json versions(std::vector<std::string> shas) {
  json v = json::array();
  for (const auto& s : shas) v.push_back({{"sha", s}, {"message", "m"}, {"author", "a"}});
  return v;
}

class ChangesetCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    pr_.ServeProject();
    pr_.ServeVersions(versions({"head2222bbbb"}));
    pr_.ServePush();
    fake_.On(
        "POST", pr_.ChangesetPath() + "/pr-details",
        Reply::Json(
            200,
            {{"newBranchName", "speed"}, {"prTitle", "AI title"}, {"prDescription", "AI body"}, {"createPr", true}}));
    pr_.ServePullRequest();
  }

  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }

  testkit::PullRequestFixture pr_{
      fake_, {.project = kProject, .git_url = "git@bitbucket.org:acme/shop.git", .pr_url = "https://bb/pr/7"}};
};

TEST_F(ChangesetCmd, ListAndGet) {
  fake_.On("GET", pr_.ChangesetsPath(),
           Reply::Json(200, {{"docs", {pr_.Changeset({{"prUrl", "https://bb/pr/1"}, {"prStatus", "open"}})}},
                             {"totalDocs", 1},
                             {"totalPages", 1},
                             {"hasPrevPage", false},
                             {"hasNextPage", false},
                             {"page", 1},
                             {"pagingCounter", 1}}));
  pr_.ServeChangeset(pr_.Changeset({{"createdAt", "2025-01-02T03:04:05+02:00"}, {"updatedAt", "2025-01-02T03:04:05"}}));
  auto list = Run({"changeset", "list", "-p", kProject, "--per-page", "5"});
  ASSERT_EQ(list.exit_code, 0) << testkit::Describe(list);
  auto req = fake_.RequestsTo("GET", pr_.ChangesetsPath());
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Query("perPage"), "5");
  EXPECT_THAT(list.out, HasSubstr("https://bb/pr/1 (open)"));
  EXPECT_THAT(list.out, HasSubstr("Page 1 of 1 (1 total)"));

  auto get = Run({"changeset", "get", "cs123456789", "-p", kProject}, true);
  ASSERT_EQ(get.exit_code, 0) << testkit::Describe(get);
  auto doc = json::parse(get.out);
  // "Z" times are UTC; a zone-less one reads as UTC.
  EXPECT_EQ(doc["createdAt"], "2025-01-02T01:04:05Z");
  EXPECT_EQ(doc["updatedAt"], "2025-01-02T03:04:05Z");
  EXPECT_FALSE(doc.contains("publishedBranchExists"));
}

TEST_F(ChangesetCmd, DiffShowsTheCodeAsSentButForCredentials) {
  pr_.ServeChangeset(pr_.Changeset({{"baseVersionSha", "base1111aaaa"}, {"publishedVersionSha", "base1111aaaa"}}));
  fake_.On("GET", pr_.ChangesetPath() + "/base1111aaaa/diff/head2222bbbb",
           Reply::Json(200, {{"baseVersion", "base1111aaaa"},
                             {"headVersion", "head2222bbbb"},
                             {"filesChanged", 1},
                             {"additions", 1},
                             {"deletions", 1},
                             {"changes", 2},
                             {"diffs", {content_lines::DiffEntry()}}}));
  auto r = Run({"changeset", "diff", "cs123456789", "-p", kProject});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  content_lines::ExpectShown(r.out);
}

TEST_F(ChangesetCmd, DiffDefaultsAndStat) {
  // Published at its base: the head is the latest version.
  pr_.ServeChangeset(pr_.Changeset({{"baseVersionSha", "base1111aaaa"}, {"publishedVersionSha", "base1111aaaa"}}));
  const std::string cmp = pr_.ChangesetPath() + "/base1111aaaa/diff/head2222bbbb";
  fake_.On("GET", cmp,
           Reply::Json(200, {{"baseVersion", "base1111aaaa"},
                             {"headVersion", "head2222bbbb"},
                             {"filesChanged", 1},
                             {"additions", 2},
                             {"deletions", 0},
                             {"changes", 2},
                             {"diffs",
                              {{{"path", "a.go"},
                                {"status", "modified"},
                                {"additions", 2},
                                {"deletions", 0},
                                {"changes", 2},
                                {"diff", "+x\n+y\n\n\n"}}}}}));
  auto text = Run({"changeset", "diff", "cs123456789", "-p", kProject});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  EXPECT_THAT(text.out, HasSubstr("base1111..head2222  1 files changed, +2 -0"));
  EXPECT_THAT(text.out, HasSubstr("+x\n+y\n\n"));
  EXPECT_THAT(text.out, Not(HasSubstr("+y\n\n\n")));

  auto stat = Run({"changeset", "diff", "cs123456789", "-p", kProject, "--stat"}, true);
  ASSERT_EQ(stat.exit_code, 0) << testkit::Describe(stat);
  EXPECT_EQ(json::parse(stat.out)["files"][0]["diff"], "");

  fake_.ClearRequests();
  auto same = Run({"changeset", "diff", "cs123456789", "-p", kProject, "--base", "abc", "--head", "abc"});
  ASSERT_EQ(same.exit_code, 0) << testkit::Describe(same);
  EXPECT_THAT(same.out, HasSubstr("No changes between abc and abc."));
  EXPECT_EQ(fake_.Requests().size(), 0u);
}

TEST_F(ChangesetCmd, PullRequestBranches) {
  struct Case {
    json changeset;
    std::vector<std::string> flags;
    bool pushes;
    std::string branchPrefix;  // of the head branch
    bool details;
  } cases[] = {
      {pr_.Changeset({{"status", "unpublished"}, {"publishedBranchExists", true}}), {}, true, "speed-", true},
      {pr_.Changeset({{"status", "unpublished"}, {"publishedBranchExists", true}}),
       {"-t", "T", "-d", "D", "--branch", "mine"},
       true,
       "mine-",
       false},
      {pr_.Changeset(
           {{"status", "published"}, {"publishedToBranchName", "already"}, {"publishedVersionSha", "head2222bbbb"}}),
       {"-t", "T", "-d", "D", "--branch", "x"},
       false,
       "already",
       false},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    pr_.ServeChangeset(c.changeset);
    std::vector<std::string> args = {"changeset", "pr", "cs123456789", "-p", kProject};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), c.pushes ? 1u : 0u);
    EXPECT_EQ(fake_.Count("POST", pr_.ChangesetPath() + "/pr-details"), c.details ? 1u : 0u);
    auto pr = body("POST", pr_.PullRequestPath());
    EXPECT_TRUE(pr["head"].get<std::string>().starts_with(c.branchPrefix)) << pr;
    EXPECT_EQ(pr["base"], "main");
    EXPECT_EQ(pr["provider"], "bitbucket");
    if (c.pushes) {
      EXPECT_EQ(body("POST", pr_.PushPath())["provider"], "bitbucket");
    }
  }
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(ChangesetCmd, AFailedPullRequestReplyIsAFailure) {
  pr_.ServeChangeset(pr_.Changeset({{"status", "unpublished"}, {"publishedBranchExists", true}}));
  pr_.ExpectRefusalsFail([&](bool json_mode) {
    return Run({"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D"}, json_mode);
  });
}

TEST_F(ChangesetCmd, RefusalsAndTimeOut) {
  const json unpublished = pr_.Changeset({{"status", "unpublished"}});
  struct Case {
    json changeset;
    json versionList;
    std::vector<std::string> args;
    int exit;
    std::string error;
  } cases[] = {
      {pr_.Changeset({{"status", "unpublished"}, {"prUrl", "https://bb/pr/1"}}),
       versions({"h"}),
       {"pr"},
       1,
       "changeset already has a pull request: https://bb/pr/1"},
      {unpublished, versions({"base1"}), {"pr"}, 1, "changeset has no changes to publish (head == base)"},
      {unpublished, versions({}), {"publish"}, 1, "changeset has no changes to publish (head == base)"},
      {unpublished,
       versions({"head2222bbbb"}),
       {"publish", "--timeout", "1ms"},
       6,
       "changeset was not published: timed out waiting for operation to complete"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    pr_.ServeChangeset(c.changeset);
    pr_.ServeVersions(c.versionList);
    std::vector<std::string> args = {"changeset", c.args[0], "cs123456789", "-p", kProject};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    EXPECT_EQ(fake_.Count("POST", pr_.PullRequestPath()), 0u);
  }
}

TEST_F(ChangesetCmd, PublishAlreadyPublishedAndExplicitBranch) {
  pr_.ServeChangeset(pr_.Published({{"name", "Speed up"}, {"publishedToBranchName", "live"}}));
  auto same = Run({"changeset", "publish", "cs123456789", "-p", kProject});
  ASSERT_EQ(same.exit_code, 0) << testkit::Describe(same);
  EXPECT_THAT(same.out, HasSubstr("Changeset is already published"));
  EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), 0u);

  auto again = Run({"changeset", "publish", "cs123456789", "-p", kProject, "--branch", "exact", "--version", "v9"});
  ASSERT_EQ(again.exit_code, 0) << testkit::Describe(again);
  auto push = body("POST", pr_.PushPath());
  EXPECT_EQ(
      push,
      json({{"branchName", "exact"}, {"commitMessage", "Speed up"}, {"provider", "bitbucket"}, {"versionSha", "v9"}}));
  EXPECT_EQ(fake_.Count("GET", pr_.VersionsPath()), 0u);
}

}  // namespace changeset_test
