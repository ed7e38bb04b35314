// The changeset group against a fake deployment: listing, diffs, publishing
// and pull requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/pr_checks.h"
#include "tests/testkit/testkit.h"

namespace changeset_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
const std::string kCS = kProjectPath + "/changesets/cs123456789";

json changeset(json extra) {
  json c = {{"id", "cs123456789"},         {"name", "Speed up"},
            {"projectId", kProject},       {"status", "unpublished"},
            {"createdAt", "2025-01-02T03:04:05+02:00"}, {"updatedAt", "2025-01-02T03:04:05"},
            {"createdBy", "u1"},           {"specIds", {"v1"}},
            {"baseVersionSha", "base1111aaaa"}};
  c.update(extra);
  return c;
}

json versions(std::vector<std::string> shas) {
  json v = json::array();
  for (const auto& s : shas) v.push_back({{"sha", s}, {"message", "m"}, {"author", "a"}});
  return {{"versions", v}};
}

class ChangesetCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("GET", kProjectPath,
             Reply::Json(200, {{"id", kProject}, {"name", "shop"}, {"userId", "u1"},
                               {"gitUrl", "git@bitbucket.org:acme/shop.git"}, {"gitBranch", ""}}));
    fake_.On("GET", kCS + "/versions", Reply::Json(200, versions({"head2222bbbb"})));
    fake_.On("POST", kCS + "/push-to-git-provider", Reply::Json(200, {{"status", "success"}, {"branch", "b"}}));
    fake_.On("POST", kCS + "/pr-details",
             Reply::Json(200, {{"newBranchName", "speed"}, {"prTitle", "AI title"}, {"prDescription", "AI body"},
                               {"createPr", true}}));
    fake_.On("POST", kCS + "/create-git-provider-pr",
             Reply::Json(200, {{"status", "success"}, {"pullRequestUrl", "https://bb/pr/7"}}));
  }

  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    return reqs.empty() ? json(nullptr) : json::parse(reqs.back().body);
  }
};

