// The target group against a fake deployment: requests, text and JSON output,
// confirmations, paging, validation waits and the road to a pull request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/content_lines.h"
#include "tests/commands/fixture.h"
#include "tests/testkit/pr_fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace target_test {

using nlohmann::json;
using ::testing::HasSubstr;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kT = "/movrindel-tamsel";
const std::string kProjectPath = kT + "/api/code/projects/" + kProject;
const std::string kSearch = kProjectPath + "/constructs/search";

// Fields in extra are merged last, so they can add to the defaults or replace them. The merge is
// shallow: a nested object such as diff is set as a whole.
json spec(const std::string& id, const std::string& name, json extra = json::object()) {
  json s = {{"id", id}, {"name", name}, {"content", ""}, {"concreteId", "c"}, {"enabled", true}};
  s.update(extra);
  return s;
}

// The original's id is derived from the target's, c1 giving c1-orig, and it is not put among the
// versions. An endLineno of -1 stands for the whole file, which ListText expects to read as
// "entire file"; a test that needs a line range overrides it through extra.
json construct(const std::string& id, json specs, json extra = json::object()) {
  json c = {{"id", id},
            {"originalSpecId", id + "-orig"},
            {"file", "src/" + id + ".go"},
            {"lineno", 1},
            {"endLineno", -1},
            {"language", "go"},
            {"enabled", true},
            {"customSpecs", specs}};
  c.update(extra);
  return c;
}

// Serves one target with two versions and one with none. The empty one is what lets the validate
// command be refused with "no versions found for target: c2".
class TargetCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("POST", kSearch,
             Reply::Json(200, testkit::Page({construct("c1", {spec("v1", "v1"), spec("v2", "v2")}),
                                             construct("c2", json::array(), {{"lineno", 10}, {"endLineno", 12}})})));
    // The runner in this list is the one the tests call box, owned by u9. Validation needs it to
    // turn the name given to --runner into an owner.
    fake_.On("GET", kT + "/api/utils/runners", Reply::Json(200, testkit::OneRunnerOnline()));
  }

  // Gives null both when no request was made and when the latest one had an empty body, since
  // parsing an empty string would throw. A test that must tell the two apart has to count the
  // requests.
  json body(const std::string& method, const std::string& path) {
    auto reqs = fake_.RequestsTo(method, path);
    if (reqs.empty()) return nullptr;
    return json::parse(reqs.back().body.empty() ? "null" : reqs.back().body);
  }
};

