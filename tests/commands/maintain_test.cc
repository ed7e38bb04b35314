// The maintain tree against a fake deployment: the issue board, triage,
// fixes, publishing, rules, scans and syncs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/commands/content_lines.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace maintain_test {

using nlohmann::json;
using ::testing::HasSubstr;
using testkit::Reply;

// Both the fake's routes and the -p arguments use this id, so a path served here matches what the
// command requests when it runs with the same constant.
constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
// The four paths below are built from this one at start-up. Objects in one file are initialized in
// the order they are written, so this must stay above them.
const std::string kN = "/movrindel-nimbrel-api/v1";
const std::string kIssues = kN + "/projects/" + kProject + "/issues";
const std::string kScans = kN + "/projects/" + kProject + "/issue-scans";
const std::string kSyncs = kN + "/projects/" + kProject + "/issue-syncs";
const std::string kRules = kN + "/projects/" + kProject + "/rules";

json issue(const std::string& id, json extra = json::object()) { return testkit::IssueRecord(id, std::move(extra)); }

// The list test relies on the defaults here too: one rule and a target of 5, printed as "rules=1
// target=5".
json scan(const std::string& id, const std::string& status) { return testkit::ScanRecord(id, kProject, status); }

// A draft carries a chat id and a finished rule carries null, so the one flag drives both the
// [DRAFT] mark in the list and the "Still generating" hint after a create.
json rule(const std::string& id, bool draft = false) {
  // The outer braces hold pairs that start with a string, so they become a JSON object; the two
  // bare strings under tags become an array. Both arms of the chatId choice are wrapped in json
  // because a string literal and nullptr would not give the conditional a JSON type.
  return {{"id", id},
          {"name", "Close files"},
          {"description", "d"},
          {"category", "reliability"},
          {"tags", {"io", "leak"}},
          {"scanDescription", ""},
          {"codeDescription", ""},
          {"reviewDescription", ""},
          {"markdown", ""},
          {"metadata", {{"isNew", false}, {"isDraft", draft}}},
          {"chatId", draft ? json("chat9") : json(nullptr)},
          {"createdAt", "2025-01-01T00:00:00Z"},
          {"updatedAt", "2025-01-01T00:00:00Z"}};
}

// Adds request-body lookup to the deployment fixture, whose fake_ serves the replies and records
// what the command sent.
class MaintainCmd : public testfixture::DeploymentTest {
 protected:
  // Returns the body of the n-th matching request, counted from 0, in parsed form. With too few
  // requests it yields JSON null, so a comparison fails with a readable mismatch instead of an
  // index past the end: one request recorded and n = 1 gives null.
  json body(const std::string& method, const std::string& path, size_t n = 0) {
    auto reqs = fake_.RequestsTo(method, path);
    return reqs.size() <= n ? json(nullptr) : json::parse(reqs[n].body);
  }
};