TEST_F(ChangesetCmd, ListAndGet) {
  fake_.On("GET", kProjectPath + "/changesets",
           Reply::Json(200, {{"docs", {changeset({{"prUrl", "https://bb/pr/1"}, {"prStatus", "open"}})}},
                             {"totalDocs", 1}, {"totalPages", 1}, {"hasPrevPage", false}, {"hasNextPage", false},
                             {"page", 1}, {"pagingCounter", 1}}));
  fake_.On("GET", kCS, Reply::Json(200, changeset(json::object())));
  auto list = Run({"changeset", "list", "-p", kProject, "--per-page", "5"});
  ASSERT_EQ(list.exit_code, 0) << testkit::Describe(list);
  auto req = fake_.RequestsTo("GET", kProjectPath + "/changesets");
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Query("perPage"), "5");
  EXPECT_NE(list.out.find("https://bb/pr/1 (open)"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Page 1 of 1 (1 total)"), std::string::npos) << list.out;

  auto get = Run({"changeset", "get", "cs123456789", "-p", kProject}, true);
  ASSERT_EQ(get.exit_code, 0) << testkit::Describe(get);
  auto doc = json::parse(get.out);
  // "Z" times are UTC; a zone-less one reads as UTC.
  EXPECT_EQ(doc["createdAt"], "2025-01-02T01:04:05Z");
  EXPECT_EQ(doc["updatedAt"], "2025-01-02T03:04:05Z");
  EXPECT_FALSE(doc.contains("publishedBranchExists"));
}

TEST_F(ChangesetCmd, DiffDefaultsAndStat) {
  fake_.On("GET", kCS, Reply::Json(200, changeset({{"publishedVersionSha", "base1111aaaa"}})));
  const std::string cmp = kCS + "/base1111aaaa/diff/head2222bbbb";
  fake_.On("GET", cmp,
           Reply::Json(200, {{"baseVersion", "base1111aaaa"}, {"headVersion", "head2222bbbb"}, {"filesChanged", 1},
                             {"additions", 2}, {"deletions", 0}, {"changes", 2},
                             {"diffs", {{{"path", "a.go"}, {"status", "modified"}, {"additions", 2}, {"deletions", 0},
                                         {"changes", 2}, {"diff", "+x\n+y\n\n\n"}}}}}));
  auto text = Run({"changeset", "diff", "cs123456789", "-p", kProject});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  EXPECT_NE(text.out.find("base1111..head2222  1 files changed, +2 -0"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("+x\n+y\n\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find("+y\n\n\n"), std::string::npos) << text.out;

  auto stat = Run({"changeset", "diff", "cs123456789", "-p", kProject, "--stat"}, true);
  ASSERT_EQ(stat.exit_code, 0) << testkit::Describe(stat);
  EXPECT_EQ(json::parse(stat.out)["files"][0]["diff"], "");

  fake_.ClearRequests();
  auto same = Run({"changeset", "diff", "cs123456789", "-p", kProject, "--base", "abc", "--head", "abc"});
  ASSERT_EQ(same.exit_code, 0) << testkit::Describe(same);
  EXPECT_NE(same.out.find("No changes between abc and abc."), std::string::npos) << same.out;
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
      {changeset({{"publishedBranchExists", true}}), {}, true, "speed-", true},
      {changeset({{"publishedBranchExists", true}}), {"-t", "T", "-d", "D", "--branch", "mine"}, true, "mine-", false},
      {changeset({{"status", "published"}, {"publishedToBranchName", "already"}, {"publishedVersionSha", "head2222bbbb"}}),
       {"-t", "T", "-d", "D", "--branch", "x"}, false, "already", false},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    fake_.On("GET", kCS, Reply::Json(200, c.changeset));
    std::vector<std::string> args = {"changeset", "pr", "cs123456789", "-p", kProject};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("POST", kCS + "/push-to-git-provider"), c.pushes ? 1u : 0u);
    EXPECT_EQ(fake_.Count("POST", kCS + "/pr-details"), c.details ? 1u : 0u);
    auto pr = body("POST", kCS + "/create-git-provider-pr");
    EXPECT_TRUE(pr["head"].get<std::string>().starts_with(c.branchPrefix)) << pr;
    EXPECT_EQ(pr["base"], "main");
    EXPECT_EQ(pr["provider"], "bitbucket");
    if (c.pushes) {
      EXPECT_EQ(body("POST", kCS + "/push-to-git-provider")["provider"], "bitbucket");
    }
  }
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(ChangesetCmd, AFailedPullRequestReplyIsAFailure) {
  for (const char* status : {"failed", "cancelled"}) {
    for (bool json_mode : {false, true}) {
      fake_.On("POST", kCS + "/create-git-provider-pr",
               Reply::Json(200, {{"status", status}, {"pullRequestUrl", ""}, {"message", "base branch is protected"}}));
      fake_.On("GET", kCS, Reply::Json(200, changeset({{"publishedBranchExists", true}})));
      auto r = Run({"changeset", "pr", "cs123456789", "-p", kProject, "-t", "T", "-d", "D"}, json_mode);
      testkit::ExpectFailedPullRequest(r, status, json_mode);
    }
  }
}

TEST_F(ChangesetCmd, RefusalsAndTimeOut) {
  struct Case {
    json changeset;
    json versionList;
    std::vector<std::string> args;
    int exit;
    std::string error;
  } cases[] = {
      {changeset({{"prUrl", "https://bb/pr/1"}}), versions({"h"}), {"pr"}, 1,
       "changeset already has a pull request: https://bb/pr/1"},
      {changeset(json::object()), versions({"base1111aaaa"}), {"pr"}, 1,
       "changeset has no changes to publish (head == base)"},
      {changeset(json::object()), versions({}), {"publish"}, 1, "changeset has no changes to publish (head == base)"},
      {changeset(json::object()), versions({"head2222bbbb"}), {"publish", "--timeout", "1ms"}, 6,
       "changeset was not published: timed out waiting for operation to complete"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    fake_.On("GET", kCS, Reply::Json(200, c.changeset));
    fake_.On("GET", kCS + "/versions", Reply::Json(200, c.versionList));
    std::vector<std::string> args = {"changeset", c.args[0], "cs123456789", "-p", kProject};
    args.insert(args.end(), c.args.begin() + 1, c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(fake_.Count("POST", kCS + "/create-git-provider-pr"), 0u);
  }
}

TEST_F(ChangesetCmd, PublishAlreadyPublishedAndExplicitBranch) {
  fake_.On("GET", kCS,
           Reply::Json(200, changeset({{"status", "published"}, {"publishedToBranchName", "live"},
                                       {"publishedVersionSha", "head2222bbbb"}, {"publishedBranchExists", true}})));
  auto same = Run({"changeset", "publish", "cs123456789", "-p", kProject});
  ASSERT_EQ(same.exit_code, 0) << testkit::Describe(same);
  EXPECT_NE(same.out.find("Changeset is already published"), std::string::npos) << same.out;
  EXPECT_EQ(fake_.Count("POST", kCS + "/push-to-git-provider"), 0u);

  auto again = Run({"changeset", "publish", "cs123456789", "-p", kProject, "--branch", "exact", "--version", "v9"});
  ASSERT_EQ(again.exit_code, 0) << testkit::Describe(again);
  auto push = body("POST", kCS + "/push-to-git-provider");
  EXPECT_EQ(push, json({{"branchName", "exact"}, {"commitMessage", "Speed up"}, {"provider", "bitbucket"},
                        {"versionSha", "v9"}}));
  EXPECT_EQ(fake_.Count("GET", kCS + "/versions"), 0u);
}

}  // namespace changeset_test