// Each case pairs a command line with the one request it must cause. Defaults are written out in
// the body (page 1, 20 per page), and so are absences: disabling without --version sends no
// spec_ids at all. Repeated versions collapse, so "v1,v2" plus "v1" sends two. Validation types
// are trimmed, compared without regard to case and mapped to the service's words, so "Compile,
// UNIT,perf" becomes compilation, unit, perf.
TEST_F(TargetCmd, Requests) {
  struct Case {
    std::vector<std::string> args;
    std::string method, path;
    json body;  // compared whole
  } cases[] = {
      {{"target", "list", "-p", kProject},
       "POST",
       kSearch,
       {{"descending", false}, {"filters", json::array()}, {"page", 1}, {"perPage", 20}}},
      {{"target", "list", "-p", kProject, "--language", "go", "--page", "3", "--per-page", "5"},
       "POST",
       kSearch,
       {{"descending", false},
        {"filters", {{{"type", "language"}, {"params", {{"in", {"go"}}}}}}},
        {"page", 3},
        {"perPage", 5}}},
      {{"target", "enable", "c1", "--version", "v1,v2", "--version", "v1"},
       "POST",
       kT + "/api/code/constructs/c1/specs-toggle",
       {{"spec_ids", {"v1", "v2"}}, {"toggle", true}}},
      {{"target", "disable", "c1"}, "POST", kT + "/api/code/constructs/c1/specs-toggle", {{"toggle", false}}},
      {{"target", "add", "-p", kProject, "--files", "a.go,b.go", "--model", "m1"},
       "POST",
       kProjectPath + "/extract",
       {{"initialMessage", "Add the following files as optimization targets: a.go, b.go"},
        {"llmType", "m1"},
        {"method", "agent"}}},
      {{"target", "validate", "-p", kProject, "--runner", "box", "--types", "Compile, UNIT,perf", "--target", "c1",
        "--version", "v2,v2"},
       "POST",
       kProjectPath + "/filter",
       {{"constructs", {{"c1", {"v2"}}}}, {"runOriginal", false}, {"types", {"compilation", "unit", "perf"}}}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // The search keeps its reply from SetUp, because it has to return a page of targets. One small
    // object serves the other endpoints, holding the fields that any of them needs.
    if (c.path != kSearch) {
      fake_.On(c.method, c.path, Reply::Json(200, {{"id", "x"}, {"projectId", kProject}, {"types", json::array()}}));
    }
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_EQ(body(c.method, c.path), c.body) << c.args[1];
  }
  // The validation run goes to the runner's owner, with a process.
  auto filter = fake_.RequestsTo("POST", kProjectPath + "/filter");
  // The log is cleared at the start of each case, so this request is there only because the
  // validate case is the last in the table.
  ASSERT_EQ(filter.size(), 1u);
  EXPECT_EQ(filter[0].Query("customWorkerName"), "box");
  // The command line names just the runner; the owner's id has to come from the runner list.
  EXPECT_EQ(filter[0].Query("userId"), "u9");
  EXPECT_EQ(filter[0].Query("createProcess"), "true");
}

// Covers bad or missing flags as well as names that do not resolve. The trailing comma in
// "compile," yields an empty type, which is why the expected message has nothing between the colon
// and the bracket. Missing required flags are reported together in one message.
TEST_F(TargetCmd, FlagErrorsSendNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"target", "add", "-p", kProject}, "either --files or --prompt must be provided"},
      {{"target", "add", "-p", kProject, "--files", "a", "--prompt", "p"},
       "cannot use both --files and --prompt at the same time"},
      {{"target", "validate", "-p", kProject, "--runner", "box", "--types", "compile,"},
       "invalid validation type:  (use compile, test, or benchmark)"},
      {{"target", "validate", "-p", kProject, "--runner", "nobody"},
       "runner \"nobody\" not found - candidates: box (owner u9)"},
      {{"target", "validate", "-p", kProject, "--runner", "box", "--target", "c2"}, "no versions found for target: c2"},
      {{"target", "pr", "-p", kProject, "--title", "t"}, "at least one version is required (--version)"},
      {{"target", "pr", "--version", "v1"}, "required flag(s) \"project\", \"title\" not set\n"},
      {{"target", "pr", "-p", kProject, "--title", "t", "--version", "v1", "--draft"}, "--draft is not supported"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run(c.args);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    EXPECT_THAT(r.err, HasSubstr(c.error));
    // Adds up the three endpoints that would start work. Lookups are left out of the sum, since
    // refusing an unknown runner or a target without versions takes reading the lists first.
    EXPECT_EQ(fake_.Count("POST", kProjectPath + "/filter") + fake_.Count("POST", kProjectPath + "/changesets") +
                  fake_.Count("POST", kProjectPath + "/extract"),
              0u);
  }
}