TEST_F(MaintainCmd, IssuesListTextShowsIdsLocationsAndFooter) {
  // The second record has an empty display id, so its row falls back to u-2, and lineStart 0, so
  // its location is printed without a line number. Page 2 of 3 leaves one more page, which is why
  // the footer suggests --page 3.
  fake_.On("GET", kIssues,
           Reply::Json(200, testkit::Page({issue("u-1"), issue("u-2", {{"displayId", ""}, {"lineStart", 0}})},
                                          {.page = 2, .totalPages = 3, .totalDocs = 9})));
  auto r = Run({"maintain", "issues", "list", "-p", kProject, "--severity", "high", "--sort", "severity", "--order",
                "desc", "--page", "2"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto req = fake_.RequestsTo("GET", kIssues);
  // Fatal, because req[0] is read next.
  ASSERT_EQ(req.size(), 1u);
  EXPECT_EQ(req[0].Query("severity"), "high");
  EXPECT_EQ(req[0].Query("sort"), "severity");
  EXPECT_EQ(req[0].Query("page"), "2");
  EXPECT_NE(r.out.find("Issues (9 total)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ISS-143  Leaky"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("u-2  Leaky"), std::string::npos) << "no display id: titled by the id\n" << r.out;
  EXPECT_NE(r.out.find("status=open validity=not_set src/a.c:12\n"), std::string::npos) << r.out;
  // The newline right after src/a.c is what proves that no ":0" is appended; without it the u-1
  // row would match as well.
  EXPECT_NE(r.out.find("status=open validity=not_set src/a.c\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Page 2 of 3\nUse --page 3 (or --all) to see more"), std::string::npos) << r.out;
}

TEST_F(MaintainCmd, IssuesListAllStartsAtOneAndFailsOnAPageWithNothingNew) {
  // The total of 9 pages keeps promising more, so the page count cannot end the loop. Page 1
  // brings u-1, page 2 brings u-2, and page 3 repeats u-2, which is the first page without a new
  // id.
  fake_.On("GET", kIssues, [](const testkit::RecordedRequest& q) {
    const std::string p = q.Query("page").value_or("?");
    if (p == "1") return Reply::Json(200, testkit::Page({issue("u-1")}, {.totalPages = 9, .totalDocs = 4}));
    if (p == "2") return Reply::Json(200, testkit::Page({issue("u-2")}, {.page = 2, .totalPages = 9, .totalDocs = 4}));
    return Reply::Json(200,
                       testkit::Page({issue("u-2")}, {.page = 3, .totalPages = 9, .totalDocs = 4}));  // nothing new
  });
  // The second argument of Run selects JSON mode. --page 5 is given on purpose: --all has to
  // override it and start from page 1.
  auto r = Run({"maintain", "issues", "list", "-p", kProject, "--all", "--page", "5"}, true);
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kIssues);
  // Pages 1, 2 and 3: the repeat on page 3 stops the walk, and page 4 is not requested.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].Query("page"), "1");
  // Two pages held good records, yet nothing is printed, so a script cannot take a partial list
  // for the whole one.
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the list is incomplete: page 3 brought no new records but says there are more"),
            std::string::npos)
      << r.err;
}

TEST_F(MaintainCmd, IssuesGetShowsTheLineRange) {
  // The single-issue view prints the end of the range, 12-14, where the list prints just the start
  // line, 12.
  fake_.On("GET", kN + "/issues/u-1", Reply::Json(200, issue("u-1", {{"changesetId", "cs1"}})));
  auto r = Run({"maintain", "issues", "get", "u-1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Issue ISS-143"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("src/a.c:12-14"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("cs1"), std::string::npos) << r.out;
}

TEST_F(MaintainCmd, TriageSendsOnlyWhatItChanges) {
  // One row for each triage verb: the exact PATCH body and the word that confirms it. Dismissing
  // sets both fields, while confirming leaves the status alone and closing leaves the validity
  // alone.
  struct Case {
    const char* cmd;
    json want;
    const char* word;
  } cases[] = {
      {"confirm", {{"validity", "true_positive"}}, "confirmed"},
      {"dismiss", {{"status", "closed"}, {"validity", "false_positive"}}, "dismissed"},
      {"close", {{"status", "closed"}}, "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    // body() reads the first recorded PATCH, so without this the second and third rounds would
    // compare against the request of "confirm".
    fake_.ClearRequests();
    // The reply is the same open issue in each round, so the word printed afterwards follows the
    // command and not the status that came back.
    fake_.On("PATCH", kN + "/issues/u-1", Reply::Json(200, issue("u-1")));
    auto r = Run({"maintain", "issues", c.cmd, "u-1"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Compares the whole body, so any additional field in the request fails the test.
    EXPECT_EQ(body("PATCH", kN + "/issues/u-1"), c.want);
    EXPECT_NE(r.out.find(std::string("ISS-143 ") + c.word), std::string::npos) << r.out;
  }
}

TEST_F(MaintainCmd, BulkTriageNamesWhatWasUpdatedBeforeAFailure) {
  fake_.On("PATCH", kN + "/issues/u-1", Reply::Json(200, issue("u-1")));
  fake_.On("PATCH", kN + "/issues/u-2", Reply::Json(404, {{"detail", "Issue not found"}}));
  // u-3 would succeed if it were asked for. Its empty request list below therefore shows that the
  // command stopped at u-2, not that the fake lacked a route.
  fake_.On("PATCH", kN + "/issues/u-3", Reply::Json(200, issue("u-3")));
  auto r = Run({"maintain", "issues", "confirm", "u-1", "u-2", "u-3"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  // The updated issue is named by the display id from its reply. The failed one is named by the id
  // from the command line, since a 404 brings no record.
  EXPECT_NE(r.err.find("Already confirmed: ISS-143"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("failed to update issue u-2: failed to update issue: 404 Not Found: Issue not found\n"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(fake_.RequestsTo("PATCH", kN + "/issues/u-3").empty());
  // The partial success is reported on standard error, together with the failure, so standard
  // output stays empty.
  EXPECT_EQ(r.out, "");
}

TEST_F(MaintainCmd, FixWithoutModelAndPromptToAPipe) {
  // The reply carries fixChatId, from which the command builds the "chat messages chat7" hint.
  fake_.On("POST", kN + "/issues/fix",
           Reply::Json(200, {{"issues", {issue("u-1", {{"changesetId", "cs1"}, {"fixChatId", "chat7"}})}}}));
  auto fix = Run({"maintain", "issues", "fix", "u-1"});
  ASSERT_EQ(fix.exit_code, 0) << testkit::Describe(fix);
  // An exact match: with no --model given, the request has no model field at all, not an empty
  // one.
  EXPECT_EQ(body("POST", kN + "/issues/fix"), json({{"issueIds", {"u-1"}}}));
  EXPECT_NE(fix.out.find("Fix agent dispatched for 1 issue(s)."), std::string::npos) << fix.out;
  EXPECT_NE(fix.out.find("corvane chat messages chat7"), std::string::npos) << fix.out;

  fake_.On("POST", kIssues + "/prompt", Reply::Json(200, {{"prompt", "Fix these:\n- a"}, {"issueCount", 2}}));
  auto p = Run({"maintain", "issues", "prompt", "u-1", "u-2", "-p", kProject});
  ASSERT_EQ(p.exit_code, 0) << testkit::Describe(p);
  // Standard output is exactly the prompt plus a final newline that the reply lacked, ready for a
  // pipe. The "Prompt for 2 issue(s)" label goes to standard error for that reason.
  EXPECT_EQ(p.out, "Fix these:\n- a\n");
  EXPECT_NE(p.err.find("Prompt for 2 issue(s):"), std::string::npos) << p.err;
}

TEST_F(MaintainCmd, PromptAndIssueTextsShowTheCodeAsSentButForCredentials) {
  const std::string code = content_lines::Diff();
  fake_.On("POST", kIssues + "/prompt", Reply::Json(200, {{"prompt", "Fix these:\n" + code}, {"issueCount", 1}}));
  auto p = Run({"maintain", "issues", "prompt", "u-1", "-p", kProject});
  ASSERT_EQ(p.exit_code, 0) << testkit::Describe(p);
  content_lines::ExpectShown(p.out);
  // An issue's description, one line of code at a time.
  for (const auto& line : content_lines::kKept) {
    // Serves the same path again for each line, so every run of the command sees a description
    // made of that line alone.
    fake_.On("GET", kN + "/issues/u-1", Reply::Json(200, issue("u-1", {{"description", line}})));
    auto r = Run({"maintain", "issues", "get", "u-1"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // The newline in the expected text pins the end of the line, so a line that is cut short or
    // has something appended does not match.
    EXPECT_THAT(r.out, HasSubstr(line + "\n"));
  }
}

// Adds a project, a push and a pull request route to the fake, so that a test has to supply just
// the issue and the states of its changeset.
class MaintainPublish : public MaintainCmd {
 protected:
  void SetUp() override {
    MaintainCmd::SetUp();
    // A fatal assertion returns from the function it is in and not from its caller, so a failed
    // base SetUp would otherwise carry on into the calls on pr_ below.
    if (HasFatalFailure()) return;
    pr_.ServeProject();
    pr_.ServePush();
    pr_.ServePullRequest();
  }

  // Built on fake_, which belongs to the base class and so exists before this member is
  // initialized. The GitLab git_url is what the publish tests later see as provider "gitlab".
  testkit::PullRequestFixture pr_{fake_,
                                  {.project = kProject,
                                   .git_url = "https://gitlab.com/acme/shop.git",
                                   .pr_url = "https://gl/mr/3",
                                   .changeset = "cs1"}};
};

TEST_F(MaintainPublish, UnpublishedChangesetIsPushedToTheProvidersBranchAndAwaited) {
  fake_.On("GET", kN + "/issues/u-1", Reply::Json(200, issue("u-1", {{"changesetId", "cs1"}})));
  // Two states in sequence: "unpublished" makes the command push, and "published" with an existing
  // branch is what lets its wait for the push finish.
  pr_.ServeChangeset(
      pr_.Changeset({{"status", "unpublished"}}),
      pr_.Changeset({{"status", "published"}, {"publishedBranchExists", true}, {"publishedToBranchName", "x"}}));
  auto r = Run({"maintain", "issues", "publish", "u-1", "-p", kProject});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto push = body("POST", pr_.PushPath());
  EXPECT_EQ(push["provider"], "gitlab");
  // The progress line stays neutral; the request names the real provider.
  EXPECT_THAT(r.err, HasSubstr("Publishing changeset to git provider...\n"));
  // The branch is the display id in lower case between the "corvane/" prefix and a five-digit
  // suffix, such as corvane/iss-143-01234. The digits vary, so the test matches their shape and
  // not a value.
  EXPECT_TRUE(std::regex_match(push["branchName"].get<std::string>(), std::regex("corvane/iss-143-[0-9]{5}"))) << push;
  // Without a title option the message is "fix: " followed by the issue's title.
  EXPECT_EQ(push["commitMessage"], "fix: Leaky");
  // The hint repeats the project, so the command can be pasted as it stands.
  EXPECT_THAT(r.out,
              HasSubstr("Open a PR with: corvane maintain issues pr ISS-143 --project " + std::string(kProject)));
}

TEST_F(MaintainPublish, BranchFromTheChangesetsState) {
  // None of these changesets is "unpublished", so no row may push. The outcome hangs on the branch
  // name: with publishedToBranchName the command succeeds and prints it, and without it the
  // command fails, whatever the status.
  struct Case {
    const char* name;
    json cs;
    int exit;
    const char* want;  // on stdout when exit 0, else on stderr
  } cases[] = {
      {"published with branch", pr_.Changeset({{"status", "published"}, {"publishedToBranchName", "fix-1"}}), 0,
       "fix-1"},
      {"published without branch", pr_.Changeset({{"status", "published"}}), 1,
       "could not determine the published branch for changeset cs1"},
      {"other status with branch", pr_.Changeset({{"status", "pull_request"}, {"publishedToBranchName", "fix-2"}}), 0,
       "fix-2"},
      {"other status without branch", pr_.Changeset({{"status", "pull_request"}}), 1,
       "could not determine the published branch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("GET", kN + "/issues/u-1", Reply::Json(200, issue("u-1", {{"changesetId", "cs1"}})));
    pr_.ServeChangeset(c.cs);
    // Narrows the check on the push path below to the requests of this round.
    fake_.ClearRequests();
    auto r = Run({"maintain", "issues", "publish", "u-1", "-p", kProject});
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_THAT((c.exit == 0 ? r.out : r.err), HasSubstr(c.want)) << testkit::Describe(r);
    // Holds for the failing rows too: a missing branch name is reported and is not repaired by
    // pushing again.
    EXPECT_TRUE(fake_.RequestsTo("POST", pr_.PushPath()).empty());
  }
}

TEST_F(MaintainPublish, PullRequestPaths) {
  // Already raised: the issue itself is the document and nothing is sent.
  fake_.On("GET", kN + "/issues/u-1",
           Reply::Json(200, issue("u-1", {{"changesetId", "cs1"}, {"prUrl", "https://gl/mr/1"}})));
  // JSON mode, so that standard output can be parsed and compared with the issue.
  auto done = Run({"maintain", "issues", "pr", "u-1", "-p", kProject}, true);
  ASSERT_EQ(done.exit_code, 0) << testkit::Describe(done);
  EXPECT_EQ(json::parse(done.out)["id"], "u-1");
  // A prUrl on the issue settles the matter before the changeset is even fetched.
  EXPECT_TRUE(fake_.RequestsTo("GET", pr_.ChangesetPath()).empty());

  // No changeset yet.
  fake_.On("GET", kN + "/issues/u-2", Reply::Json(200, issue("u-2")));
  auto none = Run({"maintain", "issues", "pr", "u-2", "-p", kProject});
  // The advice names ISS-143 although the argument was u-2, because messages use the display id of
  // the fetched issue.
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr("Run 'corvane maintain issues fix ISS-143' first, then retry."));
  EXPECT_THAT(none.err, HasSubstr("issue ISS-143 has no changeset to open a PR from"));

  // Raised now: the custom title is also the commit message; no project
  // branch means "main".
  fake_.On("GET", kN + "/issues/u-3", Reply::Json(200, issue("u-3", {{"changesetId", "cs1"}})));
  // The unpublished state makes the command push first, so this one run covers both the push and
  // the pull request that follows it.
  pr_.ServeChangeset(
      pr_.Changeset({{"status", "unpublished"}}),
      pr_.Changeset({{"status", "published"}, {"publishedBranchExists", true}, {"pullRequestUrl", "https://gl/mr/3"}}));
  auto r = Run({"maintain", "issues", "pr", "u-3", "-p", kProject, "-t", "fix: close it"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(body("POST", pr_.PushPath())["commitMessage"], "fix: close it");
  // If no pull request had been posted this would be null, and the field checks below would fail
  // on null values.
  auto pr = body("POST", pr_.PullRequestPath());
  EXPECT_EQ(pr["base"], "main") << pr;
  EXPECT_EQ(pr["provider"], "gitlab") << pr;
  EXPECT_EQ(pr["title"], "fix: close it") << pr;
  // The body keeps the issue's own title, Leaky, even though -t replaced the title of the pull
  // request.
  EXPECT_THAT(pr["body"].get<std::string>(), HasSubstr("Fixes ISS-143: Leaky")) << pr;
  EXPECT_THAT(r.out, HasSubstr("View your pull request: https://gl/mr/3"));
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(MaintainPublish, AFailedPullRequestReplyIsAFailure) {
  fake_.On("GET", kN + "/issues/u-3", Reply::Json(200, issue("u-3", {{"changesetId", "cs1"}})));
  // Already published to a known branch, so the command goes straight to the pull request and its
  // refusal is what the test sees.
  pr_.ServeChangeset(pr_.Changeset({{"status", "published"}, {"publishedToBranchName", "b1"}}));
  // The fixture gets the command as a callable, so it can serve its own replies and run it in text
  // or JSON mode.
  pr_.ExpectRefusalsFail(
      [&](bool json_mode) { return Run({"maintain", "issues", "pr", "u-3", "-p", kProject}, json_mode); });
}

TEST_F(MaintainCmd, RuleFlagRulesComeFirst) {
  // An empty --prompt counts as not given and gets the same message as leaving out both flags. The
  // last row passes the flag check and fails on reading the file, which also happens before any
  // request.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {{"create", "-p", kProject}, "provide exactly one of --prompt or --markdown-file"},
      {{"create", "-p", kProject, "--prompt", "x", "--markdown-file", "f.md"},
       "provide exactly one of --prompt or --markdown-file"},
      {{"create", "-p", kProject, "--prompt", ""}, "provide exactly one of --prompt or --markdown-file"},
      {{"update", "r1", "-p", kProject}, "provide at least one of --name or --markdown-file"},
      {{"create", "-p", kProject, "--markdown-file", "/nonexistent/rule.md"}, "failed to read markdown file"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"maintain", "rules"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // The log is not cleared between rows, so this covers all five: nothing reached the deployment,
  // not even a lookup.
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(MaintainCmd, RuleCreateUpdateListAndImport) {
  const std::string file = ::testing::TempDir() + "/rule.md";
  std::ofstream(file, std::ios::binary)
      << "# Close files\n\nEvery fopen has an fclose.\n";  // "\n" as written, on Windows too
  // A draft reply, whose chat9 becomes the "track with" hint checked below.
  fake_.On("POST", kRules + "/markdown", Reply::Json(200, rule("r1", true)));
  auto created = Run({"maintain", "rules", "create", "-p", kProject, "--markdown-file", file});
  ASSERT_EQ(created.exit_code, 0) << testkit::Describe(created);
  // The file's text goes out unchanged, blank line and final newline included.
  EXPECT_EQ(body("POST", kRules + "/markdown")["mdDescription"], "# Close files\n\nEvery fopen has an fclose.\n");
  EXPECT_NE(created.out.find("Still generating \u2014 track with: corvane chat messages chat9"), std::string::npos)
      << created.out;

  // Both changes: the rename goes first, the rewrite's result is shown.
  fake_.On("PATCH", kRules + "/r1", Reply::Json(200, rule("r1")));
  // Differs from the rename's reply in its name, so the output shows which of the two replies was
  // printed.
  json rewritten = rule("r1");
  rewritten["name"] = "Rewritten";
  fake_.On("PATCH", kRules + "/r1/markdown", Reply::Json(200, rewritten));
  auto up = Run({"maintain", "rules", "update", "r1", "-p", kProject, "--name", "N", "--markdown-file", file}, true);
  ASSERT_EQ(up.exit_code, 0) << testkit::Describe(up);
  EXPECT_EQ(json::parse(up.out)["name"], "Rewritten");
  auto all = fake_.Requests();
  // Guards the index below: with fewer than two requests, size() - 2 would wrap around.
  ASSERT_GE(all.size(), 2u);
  // Looks at the last two requests because the log still holds the create from above.
  EXPECT_EQ(all[all.size() - 2].path, kRules + "/r1");
  EXPECT_EQ(all.back().path, kRules + "/r1/markdown");

  fake_.On("GET", kRules, Reply::Json(200, testkit::Page({rule("r1", true)}, {.totalDocs = 1})));
  auto list = Run({"maintain", "rules", "list", "-p", kProject});
  ASSERT_EQ(list.exit_code, 0) << testkit::Describe(list);
  EXPECT_NE(list.out.find("[DRAFT] Close files"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("category=reliability tags=[io leak]"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find("Page 1"), std::string::npos) << "one page: no footer\n" << list.out;

  fake_.On("POST", kRules + "/import-defaults",
           Reply::Json(200, {{"created", {rule("r2"), rule("r3")}}, {"skipped", json::array()}}));
  auto imp = Run({"maintain", "rules", "import-defaults", "-p", kProject}, true);
  ASSERT_EQ(imp.exit_code, 0) << testkit::Describe(imp);
  // The count is the length of "created" in the reply, here r2 and r3.
  EXPECT_EQ(json::parse(imp.out), json({{"imported", 2}, {"status", "imported"}}));
}

// A fix or an import whose reply holds fewer than were named names the ones
// not done and fails; a default rule skipped as already present is done.
TEST_F(MaintainCmd, NamedItemsNotDoneAreNamed) {
  const std::string fix = kN + "/issues/fix", imp = kRules + "/import-defaults";
  // A fix reply lists issues by the ids that were named, so the missing ones are found by
  // difference: u-1 and u-2 less u-2 leaves u-1. Created rules come back under new ids, so they
  // can only be counted: two named and one created leaves one, "among: d1, d2". Skipped rules keep
  // their named ids, so with d1 skipped and nothing created the missing one is exactly d2.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string path;
    json reply;
    int exit;
    std::string err;  // a piece of standard error; none when empty
    std::string out;  // a piece of standard output in text mode
  } cases[] = {
      {"fix: one of two",
       {"maintain", "issues", "fix", "u-1", "u-2"},
       fix,
       {{"issues", {issue("u-2")}}},
       1,
       "1 of 2 issue(s) not dispatched to the fix agent: u-1\n",
       "Fix agent dispatched for 1 issue(s)."},
      {"fix: both",
       {"maintain", "issues", "fix", "u-1", "u-2"},
       fix,
       {{"issues", {issue("u-2"), issue("u-1")}}},
       0,
       "",
       "Fix agent dispatched for 2 issue(s)."},
      {"import: nothing created",
       {"maintain", "rules", "import-defaults", "-p", kProject, "--rule", "d1"},
       imp,
       {{"created", json::array()}, {"skipped", json::array()}},
       1,
       "1 of 1 named rule(s) not imported: d1\n",
       "Imported 0 rule(s)."},
      {"import: one created of two, the reply not saying which",
       {"maintain", "rules", "import-defaults", "-p", kProject, "--rule", "d1", "--rule", "d2"},
       imp,
       {{"created", {rule("r2")}}, {"skipped", json::array()}},
       1,
       "1 of 2 named rule(s) not imported, among: d1, d2\n",
       "Imported 1 rule(s)."},
      {"import: one skipped as present, one not done",
       {"maintain", "rules", "import-defaults", "-p", kProject, "--rule", "d1", "--rule", "d2"},
       imp,
       {{"created", json::array()}, {"skipped", {"d1"}}},
       1,
       "1 of 2 named rule(s) not imported: d2\n",
       "Imported 0 rule(s)."},
      {"import: one created, one skipped",
       {"maintain", "rules", "import-defaults", "-p", kProject, "--rule", "d1", "--rule", "d2"},
       imp,
       {{"created", {rule("r2")}}, {"skipped", {"d2"}}},
       0,
       "",
       "Imported 1 rule(s)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("POST", c.path, Reply::Json(200, c.reply));
    RunInEachMode(c.args, [&](const testkit::RunResult& r, bool asJSON) {
      EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
      // One request in either mode: a short reply is reported and the command does not send again
      // for the rest.
      EXPECT_EQ(fake_.Count("POST", c.path), 1u);
      if (c.err.empty()) {
        // Both failure messages contain " not " ("not dispatched", "not imported"), so its absence
        // stands for no complaint of either kind.
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr(" not ")));
      } else {
        EXPECT_THAT(r.err, HasSubstr(c.err));
      }
      if (asJSON) {
        // Applies to the failing rows as well: exit code 1 still comes with one complete document
        // on standard output.
        EXPECT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;
      } else {
        EXPECT_THAT(r.out, HasSubstr(c.out));
      }
    });
  }
}

TEST_F(MaintainCmd, RuleDeleteConfirmation) {
  fake_.On("DELETE", kRules + "/r1", Reply::Json(200, json::object()));
  // JSON mode does not ask for confirmation; without --force it refuses and names the flag.
  auto json_mode = Run({"maintain", "rules", "delete", "r1", "-p", kProject}, true);
  EXPECT_NE(json_mode.exit_code, 0);
  EXPECT_NE(json_mode.err.find("--force"), std::string::npos) << json_mode.err;
  // An empty answer, a short "y" and an upper-case "YES" all cancel, and cancelling counts as
  // success with exit code 0.
  for (const char* answer : {"\n", "y\n", "YES\n"}) {
    auto r = Run({"maintain", "rules", "delete", "r1", "-p", kProject}, false, answer);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find("Deletion cancelled."), std::string::npos) << r.out;
  }
  // Covers the JSON refusal and the three cancelled runs together, since the log was not cleared
  // between them.
  EXPECT_TRUE(fake_.RequestsTo("DELETE", kRules + "/r1").empty());
  auto forced = Run({"maintain", "rules", "delete", "r1", "-p", kProject, "--force"}, true);
  ASSERT_EQ(forced.exit_code, 0) << testkit::Describe(forced);
  EXPECT_EQ(json::parse(forced.out), json({{"rule_id", "r1"}, {"status", "deleted"}}));
}

TEST_F(MaintainCmd, ScanRunChecksBeforeSending) {
  // Breaks two rules at once, 21 rules and a count of 0. The expected message is about the rules,
  // which fixes the order of the two checks.
  std::vector<std::string> many = {"maintain", "scans", "run", "-p", kProject, "--count", "0"};
  for (int i = 0; i < 21; ++i) many.insert(many.end(), {"--rule", "r" + std::to_string(i)});
  // The counts 0 and 1001 lie just outside the range 1-1000; the wait test below sends 1000, the
  // highest accepted value.
  struct Case {
    std::vector<std::string> args;
    const char* err;
  } cases[] = {
      {many, "too many rules: 21 (max 20)"},
      {{"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--count", "0"},
       "invalid --count 0 (must be 1-1000)"},
      {{"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--count", "1001"},
       "invalid --count 1001 (must be 1-1000)"},
  };
  for (const auto& c : cases) {
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST_F(MaintainCmd, ModelCodesResolveThroughTheGatewayBeforeAnythingStarts) {
  // The preset lookup fails, so the model code cannot be resolved. Both commands must then give up
  // before their POST, leaving no job or fix started without the chosen model.
  fake_.On("GET", "/movrindel-sorbel/v1/models/presets", Reply::Json(503, {{"detail", "down"}}));
  auto r = Run({"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--model", "claude-sonnet-5"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("resolving model \"claude-sonnet-5\""), std::string::npos) << r.err;
  EXPECT_TRUE(fake_.RequestsTo("POST", kScans).empty());
  auto fix = Run({"maintain", "issues", "fix", "u-1", "--model", "claude-sonnet-5"});
  EXPECT_NE(fix.exit_code, 0);
  EXPECT_TRUE(fake_.RequestsTo("POST", kN + "/issues/fix").empty());
}

TEST_F(MaintainCmd, ScanWaitFindsItsJobBeyondTheFirstPage) {
  fake_.On("POST", kScans, Reply::Json(201, scan("s-new", "in_progress")));
  // Page 1 holds someone else's finished scan and page 2 the new one. A wait that took the first
  // record would end on the wrong job, and one that read a single page would not find its own.
  fake_.On("GET", kScans, [](const testkit::RecordedRequest& q) {
    if (q.Query("page") == "1")
      return Reply::Json(200, testkit::Page({scan("s-old", "done")}, {.totalPages = 2, .totalDocs = 9}));
    return Reply::Json(200, testkit::Page({scan("s-new", "done")}, {.page = 2, .totalPages = 2, .totalDocs = 9}));
  });
  auto r = Run({"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--count", "1000", "--wait"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // --count arrives as text and is sent as a number under targetIssueCount.
  EXPECT_EQ(body("POST", kScans), json({{"ruleIds", {"r1"}}, {"targetIssueCount", 1000}}));
  EXPECT_NE(r.out.find("Scan done."), std::string::npos) << r.out;
  // With no --timeout given, the wait announces its default of 20 minutes.
  EXPECT_NE(r.err.find("Waiting for scan to complete (timeout 20m0s)..."), std::string::npos) << r.err;
}

TEST_F(MaintainCmd, WaitOutcomes) {
  // A failed job exits with 1 and a time-out with 6, so a script can tell them apart. In the
  // second row the list stays empty, and 50ms keeps the test short.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    json listed;
    int exit;
    const char* err;
  } cases[] = {
      {"scan failed",
       {"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--wait"},
       testkit::Page({scan("s-new", "failed")}, {.totalDocs = 9}),
       1,
       "scan failed"},
      {"scan never listed",
       {"maintain", "scans", "run", "-p", kProject, "--rule", "r1", "--wait", "--timeout", "50ms"},
       testkit::Page(json::array(), {.totalDocs = 9}),
       6,
       "timed out waiting for operation to complete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.On("POST", kScans, Reply::Json(201, scan("s-new", "in_progress")));
    fake_.On("GET", kScans, Reply::Json(200, c.listed));
    auto r = Run(c.args, true);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // The job is still the one document.
    EXPECT_EQ(json::parse(r.out)["id"], "s-new");
  }
}

// Has the same signature as scan(), so the test below can hold either one in a function pointer.
json sync(const std::string& id, const std::string& status) { return testkit::SyncRecord(id, kProject, status); }

// A job that ends in any state but "done" ends the wait at the first look
// that shows it, named by that state; the time-out is never reached.
TEST_F(MaintainCmd, WaitEndsOnEveryEndState) {
  // Describes one job type: the noun used in messages, the path for both starting and listing, the
  // command, and the builder of its records.
  struct Kind {
    const char* noun;
    std::string path;
    std::vector<std::string> args;
    json (*record)(const std::string&, const std::string&);
  } kinds[] = {
      {"scan", kScans, {"maintain", "scans", "run", "-p", kProject, "--rule", "r1"}, scan},
      {"sync", kSyncs, {"maintain", "syncs", "run", "u-1", "-p", kProject}, sync},
  };
  for (const auto& k : kinds) {
    for (const std::string state : {"failed", "cancelled"}) {
      SCOPED_TRACE(std::string(k.noun) + " " + state);
      fake_.On("POST", k.path, Reply::Json(201, k.record("j-new", "in_progress")));
      fake_.On("GET", k.path, Reply::Json(200, testkit::Page({k.record("j-new", state)}, {.totalDocs = 1})));
      auto args = k.args;
      // Far shorter than the default, so a state that is not recognized as final fails the test
      // within seconds.
      args.insert(args.end(), {"--wait", "--timeout", "3s"});
      RunInEachMode(args, [&](const testkit::RunResult& r, bool asJSON) {
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        EXPECT_EQ(fake_.RequestsTo("POST", k.path).size(), 1u);
        // A single look at the list: the first page already shows the end state, so there is no
        // second poll.
        EXPECT_EQ(fake_.RequestsTo("GET", k.path).size(), 1u);
        EXPECT_THAT(r.err, HasSubstr(std::string(k.noun) + " " + state + "\n"));
        EXPECT_THAT(r.err, ::testing::Not(HasSubstr("timed out")));
        if (asJSON) {
          // The document is the job as last seen, not the "in_progress" record that the POST
          // returned.
          EXPECT_EQ(json::parse(r.out)["status"], state);
        } else {
          EXPECT_THAT(r.err, HasSubstr("j-new: "));
        }
      });
    }
  }
}

TEST_F(MaintainCmd, SyncOfEveryOutdatedIssueAndTheLists) {
  // The empty issueIds in this reply is what the text output renders as "all outdated".
  fake_.On("POST", kSyncs,
           Reply::Json(201, {{"id", "y1"},
                             {"projectId", kProject},
                             {"agentRunId", "a1"},
                             {"status", "queued"},
                             {"issueIds", json::array()},
                             {"createdAt", "2025-01-01T00:00:00Z"},
                             {"updatedAt", "2025-01-01T00:00:00Z"}}));
  auto r = Run({"maintain", "syncs", "run", "-p", kProject});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // Naming no issues sends an empty object, without an issueIds field, and that is the request for
  // all outdated ones.
  EXPECT_EQ(body("POST", kSyncs), json::object());
  EXPECT_NE(r.err.find("Starting sync for all outdated issues..."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("all outdated"), std::string::npos) << r.out;

  // A record with neither a target nor a usable date. Its row must end after "rules=1", with no
  // "target=" and no time, while s1 shows both.
  json bare = scan("s2", "cancelled");
  bare["targetIssueCount"] = nullptr;
  bare["createdAt"] = "0001-01-01T00:00:00Z";  // the zero time: none
  fake_.On("GET", kScans, Reply::Json(200, testkit::Page({scan("s1", "done"), bare}, {.totalDocs = 2})));
  auto list = Run({"maintain", "scans", "list", "-p", kProject});
  ASSERT_EQ(list.exit_code, 0) << testkit::Describe(list);
  // The mark in front follows the status: a check mark for done, an open circle for cancelled.
  EXPECT_NE(list.out.find("\u2713 s1\n  status=done rules=1 target=5 2025-01-01T00:00:00Z\n"), std::string::npos)
      << list.out;
  EXPECT_NE(list.out.find("\u25CB s2\n  status=cancelled rules=1\n"), std::string::npos) << list.out;
}

// The rule, scan and sync lists print a page record by record, but only once
// all of it has decoded: a bad last record leaves standard output empty.
TEST_F(MaintainCmd, ListsPrintNothingWhenTheLastRecordDoesNotDecode) {
  // Hides the sync() function inside this test. The record names one issue, unlike the empty list
  // used above.
  json sync = {{"id", "y1"},
               {"projectId", kProject},
               {"agentRunId", "a1"},
               {"status", "queued"},
               {"issueIds", {"i1"}},
               {"createdAt", "2025-01-01T00:00:00Z"},
               {"updatedAt", "2025-01-01T00:00:00Z"}};
  // An entry of the default catalogue, which goes without the tags, markdown, metadata and dates
  // of a project's rule.
  json catalogued = {{"id", "d1"},
                     {"name", "Close files"},
                     {"description", "d"},
                     {"category", "io"},
                     {"scanDescription", ""},
                     {"codeDescription", ""},
                     {"reviewDescription", ""}};
  // The record is a valid one; the loop makes both the bad and the good page from it. The error is
  // the start of the message that the list command must print.
  struct Case {
    std::vector<std::string> args;
    std::string path;
    json record;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{"maintain", "rules", "list", "-p", kProject}, kRules, rule("r1"), "failed to list rules: "},
      {{"maintain", "rules", "defaults"}, kN + "/default-rules", catalogued, "failed to list default rules: "},
      {{"maintain", "scans", "list", "-p", kProject}, kScans, scan("s1", "done"), "failed to list scans: "},
      {{"maintain", "syncs", "list", "-p", kProject}, kSyncs, sync, "failed to list issue syncs: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    json docs = json::array();
    for (int i = 0; i < 30; ++i) docs.push_back(c.record);
    json bad = docs;
    // Puts a number where the id should be a string, in the last of 30 records (index 29). The 29
    // before it are valid, so output printed during decoding would show up.
    bad[29]["id"] = 5;
    fake_.On("GET", c.path, Reply::Json(200, testkit::Page(bad, {.totalDocs = 30})));
    // Text mode matters most here, since it prints record by record; JSON mode must be just as
    // silent.
    for (bool json_mode : {false, true}) {
      auto r = Run(c.args, json_mode);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
      // The message gives the position of the bad record in the page, counted from 0.
      EXPECT_NE(r.err.find("docs[29]."), std::string::npos) << r.err;
    }
    // The same page with its last id intact. Its success shows that the one changed field caused
    // the failures above.
    fake_.On("GET", c.path, Reply::Json(200, testkit::Page(docs, {.totalDocs = 30})));
    auto r = Run(c.args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto doc = testkit::ParseOneJSON(r.out);
    // Fatal, because the parsed document is dereferenced next.
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["docs"].size(), 30u);
    EXPECT_EQ((*doc)["totalDocs"], 30);
  }
}

}  // namespace maintain_test