TEST_F(TargetCmd, ListText) {
  // Replaces the search reply from SetUp. The range of c2 runs backwards: 10 - 12 + 1 would be -1,
  // and the expected text still shows 1 line. Three pages in total make the command print a hint
  // for the next one.
  fake_.On(
      "POST", kSearch,
      Reply::Json(
          200, testkit::Page({construct("c1", json::array({spec("v1", "fast",
                                                                {{"llmModel", "gpt"},
                                                                 {"diff", {{"insertions", 3}, {"deletions", 1}}}})})),
                              construct("c2", json::array(), {{"lineno", 12}, {"endLineno", 10}})},
                             {.totalPages = 3})));
  // 4.25 prints as 4.2, because an exact tie goes to the even digit. Of the task names,
  // "Performance" is shortened to "Perf" while one without a short form, "Odd", is printed as it
  // is.
  fake_.On("POST", kT + "/api/code/versions/scores/list",
           Reply::Json(200, {{"v1",
                              {{"specId", "v1"},
                               {"aggregatedScore", 4.25},
                               {"scores",
                                {{{"task", "Performance"}, {"aggregatedScore", 3.0}, {"models", json::array()}},
                                 {{"task", "Odd"}, {"aggregatedScore", 2.0}, {"models", json::array()}}}}}}}));
  // The validation lookup fails while the scores arrive. The list must still be printed and exit
  // with 0, with the failure mentioned on stderr alone.
  fake_.On("POST", kT + "/api/code/versions/validation/list", Reply::Json(500, {{"detail", "down"}}));
  auto r = Run({"target", "list", "-p", kProject, "--scores", "--language", "go"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The hint for the next page has to repeat the language filter and --scores, or the following
  // page would show a different list.
  for (const char* want : {"  src/c1.go [enabled]", "entire file", "12-10 (1 lines)",
                           "- fast [gpt]  +3/-1  [4.2] Perf:3.0 Odd:2.0", "Page 1 of 3",
                           "Next page: corvane target list --project 0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01 --page 2 "
                           "--language go --scores"}) {
    EXPECT_THAT(r.out, HasSubstr(want));
  }
  EXPECT_THAT(r.err, HasSubstr("Could not fetch validation results:"));
}

TEST_F(TargetCmd, ProjectNamesResolveAcrossPages) {
  // The project records below carry the same user id, u1, as this reply.
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  const std::string projects = kT + "/api/code/projects";
  // The next-page flag says there is more, whatever the page count says
  // (0 means not given).
  for (int totalPages : {2, 1, 0}) {
    // Names the page count in a failure message, which would otherwise not tell the three rounds
    // apart.
    SCOPED_TRACE(totalPages);
    fake_.ClearRequests();
    fake_.On("GET", projects, testkit::Handler([totalPages](const testkit::RecordedRequest& q) {
               // Any request other than for page 2 gets the first page. That page holds
               // "shopping", which contains the name asked for, so a lookup that settles for a
               // partial match would stop there with the id "other".
               const bool second = q.Query("page") == "2";
               json p = {{"id", second ? kProject : "other"}, {"name", second ? "shop" : "shopping"}, {"userId", "u1"}};
               json page = {{"docs", {p}},           {"totalDocs", 2},         {"totalPages", totalPages},
                            {"hasPrevPage", second}, {"hasNextPage", !second}, {"page", second ? 2 : 1},
                            {"pagingCounter", 1}};
               return Reply::Json(200, page);
             }));
    auto r = Run({"target", "list", "-p", "shop"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Two requests in each round: the second page is fetched even when the count claims a single
    // page, and nothing is asked for after hasNextPage turns false.
    EXPECT_EQ(fake_.Count("GET", projects), 2u);
    EXPECT_EQ(fake_.Count("POST", kSearch), 1u) << "the exact name on page 2 wins over the partial one on page 1";
  }
}

// A reply naming another page than the one asked does not make the walk
// skip: the page after the one asked is asked for next.
TEST_F(TargetCmd, ProjectNamesResolveThroughPageNumbersThatJump) {
  fake_.On("GET", "/movrindel-pindar/api/users/me", Reply::Json(200, {{"_id", "u1"}}));
  const std::string projects = kT + "/api/code/projects";
  // Asked for page 2, the handler answers as page 5. A walk that trusted the reply would go on to
  // page 6 and miss page 3, where the exact name is.
  fake_.On("GET", projects, testkit::Handler([](const testkit::RecordedRequest& q) {
             const int asked = std::stoi(q.Query("page").value_or("1"));
             const bool last = asked == 3;
             json p = {{"id", last ? kProject : "other" + std::to_string(asked)},
                       {"name", last ? "shop" : "shopping " + std::to_string(asked)},
                       {"userId", "u1"}};
             // Past page 3 the list is empty and hasNextPage is false, so a walk that did jump
             // ahead would end without a match instead of going round forever.
             json page = {{"docs", asked > 3 ? json::array() : json::array({p})},
                          {"totalDocs", 3},
                          {"totalPages", 3},
                          {"hasPrevPage", asked > 1},
                          {"hasNextPage", asked < 3},
                          {"page", asked == 2 ? 5 : asked},
                          {"pagingCounter", 1}};
             return Reply::Json(200, page);
           }));
  auto r = Run({"target", "list", "-p", "shop"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  // The page numbers are collected in the order of the requests, so this catches a skipped page, a
  // repeated one and a wrong order, which a count alone would not.
  std::vector<std::string> asked;
  for (const auto& q : fake_.RequestsTo("GET", projects)) asked.push_back(q.Query("page").value_or(""));
  EXPECT_EQ(asked, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(fake_.Count("POST", kSearch), 1u) << "the exact name on page 3 resolves";
}

TEST_F(TargetCmd, ListAllFailsWhenTheServiceRepeatsItself) {
  // Every page says there is another one and repeats the same target: the
  // rest of the list is never read, so none of it is shown.
  fake_.On("POST", kSearch, Reply::Json(200, testkit::Page({construct("c1", json::array())}, {.totalPages = 5})));
  // Both output forms must hold back the partial list, since a script reading the JSON would have
  // no sign that targets are missing.
  for (bool json_mode : {false, true}) {
    fake_.ClearRequests();
    auto r = Run({"target", "list", "-p", kProject, "--all"}, json_mode);
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    // The walk stops at the first repetition: page 1, then page 2 with the same content, although
    // the reply promises five pages.
    EXPECT_EQ(fake_.Count("POST", kSearch), 2u);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr("the list is incomplete: page 2 was answered with page 1 again"));
  }
}

// Only the exact word "yes" deletes. "Yes" and an empty line cancel, and cancelling counts as
// success with exit 0. In JSON mode without --force the command does not go ahead; it fails and
// names the flag on stderr.
TEST_F(TargetCmd, DeleteConfirmation) {
  const std::string path = kT + "/api/code/constructs/c1";
  fake_.On("DELETE", path, Reply::Json(200, {{"status", "ok"}}));
  struct Case {
    std::vector<std::string> args;
    bool json;
    // Text for the command's standard input. The JSON cases leave it unset, as they must finish
    // without an answer.
    std::optional<std::string> input;
    int exit;
    size_t deletes;
    std::string out;
  } cases[] = {
      {{"target", "delete", "c1"}, false, "yes\n", 0, 1, "Target 'c1' deleted successfully."},
      {{"target", "delete", "c1"}, false, "Yes\n", 0, 0, "Deletion cancelled."},
      {{"target", "delete", "c1"}, false, "\n", 0, 0, "Deletion cancelled."},
      {{"target", "delete", "c1"}, true, std::nullopt, 1, 0, ""},
      {{"target", "delete", "c1", "--force"}, true, std::nullopt, 0, 1, "\"target_id\": \"c1\""},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run(c.args, c.json, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    EXPECT_EQ(fake_.Count("DELETE", path), c.deletes);
    EXPECT_THAT(r.out, HasSubstr(c.out));
    // The table's empty text matches any output, so the refused JSON case needs this separate
    // check that nothing was printed.
    if (c.json && c.exit != 0) {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_THAT(r.err, HasSubstr("--force"));
    }
  }
}

TEST_F(TargetCmd, DiffShowsTheCodeAsSentButForCredentials) {
  // The served entry and the expectations on the output come from the same helper, so the two have
  // to change together.
  fake_.On("GET", kT + "/api/code/versions/v1/diff",
           Reply::Json(200, {{"original", "x"}, {"diffs", {content_lines::DiffEntry()}}}));
  auto r = Run({"target", "diff", "v1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  content_lines::ExpectShown(r.out);
}

TEST_F(TargetCmd, DiffPassesServiceTextThroughToPipes) {
  // The diff has no newline at its end, yet the expected text below has one, so the command must
  // finish the last line itself. The colour code inside must reach a captured output byte for
  // byte.
  fake_.On("GET", kT + "/api/code/versions/v1/diff",
           Reply::Json(200, {{"original", "x"},
                             {"diffs",
                              {{{"path", "a.go"},
                                {"status", "modified"},
                                {"additions", 1},
                                {"deletions", 2},
                                {"changes", 3},
                                {"diff", "-old\n+\x1b[31mnew"}}}}}));
  auto r = Run({"target", "diff", "v1"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_THAT(r.out, HasSubstr("a.go (modified, +1/-2)"));
  EXPECT_THAT(r.out, HasSubstr("-old\n+\x1b[31mnew\n"));
}

// Waiting follows the process named in the reply to the validation request, p1. A run that ends
// well exits with 0, a cancelled one with 1, and one still going when the time is up with 6.
TEST_F(TargetCmd, ValidateWait) {
  const std::string proc = kT + "/api/utils/process/p1";
  fake_.On(
      "POST", kProjectPath + "/filter",
      Reply::Json(
          200,
          {{"id", "run1"}, {"projectId", kProject}, {"processId", "p1"}, {"types", {"unit"}}, {"status", "created"}}));
  struct Case {
    std::string status;
    // The first two cases get a final status at once and so do not use up their minute. The last
    // is answered "running" each time, so a single millisecond is enough to bring about the
    // timeout.
    std::string timeout;
    int exit;
  } cases[] = {
      {"success", "1m", 0},
      {"cancelled", "1m", 1},
      {"running", "1ms", 6},
  };
  for (const auto& c : cases) {
    fake_.On("GET", proc, Reply::Json(200, {{"id", "p1"}, {"type", "filter"}, {"status", c.status}}));
    auto r = Run({"target", "validate", "-p", kProject, "--runner", "box", "--wait", "--timeout", c.timeout}, true);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    if (c.exit == 6) {
      EXPECT_TRUE(r.out.empty()) << r.out;
      EXPECT_THAT(r.err, HasSubstr("timed out waiting for operation to complete"));
      // A timeout prints no document, and parsing the empty output below would throw.
      continue;
    }
    // The document holds the run as it was started and the process as it ended. It is printed for
    // a cancelled run too, next to the error and the exit code of 1.
    auto doc = json::parse(r.out);
    EXPECT_EQ(doc["run"]["id"], "run1");
    EXPECT_EQ(doc["status"]["status"], c.status);
    if (c.exit == 1) {
      EXPECT_THAT(r.err, HasSubstr("validation cancelled"));
    }
  }
}

// Adds the replies for the road from a changeset through a push to a pull request, on top of the
// targets and the runner that TargetCmd serves.
class TargetPR : public TargetCmd {
 protected:
  void SetUp() override {
    TargetCmd::SetUp();
    if (HasFatalFailure()) return;
    pr_.ServeAll(pr_.Published({{"prUrl", "https://x/pr/1"}}));
  }

  // Built from the base class's fake_, which the language initializes before this member. Its
  // replies are registered later, in SetUp, once the deployment is known to be up. The host in
  // git_url is what makes the tests expect gitlab as provider, and git_branch is the base of the
  // pull request.
  testkit::PullRequestFixture pr_{fake_,
                                  {.project = kProject,
                                   .git_url = "https://gitlab.example.org/acme/shop.git",
                                   .git_branch = "develop",
                                   .pr_url = "https://x/pr/1"}};
};

// Follows one value through several requests: the branch name made for the push has to return as
// the head of the pull request and as head_branch in the output. The versions v1, v1 and v2
// collapse to two.
TEST_F(TargetPR, OpensThePullRequestOnTheRepositorysProvider) {
  auto r = Run({"target", "pr", "-p", kProject, "--version", "v1,v1", "--version", "v2", "--title", "Faster"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto created = body("POST", pr_.ChangesetsPath());
  EXPECT_EQ(created["specIds"], json({"v1", "v2"}));
  EXPECT_EQ(created["type"], "standalone");
  auto push = body("POST", pr_.PushPath());
  EXPECT_EQ(push["provider"], "gitlab");
  EXPECT_EQ(push["versionSha"], "head1");
  EXPECT_EQ(push["commitMessage"], "Faster");
  // The name is built from the first eight characters of the changeset id, cs123456789 giving
  // cs123456, and a suffix of five characters. The suffix is not known beforehand, so only its
  // length is checked.
  const std::string branch = push["branchName"];
  EXPECT_TRUE(branch.starts_with("corvane-cs123456-") && branch.size() == std::string("corvane-cs123456-").size() + 5)
      << branch;
  auto pr = body("POST", pr_.PullRequestPath());
  // The title is the one text given on the command line, and it also serves as the body here and
  // as the commit message of the push above.
  EXPECT_EQ(
      pr,
      json({{"base", "develop"}, {"body", "Faster"}, {"head", branch}, {"provider", "gitlab"}, {"title", "Faster"}}));
  // Progress goes to stderr even in JSON mode, which leaves stdout as a single document to parse.
  EXPECT_THAT(r.err, HasSubstr("Creating pull request on GitLab..."));
  auto doc = json::parse(r.out);
  EXPECT_EQ(doc, json({{"base_branch", "develop"},
                       {"changeset_id", "cs123456789"},
                       {"head_branch", branch},
                       {"pr_status", ""},
                       {"pr_url", "https://x/pr/1"},
                       {"status", "created"},
                       {"title", "Faster"},
                       {"versions", 2}}));
}

// The published version is used as head when it differs from the base. In the second case it
// equals the base, base1, so the head is taken from the list of versions.
TEST_F(TargetPR, DebugLinesNameWhereTheHeadCameFrom) {
  struct Case {
    json changeset;
    std::string head;
  } cases[] = {
      {pr_.Published(), "[DEBUG] Using publishedVersionSha: head1"},
      {pr_.Published({{"publishedVersionSha", "base1"}}), "[DEBUG] Using latest version SHA: latest1"},
  };
  for (const auto& c : cases) {
    pr_.ServeChangeset(c.changeset);
    // Served in both cases, so the first one also shows that a published version is preferred over
    // the latest in the list.
    pr_.ServeVersions({{{"sha", "latest1"}, {"message", "m"}, {"author", "a"}}});
    auto r = Run({"target", "pr", "-p", kProject, "--version", "v1", "--title", "t", "--debug"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // The newline makes sure the value ends there, so a longer one that merely starts the same way
    // does not pass.
    EXPECT_THAT(r.err, HasSubstr(c.head + "\n"));
    EXPECT_THAT(r.err,
                HasSubstr("[DEBUG] Changeset status after push: published\n[DEBUG] Published branch exists: true\n"));
    EXPECT_THAT(r.err, HasSubstr(", provider=gitlab, draft=false\n"));
  }
}

// A reply whose status says the pull request failed is a failure, with the
// service's message, whatever the HTTP status.
TEST_F(TargetPR, AFailedPullRequestReplyIsAFailure) {
  // The helper chooses the output mode for its runs, and the callback supplies the command to put
  // through them.
  pr_.ExpectRefusalsFail([&](bool json_mode) {
    return Run({"target", "pr", "-p", kProject, "--version", "v1", "--title", "t"}, json_mode);
  });
}

TEST_F(TargetPR, RefusedPushesAndMissingChangesOpenNoPullRequest) {
  struct Case {
    json changeset;
    // Null means that no push may happen in this case; the last check in the loop relies on it.
    json push;
    std::vector<std::string> err;
  } cases[] = {
      // Nothing differs from the base: nothing is pushed.
      {pr_.Changeset({{"publishedVersionSha", "base1"}}),
       nullptr,
       {"changeset has no changes to publish (head == base)"}},
      {pr_.Changeset({{"publishedVersionSha", "head1"}}),
       {{"status", "success"},
        {"branch", "b"},
        {"mergeConflict", true},
        {"mergeConflictFiles", {"a.go", "b.go"}},
        {"conflictResolutionPrUrl", "https://x/resolve"}},
       {"Conflicting files:", "  a.go", "Resolve the conflicts at: https://x/resolve", "merge conflict"}},
      {pr_.Changeset({{"publishedVersionSha", "head1"}}),
       {{"status", "failed"}, {"branch", "b"}, {"message", "denied"}},
       {"push was not accepted (status failed: denied)"}},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    // Replaces the changeset that SetUp served, which leads to a successful pull request.
    pr_.ServeChangeset(c.changeset);
    // In the case without a push reply, the one from SetUp stays in place, so finding no push in
    // the log is the command's own decision.
    if (!c.push.is_null()) pr_.ServePush(c.push);
    auto r = Run({"target", "pr", "-p", kProject, "--version", "v1", "--title", "t"});
    EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
    // The conflict case reports a push status of "success" together with mergeConflict, so the
    // status alone must not be taken as acceptance. Its files and the place to resolve them have
    // to be shown to the user.
    for (const auto& e : c.err) EXPECT_THAT(r.err, HasSubstr(e));
    EXPECT_EQ(fake_.Count("POST", pr_.PullRequestPath()), 0u);
    if (c.push.is_null()) {
      EXPECT_EQ(fake_.Count("POST", pr_.PushPath()), 0u);
    }
  }
}

}  // namespace target_test
