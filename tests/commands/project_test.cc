// The project group against a fake deployment: requests sent, name
// resolution, text and JSON output, confirmations and exit statuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/testkit.h"

namespace project_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProjects = "/movrindel-tamsel/api/code/projects";
constexpr const char* kMe = "/movrindel-pindar/api/users/me";
constexpr const char* kID = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";

std::string projectPath(const std::string& id, const std::string& rest = "") {
  return std::string(kProjects) + "/" + id + rest;
}

json project(const std::string& id, const std::string& name, json extra = json::object()) {
  json p = {{"id", id}, {"name", name}, {"userId", "u1"}};
  p.update(extra);
  return p;
}

class ProjectCmd : public testfixture::DeploymentTest {
 protected:
  void SetUp() override {
    DeploymentTest::SetUp();
    if (HasFatalFailure()) return;
    fake_.On("GET", kMe, Reply::Json(200, {{"_id", "u1"}, {"email", "me@example.com"}}));
  }

  // GET of the project `kID` answers with `p`.
  void ServeProject(const json& p) { fake_.On("GET", projectPath(kID), Reply::Json(200, p)); }
};

TEST_F(ProjectCmd, ListSendsFiltersForTheCurrentUser) {
  fake_.On("GET", kProjects,
           Reply::Json(200, testkit::Page({project("p1", "shop", {{"gitUrl", "https://github.com/acme/shop.git"}}),
                                           project("p2", "billing", {{"gitUrl", nullptr}})})));
  auto r = Run({"project", "list", "--search", "sh", "--language", "python", "--per-page", "5"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kProjects);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Query("page"), "1");
  EXPECT_EQ(reqs[0].Query("perPage"), "5");
  EXPECT_EQ(reqs[0].Query("search"), "sh");
  EXPECT_EQ(reqs[0].QueryAll("languages"), std::vector<std::string>{"python"});
  EXPECT_EQ(reqs[0].QueryAll("userIds"), std::vector<std::string>{"u1"});
  EXPECT_NE(r.out.find("Projects"), std::string::npos);
  EXPECT_NE(r.out.find("  shop\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Git URL:"), std::string::npos);
  EXPECT_EQ(r.out.find("Git URL:"), r.out.rfind("Git URL:")) << "only one project has a git URL";
  EXPECT_NE(r.out.find("Languages:"), std::string::npos);
  EXPECT_NE(r.out.find("Page 1 of 1 (2 total projects)"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("Fetching projects..."), std::string::npos);
}

TEST_F(ProjectCmd, ListShowsAGitURLWithOnlyItsPasswordMasked) {
  struct Case {
    const char* name;
    std::string url, shown, hidden;
  } cases[] = {
      {"a token after a user name", "https://x-access-token:ghs_Tok3nValue9Zq@github.com/acme/shop.git",
       "https://x-access-token:xxxxx@github.com/acme/shop.git", "Tok3nValue9Zq"},
      {"a password", "https://bob:Hunter2Pw@git.example/acme/shop.git", "https://bob:xxxxx@git.example/acme/shop.git",
       "Hunter2Pw"},
  };
  for (const auto& c : cases) {
    fake_.On("GET", kProjects, Reply::Json(200, testkit::Page({project("p1", "shop", {{"gitUrl", c.url}})})));
    auto r = Run({"project", "list"});
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << c.name << "\n" << r.out;
    EXPECT_EQ(r.out.find(c.hidden), std::string::npos) << c.name << "\n" << r.out;
  }
}

TEST_F(ProjectCmd, ListWithoutAKnownUserListsEverything) {
  fake_.On("GET", kMe, Reply::Json(500, {{"detail", "down"}}));
  fake_.On("GET", kProjects, Reply::Json(200, testkit::Page(json::array())));
  auto r = Run({"project", "list"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kProjects);
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].Query("userIds"));
  EXPECT_EQ(reqs[0].Query("perPage"), "20");
  EXPECT_NE(r.out.find("No projects found."), std::string::npos);
}

TEST_F(ProjectCmd, ListJSONShape) {
  fake_.On("GET", kProjects,
           Reply::Json(200, testkit::Page({project("p1", "shop",
                                                   {{"gitUrl", nullptr},
                                                    {"gitBranch", "main"},
                                                    {"numOfConstructs", 3},
                                                    {"createdAt", "2025-03-04T05:06:07.89"},
                                                    {"updatedAt", "2025-03-04T05:06:07+02:00"},
                                                    {"unitTestCommand", "pytest"}})},
                                          {.totalPages = 4, .totalDocs = 61})));
  auto r = Run({"project", "list"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json::parse(R"({
    "docs": [{"id":"p1","name":"shop","numberOfConstructs":3,"gitBranch":"main",
              "createdAt":"2025-03-04T05:06:07Z","updatedAt":"2025-03-04T03:06:07Z",
              "userId":"u1","unitTestCommand":"pytest"}],
    "totalDocs":61,"limit":20,"totalPages":4,"hasPrevPage":false,"hasNextPage":true,
    "page":1,"pagingCounter":1})"));
}

// A long page is printed record by record, but only once all of it has
// decoded: a bad record anywhere leaves standard output empty, in either mode.
TEST_F(ProjectCmd, ListPrintsNothingWhenARecordDoesNotDecode) {
  json docs = json::array();
  for (int i = 0; i < 300; ++i) docs.push_back(project("p" + std::to_string(i), "proj"));
  const std::vector<std::pair<json, std::string>> faults = {
      {{{"name", 5}}, "docs[299].name"},
      {{{"createdAt", "yesterday"}}, ""},
  };
  for (const auto& [fault, path] : faults) {
    json bad = docs;
    bad[299].update(fault);
    fake_.On("GET", kProjects, Reply::Json(200, testkit::Page(bad)));
    for (bool json_mode : {false, true}) {
      auto r = Run({"project", "list", "--per-page", "300"}, json_mode);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "") << fault.dump();
      EXPECT_NE(r.err.find("failed to list projects: "), std::string::npos) << r.err;
      EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
  }
  // The same page whole: every record, in order, as one document.
  fake_.On("GET", kProjects, Reply::Json(200, testkit::Page(docs)));
  auto r = Run({"project", "list", "--per-page", "300"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  ASSERT_EQ((*doc)["docs"].size(), 300u);
  for (int i = 0; i < 300; ++i) EXPECT_EQ((*doc)["docs"][i]["id"], "p" + std::to_string(i));
}

TEST_F(ProjectCmd, ListAllFetchesEveryPage) {
  fake_.On("GET", kProjects, [](const testkit::RecordedRequest& req) {
    int n = std::stoi(req.Query("page").value_or("1"));
    json docs = json::array();
    for (int i = 0; i < 20; ++i) {
      docs.push_back(project("p" + std::to_string(n) + "-" + std::to_string(i), "proj"));
    }
    return Reply::Json(200, testkit::Page(docs, {.page = n, .totalPages = 3, .totalDocs = 60, .next = n < 3}));
  });
  auto r = Run({"project", "list", "--all"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("GET", kProjects);
  ASSERT_EQ(reqs.size(), 3u);
  for (size_t i = 0; i < reqs.size(); ++i) {
    EXPECT_EQ(reqs[i].Query("page"), std::to_string(i + 1));
    EXPECT_EQ(reqs[i].Query("perPage"), "20");
  }
  EXPECT_NE(r.out.find("All pages read (60 total projects)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Use --page"), std::string::npos);

  r = Run({"project", "list", "--all"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["docs"].size(), 60u);
  EXPECT_EQ((*doc)["page"], 1);
  EXPECT_EQ((*doc)["totalPages"], 1);
  EXPECT_EQ((*doc)["hasNextPage"], false);
  EXPECT_EQ((*doc)["totalDocs"], 60);
}

TEST_F(ProjectCmd, ListAllPrintsNothingWhenALaterPageFails) {
  // Pages 1 and 2 are good; page 3 fails to decode or is refused. Pages are
  // read one at a time, but nothing is written before the walk ends.
  json bad = project("p3-1", "a");
  bad["name"] = 5;
  const struct {
    std::string said;
    Reply fault;
    int exit;
  } faults[] = {
      {"docs[1].name", Reply::Json(200, testkit::Page({project("p3-0", "a"), bad}, {.page = 3, .totalPages = 3})), 1},
      {"500 Internal Server Error", Reply::Json(500, {{"message", "boom"}}), 5},
  };
  for (const auto& [said, fault, exit] : faults) {
    fake_.On("GET", kProjects, [&fault](const testkit::RecordedRequest& req) {
      int n = std::stoi(req.Query("page").value_or("1"));
      if (n == 3) return fault;
      return Reply::Json(200, testkit::Page({project("p" + std::to_string(n) + "-0", "a")},
                                            {.page = n, .totalPages = 3, .totalDocs = 6, .next = true}));
    });
    for (bool json_mode : {false, true}) {
      fake_.ClearRequests();
      auto r = Run({"project", "list", "--all"}, json_mode);
      EXPECT_EQ(r.exit_code, exit) << said << " " << testkit::Describe(r);
      EXPECT_EQ(r.out, "") << said;
      EXPECT_THAT(r.err, ::testing::HasSubstr("failed to list projects: ")) << said;
      EXPECT_THAT(r.err, ::testing::HasSubstr(said));
      EXPECT_EQ(fake_.Count("GET", kProjects), 3u) << said;
    }
  }
}

TEST_F(ProjectCmd, ListAllFailsWhenPagesStopMoving) {
  // The walk cannot go on, yet the pages say there is more: the list read so
  // far is not the list, so none of it is shown.
  const struct {
    const char* name;
    std::function<Reply(int call)> reply;
    std::string said;
  } cases[] = {
      {"the same page again and again",
       [](int) { return Reply::Json(200, testkit::Page({project("p1", "a")}, {.totalPages = 9})); },
       "failed to list projects: the list is incomplete: page 2 was answered with page 1 again"},
      {"new items under a page number that does not advance",
       [](int call) {
         return Reply::Json(200, testkit::Page({project("p" + std::to_string(call), "a")}, {.totalPages = 9}));
       },
       "failed to list projects: the list is incomplete: page 2 was answered with page 1 again"},
      {"an empty page that says there is more",
       [](int call) {
         return Reply::Json(200, call == 1 ? testkit::Page({project("p1", "a")}, {.totalPages = 9})
                                           : testkit::Page(json::array(), {.page = 2, .totalPages = 9, .next = true}));
       },
       "failed to list projects: the list is incomplete: page 2 brought no new records but says there are more"},
  };
  for (const auto& c : cases) {
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (json_mode ? " json" : " text"));
      auto calls = std::make_shared<int>(0);
      fake_.On("GET", kProjects, [&c, calls](const testkit::RecordedRequest&) { return c.reply(++*calls); });
      fake_.ClearRequests();
      auto r = Run({"project", "list", "--all"}, json_mode);
      EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
      EXPECT_EQ(r.out, "");
      EXPECT_THAT(r.err, ::testing::HasSubstr(c.said));
      EXPECT_EQ(fake_.Count("GET", kProjects), 2u);
    }
  }
}

TEST_F(ProjectCmd, ListAllCountsUpFromThePageAsked) {
  // While a page says there is more, the next request asks for the page
  // after the one asked before, whatever the reply names or counts.
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::function<json(int asked)> reply;
    std::vector<std::string> sent;  // the page of each request
  };
  auto docs = [](int n) { return json::array({project("p" + std::to_string(n), "proj")}); };
  const Case cases[] = {
      {"a first page that counts one page",
       {},
       [&](int n) { return testkit::Page(docs(n), {.page = n, .totalDocs = 3, .next = n < 3}); },
       {"1", "2", "3"}},
      {"replies naming other pages",
       {},
       [&](int n) { return testkit::Page(docs(n), {.page = n + 5, .totalPages = 9, .totalDocs = 3, .next = n < 3}); },
       {"1", "2", "3"}},
      {"from --page",
       {"--page", "4"},
       [&](int n) { return testkit::Page(docs(n), {.page = n, .totalDocs = 3, .next = n < 6}); },
       {"4", "5", "6"}},
      // Page 0 is not sent, so the service answers with its first page.
      {"from --page 0",
       {"--page", "0"},
       [&](int n) { return testkit::Page(docs(n), {.page = n, .totalDocs = 3, .next = n < 3}); },
       {"1", "2", "3"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    auto reply = c.reply;
    fake_.On("GET", kProjects, [reply](const testkit::RecordedRequest& req) {
      return Reply::Json(200, reply(std::stoi(req.Query("page").value_or("1"))));
    });
    std::vector<std::string> args = {"project", "list", "--all"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, true);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    std::vector<std::string> sent;
    for (const auto& q : fake_.RequestsTo("GET", kProjects)) sent.push_back(q.Query("page").value_or(""));
    EXPECT_EQ(sent, c.sent);
    auto doc = testkit::ParseOneJSON(r.out);
    ASSERT_TRUE(doc) << r.out;
    EXPECT_EQ((*doc)["docs"].size(), 3u);
    EXPECT_EQ((*doc)["page"], 1);
    EXPECT_EQ((*doc)["totalPages"], 1);
    EXPECT_EQ((*doc)["hasNextPage"], false);
  }
}

// A later page's record is a repeat by the ID that is printed for it, however
// the reply spells or repeats the key it comes from.
TEST_F(ProjectCmd, ListAllDropsRepeatsByThePrintedID) {
  struct Case {
    const char* name;
    std::string odd;                // the second page's first record, as text
    std::vector<std::string> want;  // the IDs printed; none when the walk fails
    size_t requests;
  } cases[] = {
      {"an ID in another letter case after the repeated one",
       R"({"id":"c1","name":"two","userId":"u1","iD":"c2"})",
       {"c1", "c2", "c3"},
       3},
      // Page 2 then brings nothing new while it says there is more.
      {"a null after the repeated ID", R"({"id":"c1","name":"two","userId":"u1","id":null})", {}, 2},
      {"a second ID after the repeated one",
       R"({"id":"c1","name":"two","userId":"u1","id":"c2"})",
       {"c1", "c2", "c3"},
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string odd = c.odd;
    fake_.ClearRequests();
    fake_.On("GET", kProjects, [odd](const testkit::RecordedRequest& req) {
      int n = std::stoi(req.Query("page").value_or("1"));
      const std::string id = "c" + std::to_string(n);
      std::string body =
          testkit::Page({project(n == 2 ? "@" : id, "p")}, {.page = n, .totalPages = 3, .next = n < 3}).dump();
      if (n != 2) return Reply::Json(200, json::parse(body));
      const std::string marker = R"({"id":"@","name":"p","userId":"u1"})";
      body.replace(body.find(marker), marker.size(), odd);
      return Reply::Text(200, body, "application/json");
    });
    for (bool json_mode : {true, false}) {
      fake_.ClearRequests();
      auto r = Run({"project", "list", "--all"}, json_mode);
      EXPECT_EQ(fake_.Count("GET", kProjects), c.requests);
      if (c.want.empty()) {
        EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
        EXPECT_EQ(r.out, "");
        EXPECT_THAT(r.err, ::testing::HasSubstr("the list is incomplete: page 2"));
        continue;
      }
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      std::vector<std::string> got;
      if (json_mode) {
        auto doc = testkit::ParseOneJSON(r.out);
        ASSERT_TRUE(doc) << r.out;
        for (const auto& p : (*doc)["docs"]) got.push_back(p["id"]);
      } else {
        for (size_t at = 0; (at = r.out.find("ID:", at)) != std::string::npos; ++at) {
          size_t from = r.out.find_first_not_of(' ', at + 3);
          got.push_back(r.out.substr(from, r.out.find('\n', from) - from));
        }
      }
      EXPECT_EQ(got, c.want) << r.out;
    }
  }
}

TEST_F(ProjectCmd, ImportBuildsTheCreateBody) {
  struct Case {
    std::vector<std::string> flags;
    json body;
    std::string progress;  // expected on standard error
  };
  const std::vector<Case> cases = {
      {{"--git-url", "https://github.com/acme/shop.git", "--key-id", "k1"},
       {{"name", "shop"},
        {"gitUrl", "https://github.com/acme/shop.git"},
        {"keyId", "k1"},
        {"isAutoSyncEnabled", true},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: shop"},
      {{"--git-url", "https://bitbucket.org/team/repo", "--key-id", "k1", "--name", "mine", "--branch", "dev",
        "--description", "Docs", "--auto-sync=false"},
       {{"name", "mine"},
        {"gitUrl", "https://team@bitbucket.org/team/repo.git"},
        {"gitBranch", "dev"},
        {"keyId", "k1"},
        {"description", "Docs"},
        {"isAutoSyncEnabled", false},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Importing project..."},
      {{"--git-url", "https://me@bitbucket.org/team/repo", "--key-id", "k1"},
       {{"name", "repo"},
        {"gitUrl", "https://me@bitbucket.org/team/repo.git"},
        {"keyId", "k1"},
        {"isAutoSyncEnabled", true},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: repo"},
      {{"--git-url", "git@github.com:acme/tool.git", "--key-id", "k1"},
       {{"name", "tool"},
        {"gitUrl", "git@github.com:acme/tool.git"},
        {"keyId", "k1"},
        {"isAutoSyncEnabled", true},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: tool"},
      // "--x=" is the empty value; the word after it is read as it would be
      // anyway, never taken as the value.
      {{"--git-url", "https://github.com/acme/shop.git", "--key-id", "k1", "--description=", "--auto-sync=false"},
       {{"name", "shop"},
        {"gitUrl", "https://github.com/acme/shop.git"},
        {"keyId", "k1"},
        {"isAutoSyncEnabled", false},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: shop"},
      {{"--git-url", "https://github.com/acme/shop.git", "--key-id", "k1", "--name=", "--description", "d",
        "--branch=", "--auto-sync=true"},
       {{"name", "shop"},
        {"gitUrl", "https://github.com/acme/shop.git"},
        {"keyId", "k1"},
        {"description", "d"},
        {"isAutoSyncEnabled", true},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: shop"},
      {{"--git-url", ".git", "--key-id", "k1"},
       {{"name", ".git"},
        {"gitUrl", ".git"},
        {"keyId", "k1"},
        {"isAutoSyncEnabled", true},
        {"agentValidateCompilation", false},
        {"agentValidateUnitTest", false},
        {"agentValidateBenchmark", false},
        {"autoPublish", false}},
       "Using repository name as project name: .git"},
  };
  fake_.On("POST", kProjects, Reply::Json(200, project(kID, "shop", {{"gitUrl", "u"}, {"gitBranch", "main"}})));
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"project", "import"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto reqs = fake_.RequestsTo("POST", kProjects);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(json::parse(reqs[0].body), c.body) << reqs[0].body;
    EXPECT_NE(r.err.find(c.progress), std::string::npos) << r.err;
  }
}

TEST_F(ProjectCmd, ImportOutput) {
  fake_.On(
      "POST", kProjects,
      Reply::Json(200, project(kID, "shop", {{"gitUrl", "https://github.com/acme/shop.git"}, {"gitBranch", "main"}})));
  auto r = Run(
      {"project", "import", "--git-url", "https://github.com/acme/shop.git", "--key-id", "k1", "--auto-sync=false"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Project imported successfully!"), std::string::npos);
  EXPECT_NE(r.out.find("Auto-sync disabled. Tasks and PRs will not work until enabled."), std::string::npos);
  EXPECT_NE(r.out.find(std::string("Enable with: corvane project sync ") + kID), std::string::npos);
  EXPECT_NE(r.out.find(std::string("View tasks: corvane task list --project ") + kID), std::string::npos);

  r = Run({"project", "import", "--git-url", "https://github.com/acme/shop.git", "--key-id", "k1"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(
      *doc,
      json::parse(std::string(R"({"id":")") + kID +
                  R"(","name":"shop","gitUrl":"https://github.com/acme/shop.git","gitBranch":"main","userId":"u1"})"));

  // Missing required flags are the parser's errors.
  r = Run({"project", "import", "--git-url", "x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("key-id"), std::string::npos) << r.err;
}

TEST_F(ProjectCmd, NamesResolveToIds) {
  auto names = [](const testkit::RecordedRequest& req) {
    json docs = json::array();
    const auto users = req.QueryAll("userIds");
    if (req.Query("search") == "api") {
      docs = json::array({project("id-api-server", "api-server"), project("id-api", "api")});
    } else if (req.Query("search") == "BILL") {
      docs = json::array({project("id-b1", "Billing"), project("id-b2", "billing-next")});
    } else if (req.Query("search") == "überweisung") {
      docs = json::array({project("id-pay", "Zahlungsdienst Überweisung")});
    } else if (req.Query("search") == "theirs" && users.empty()) {
      docs = json::array({project("id-theirs", "theirs")});
    }
    return Reply::Json(200, testkit::Page(docs));
  };
  fake_.On("GET", kProjects, names);
  fake_.OnRegex("GET", std::string(kProjects) + "/[^/]+/compare", Reply::Json(200, {{"commitsBehind", 0}}));

  // The exact name wins over a partial match.
  auto r = Run({"project", "compare", "api"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(fake_.Count("GET", projectPath("id-api", "/compare")), 1u);

  // Case folds in every alphabet, not only A to Z.
  r = Run({"project", "compare", "überweisung"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(fake_.Count("GET", projectPath("id-pay", "/compare")), 1u);

  // Two partial matches: ambiguous, candidates in reply order.
  r = Run({"project", "compare", "BILL"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(R"(project name "BILL" is ambiguous, candidates: Billing (id-b1), billing-next (id-b2))"),
            std::string::npos)
      << r.err;

  // A project of another user: found by the second, unfiltered listing.
  fake_.ClearRequests();
  r = Run({"project", "compare", "theirs"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto lists = fake_.RequestsTo("GET", kProjects);
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0].QueryAll("userIds"), std::vector<std::string>{"u1"});
  EXPECT_EQ(lists[0].Query("perPage"), "50");
  EXPECT_TRUE(lists[1].QueryAll("userIds").empty());

  // Nothing matches.
  r = Run({"project", "compare", "nothing"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(R"(no project matching "nothing" - use `corvane project list` to see available projects)"),
            std::string::npos)
      << r.err;

  // An id is used as it is, without any listing.
  fake_.ClearRequests();
  r = Run({"project", "compare", kID});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(fake_.Count("GET", kProjects), 0u);
  EXPECT_EQ(fake_.Count("GET", projectPath(kID, "/compare")), 1u);
}

// A command that deletes or changes a project acts only on the project its
// whole name names: a part of one is refused with the near matches listed,
// while a read still takes it.
TEST_F(ProjectCmd, DeletesAndChangesTakeOnlyAWholeName) {
  const std::vector<std::pair<std::string, std::string>> all = {
      {"id-shop", "shop"}, {"id-cart", "数据-カート 🚀"}, {"id-stock", "stock"}};
  // The service's search: every project whose name holds the text, A to Z
  // in either case.
  auto lower = [](std::string t) {
    for (auto& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  };
  fake_.On("GET", kProjects, [all, lower](const testkit::RecordedRequest& req) {
    json docs = json::array();
    const std::string q = lower(req.Query("search").value_or(""));
    for (const auto& [id, name] : all)
      if (lower(name).find(q) != std::string::npos) docs.push_back(project(id, name));
    return Reply::Json(200, testkit::Page(docs));
  });
  for (const auto& [id, name] : all) {
    fake_.On("GET", projectPath(id), Reply::Json(200, project(id, name)));
    fake_.On("DELETE", projectPath(id), Reply::Json(200, {{"message", "deleted"}}));
    fake_.On("GET", projectPath(id, "/compare"), Reply::Json(200, {{"commitsBehind", 0}}));
  }
  struct Case {
    std::vector<std::string> args;
    std::string err;  // empty: it runs
  } cases[] = {
      {{"project", "delete", "sho", "--force"},
       R"(no project is named "sho" - give a project's whole name or its id; near matches: shop (id-shop))"},
      {{"project", "delete", "カート", "--force"},
       R"(no project is named "カート" - give a project's whole name or its id; near matches: 数据-カート 🚀 (id-cart))"},
      {{"project", "runner", "set", "-p", "s", "--runner", "gpu"},
       R"(no project is named "s" - give a project's whole name or its id; near matches: shop (id-shop), stock (id-stock))"},
      {{"project", "commands", "set", "-p", "sto", "--test", "make test"}, R"(no project is named "sto")"},
      {{"project", "sync", "sho"}, R"(no project is named "sho")"},
      {{"project", "pull", "sho"}, R"(no project is named "sho")"},
      {{"project", "branch", "sho", "--branch", "main"}, R"(no project is named "sho")"},
      {{"project", "delete", "nothing", "--force"}, R"(no project matching "nothing")"},
      {{"project", "delete", "SHOP", "--force"}, ""},  // case still folds
      {{"project", "delete", "数据-カート 🚀", "--force"}, ""},
      {{"project", "compare", "sho"}, ""},  // a read keeps the partial match
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run(c.args);
    const std::string what = testing::PrintToString(c.args);
    if (c.err.empty()) {
      EXPECT_EQ(r.exit_code, 0) << what << testkit::Describe(r);
      continue;
    }
    EXPECT_EQ(r.exit_code, 1) << what << testkit::Describe(r);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << r.err;
    for (const auto& req : fake_.Requests()) EXPECT_EQ(req.method, "GET") << what << " sent " << req.path;
  }
}

TEST_F(ProjectCmd, ResolvedIdsMustBeOnePathSegment) {
  fake_.On("GET", kProjects, Reply::Json(200, testkit::Page({project("..", "evil")})));
  auto r = Run({"project", "compare", "evil"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(R"(invalid project id "..")"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.Requests().size(), 2u);  // the user and the listing, nothing else
}

TEST_F(ProjectCmd, BranchSwitch) {
  for (const auto& empty :
       std::vector<std::vector<std::string>>{{"--branch", ""}, {"--branch="}, {"--branch=", "--sha", "abc"}}) {
    std::vector<std::string> args = {"project", "branch", kID};
    args.insert(args.end(), empty.begin(), empty.end());
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "--branch is required\n") << r.err;
    EXPECT_TRUE(fake_.Requests().empty());
  }

  fake_.On("POST", projectPath(kID, "/reset-base-branch"),
           Reply::Json(200, project(kID, "shop", {{"gitBranch", "release"}, {"gitHash", "abc123"}})));
  auto r = Run({"project", "branch", kID, "--branch", "release", "--sha", "abc123"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto reqs = fake_.RequestsTo("POST", projectPath(kID, "/reset-base-branch"));
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(json::parse(reqs[0].body),
            json::parse(R"({"branchName":"release","baseSha":"abc123","resetCorvaneGitBase":true})"));
  EXPECT_NE(r.out.find("Project branch switched!"), std::string::npos);
  EXPECT_NE(r.out.find("abc123"), std::string::npos);

  r = Run({"project", "branch", kID, "--branch", "release"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  reqs = fake_.RequestsTo("POST", projectPath(kID, "/reset-base-branch"));
  EXPECT_EQ(json::parse(reqs.back().body), json::parse(R"({"branchName":"release","resetCorvaneGitBase":true})"));
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ((*doc)["gitHash"], "abc123");

  fake_.On("POST", projectPath(kID, "/reset-base-branch"), Reply::Json(404, {{"detail", "branch not found"}}));
  r = Run({"project", "branch", kID, "--branch", "nope"});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.err.find("failed to switch project branch: 404 Not Found: branch not found"), std::string::npos) << r.err;
}

TEST_F(ProjectCmd, PullSyncsTheTrackedBranchAndReadsBack) {
  ServeProject(project(kID, "shop", {{"gitBranch", "main"}, {"gitHash", "def456"}}));
  fake_.On("POST", projectPath(kID, "/update"), Reply::Json(200, {{"ok", true}}));
  auto r = Run({"project", "pull", kID});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto posts = fake_.RequestsTo("POST", projectPath(kID, "/update"));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body), json::parse(R"({"branch":"main","force":false})"));
  EXPECT_EQ(fake_.Count("GET", projectPath(kID)), 2u);
  EXPECT_NE(r.out.find("Project pulled!"), std::string::npos);
  EXPECT_NE(r.out.find("def456"), std::string::npos);

  r = Run({"project", "pull", kID, "--force"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  posts = fake_.RequestsTo("POST", projectPath(kID, "/update"));
  EXPECT_EQ(json::parse(posts.back().body), json::parse(R"({"branch":"main","force":true})"));
  ASSERT_TRUE(testkit::ParseOneJSON(r.out)) << r.out;

  // Without a tracked branch nothing is sent.
  fake_.ClearRequests();
  ServeProject(project(kID, "shop"));
  r = Run({"project", "pull", kID});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("project has no tracked branch to pull; set one with 'project branch'"), std::string::npos);
  EXPECT_EQ(fake_.Count("POST", projectPath(kID, "/update")), 0u);
}

TEST_F(ProjectCmd, Compare) {
  fake_.On("GET", projectPath(kID, "/compare"), Reply::Json(200, {{"commitsBehind", 0}, {"headCommitSha", "ff00"}}));
  auto r = Run({"project", "compare", kID});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Up to date with upstream."), std::string::npos);
  EXPECT_NE(r.out.find("Upstream head:"), std::string::npos);
  EXPECT_NE(r.out.find("ff00"), std::string::npos);

  fake_.On("GET", projectPath(kID, "/compare"), Reply::Json(200, {{"commitsBehind", 7}, {"headCommitSha", nullptr}}));
  r = Run({"project", "compare", kID});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Commits behind:"), std::string::npos);
  EXPECT_EQ(r.out.find("Upstream head"), std::string::npos);
  r = Run({"project", "compare", kID}, true);
  EXPECT_EQ(r.out, "{\n  \"commitsBehind\": 7\n}\n");
}

TEST_F(ProjectCmd, SyncEnablesAutoSync) {
  ServeProject(project(kID, "shop"));
  fake_.On("POST", projectPath(kID, "/auto-sync"), Reply::Json(200, project(kID, "shop")));
  auto r = Run({"project", "sync", kID}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto posts = fake_.RequestsTo("POST", projectPath(kID, "/auto-sync"));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(json::parse(posts[0].body), json::parse(R"({"enabled":true})"));
  EXPECT_EQ(r.out, std::string("{\n  \"project_id\": \"") + kID + "\",\n  \"status\": \"auto_sync_enabled\"\n}\n");
  EXPECT_NE(r.err.find("Enabling auto-sync for 'shop'..."), std::string::npos);

  fake_.On("GET", projectPath(kID), Reply::Json(404, {{"detail", "Project not found"}}));
  r = Run({"project", "sync", kID});
  EXPECT_EQ(r.exit_code, 4);
  EXPECT_NE(r.err.find("failed to find project: 404 Not Found: Project not found"), std::string::npos) << r.err;
}

TEST_F(ProjectCmd, BuildCommands) {
  // The check comes before anything else, even the login check.
  auto r = testkit::RunCorvane({"project", "commands", "set", "-p", "shop"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("at least one command must be specified (--compile, --test, or --benchmark)"), std::string::npos)
      << r.err;

  fake_.On("PATCH", projectPath(kID), Reply::Json(200, project(kID, "shop")));
  r = Run({"project", "commands", "set", "-p", kID, "--compile", "make"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto patches = fake_.RequestsTo("PATCH", projectPath(kID));
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body), json::parse(R"({"compileCommand":"make"})"));
  auto doc = testkit::ParseOneJSON(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(*doc, json::parse(std::string(R"({"benchmark":"","compile":"make","project_id":")") + kID +
                              R"(","status":"updated","test":""})"));

  ServeProject(project(kID, "shop", {{"unitTestCommand", "pytest -q"}, {"compileCommand", nullptr}}));
  r = Run({"project", "commands", "get", "-p", kID});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Build Commands"), std::string::npos);
  EXPECT_NE(r.out.find("pytest -q"), std::string::npos);
  size_t first = r.out.find("(not set)");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_NE(r.out.find("(not set)", first + 1), std::string::npos) << r.out;

  ServeProject(project(kID, "shop"));
  r = Run({"project", "commands", "get", "-p", kID});
  EXPECT_NE(r.out.find("No build commands set for this project."), std::string::npos);
}

TEST_F(ProjectCmd, DefaultRunner) {
  ServeProject(project(kID, "shop"));
  auto r = Run({"project", "runner", "get", "-p", kID}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, std::string("{\n  \"project_id\": \"") + kID + "\",\n  \"runnerName\": \"\"\n}\n");

  fake_.On("GET", "/movrindel-tamsel/api/utils/runners",
           Reply::Json(200, {{"runners",
                              {{{"name", "gpu-pool"},
                                {"userId", "u1"},
                                {"status", "online"},
                                {"numRegistered", 1},
                                {"numOnline", 1}}}}}));
  fake_.On("PATCH", projectPath(kID), Reply::Json(200, project(kID, "shop")));
  // A name no runner has is refused as validation run refuses it, and
  // nothing is changed.
  r = Run({"project", "runner", "set", "-p", kID, "--runner", "does-not-exist"});
  EXPECT_EQ(r.exit_code, 1) << testkit::Describe(r);
  EXPECT_NE(r.err.find("runner \"does-not-exist\" not found - candidates: gpu-pool (owner u1); give --runner NAME"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("Default runner updated!"), std::string::npos) << r.out;
  EXPECT_TRUE(fake_.RequestsTo("PATCH", projectPath(kID)).empty());

  r = Run({"project", "runner", "set", "-p", kID, "--runner", "gpu-pool"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  auto patches = fake_.RequestsTo("PATCH", projectPath(kID));
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body), json::parse(R"({"runnerName":"gpu-pool"})"));
  EXPECT_NE(r.out.find("Default runner updated!"), std::string::npos);

  // OWNER/NAME picks the runner; the project keeps its name.
  fake_.ClearRequests();
  r = Run({"project", "runner", "set", "-p", kID, "--runner", "u1/gpu-pool"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  patches = fake_.RequestsTo("PATCH", projectPath(kID));
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_EQ(json::parse(patches[0].body), json::parse(R"({"runnerName":"gpu-pool"})"));
  EXPECT_EQ(json::parse(r.out)["runnerName"], "gpu-pool");

  fake_.On("PATCH", projectPath(kID), Reply::Json(500, {{"detail", "boom"}}));
  r = Run({"project", "runner", "set", "-p", kID, "--runner", "gpu-pool"});
  EXPECT_EQ(r.exit_code, 5);
  EXPECT_NE(r.err.find("failed to set runner: failed to set project runner: 500 Internal Server Error: boom"),
            std::string::npos)
      << r.err;
}

TEST_F(ProjectCmd, DeleteAcceptsOnlyTheExactYes) {
  ServeProject(project(kID, "shop", {{"gitUrl", "https://github.com/acme/shop.git"}}));
  fake_.On("DELETE", projectPath(kID), Reply::Json(200, {{"message", "deleted"}}));
  struct Case {
    std::optional<std::string> input;
    bool deletes;
  };
  const std::vector<Case> cases = {{"yes\n", true}, {"yes please\n", true}, {"YES\n", false},    {"y\n", false},
                                   {"\n", false},   {std::nullopt, false},  {" no yes\n", false}};
  for (const auto& c : cases) {
    fake_.ClearRequests();
    auto r = Run({"project", "delete", kID}, false, c.input ? c.input : std::optional<std::string>(""));
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    // Standard output is no terminal here: the question is on standard
    // error, and what it asks about with it.
    EXPECT_EQ(r.out.find("Project: shop"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Type 'yes'"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("Project: shop\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("This action cannot be undone.\nType 'yes' to confirm deletion: "), std::string::npos)
        << r.err;
    EXPECT_EQ(fake_.Count("DELETE", projectPath(kID)), c.deletes ? 1u : 0u) << c.input.value_or("<eof>");
    EXPECT_EQ(r.out.find("Deletion cancelled.") != std::string::npos, !c.deletes) << r.out;
    if (c.deletes) {
      EXPECT_NE(r.out.find("Project 'shop' deleted successfully."), std::string::npos);
    }
  }
}

TEST_F(ProjectCmd, DeleteWithForceAndInJSONMode) {
  ServeProject(project(kID, "shop", {{"gitUrl", "https://github.com/acme/shop.git"}}));
  fake_.On("DELETE", projectPath(kID), Reply::Json(200, {{"message", "deleted"}}));

  auto r = Run({"project", "delete", kID, "--force"});
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_NE(r.out.find("Project: shop"), std::string::npos);
  EXPECT_EQ((r.out + r.err).find("Type 'yes'"), std::string::npos);
  EXPECT_EQ(fake_.Count("DELETE", projectPath(kID)), 1u);

  // JSON mode cannot ask: without --force nothing is sent at all.
  fake_.ClearRequests();
  r = Run({"project", "delete", kID}, true, "yes\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fake_.Requests().empty());

  // With -f the summary goes to standard error and standard output holds
  // exactly the one document.
  r = Run({"project", "delete", kID, "-f"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  EXPECT_EQ(r.out, std::string("{\n  \"project_id\": \"") + kID + "\",\n  \"status\": \"deleted\"\n}\n");
  EXPECT_NE(r.err.find("Project: shop"), std::string::npos) << r.err;
  EXPECT_EQ(fake_.Count("DELETE", projectPath(kID)), 1u);
}

// A git URL's password is shown masked in text, as debug dumps and error
// lines show it; the request carries the URL as typed and JSON keeps it.
TEST_F(ProjectCmd, AGitURLsPasswordIsNotPrinted) {
  const std::string url = "https://user:TOKEN-s3cret@github.com/acme/shop.git";
  const std::string shown = "https://user:xxxxx@github.com/acme/shop.git";
  const json p = project(kID, "shop", {{"gitUrl", url}, {"gitBranch", "main"}});
  fake_.On("GET", kProjects, Reply::Json(200, testkit::Page({p})));
  fake_.On("POST", kProjects, Reply::Json(200, p));
  ServeProject(p);
  fake_.On("DELETE", projectPath(kID), Reply::Json(200, {{"message", "deleted"}}));
  const std::vector<std::vector<std::string>> commands = {
      {"project", "list"},
      {"project", "import", "--git-url", url, "--key-id", "k1"},
      {"project", "delete", kID, "--force"},
  };
  for (const auto& args : commands) {
    for (bool json_mode : {false, true}) {
      SCOPED_TRACE(args[1] + (json_mode ? " json" : ""));
      fake_.ClearRequests();
      auto r = Run(args, json_mode);
      ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
      EXPECT_EQ(r.err.find("TOKEN-s3cret"), std::string::npos) << r.err;
      if (json_mode && args[1] != "delete") {
        EXPECT_NE(r.out.find(url), std::string::npos) << r.out;  // the record as the service sent it
      } else {
        EXPECT_EQ(r.out.find("TOKEN-s3cret"), std::string::npos) << r.out;
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
      }
      for (const auto& q : fake_.RequestsTo("POST", kProjects)) EXPECT_EQ(json::parse(q.body)["gitUrl"], url);
    }
  }
}

TEST_F(ProjectCmd, ServiceStatusesBecomeExitStatuses) {
  for (auto [status, code] :
       std::vector<std::pair<int, int>>{{401, 3}, {403, 3}, {404, 4}, {500, 5}, {502, 5}, {400, 1}, {422, 1}}) {
    fake_.On("GET", projectPath(kID), Reply::Json(status, {{"detail", "nope"}}));
    for (bool json_mode : {false, true}) {
      auto r = Run({"project", "commands", "get", "-p", kID}, json_mode);
      EXPECT_EQ(r.exit_code, code) << status;
      EXPECT_NE(r.err.find("failed to get project: "), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
    fake_.On("GET", kProjects, Reply::Json(status, {{"detail", "nope"}}));
    auto r = Run({"project", "list"});
    EXPECT_EQ(r.exit_code, code) << status;
    EXPECT_NE(r.err.find("failed to list projects: "), std::string::npos) << r.err;
    // Resolution wraps the listing's error but keeps its status.
    r = Run({"project", "compare", "shop"});
    EXPECT_EQ(r.exit_code, code) << status;
    EXPECT_NE(r.err.find("resolving project \"shop\": "), std::string::npos) << r.err;
  }
}

TEST_F(ProjectCmd, EmptyRepliesAreErrors) {
  fake_.On("GET", projectPath(kID), Reply::Text(200, "", "application/json"));
  auto r = Run({"project", "runner", "get", "-p", kID}, true);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("empty reply from the service"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");

  fake_.On("GET", projectPath(kID), Reply::Text(200, "null", "application/json"));
  r = Run({"project", "commands", "get", "-p", kID});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("empty reply from the service"), std::string::npos) << r.err;

  fake_.On("GET", kProjects, Reply::Text(200, "", "application/json"));
  r = Run({"project", "list"}, true);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("empty reply from the service"), std::string::npos) << r.err;
}

TEST_F(ProjectCmd, ArgumentCounts) {
  const std::vector<std::vector<std::string>> cases = {{"project", "branch", "--branch", "x"},
                                                       {"project", "pull"},
                                                       {"project", "compare"},
                                                       {"project", "sync"},
                                                       {"project", "delete"},
                                                       {"project", "compare", "a", "b"}};
  for (const auto& args : cases) {
    auto r = Run(args);
    EXPECT_EQ(r.exit_code, 1) << args[1];
    EXPECT_NE(r.err.find("accepts 1 arg(s), received "), std::string::npos) << args[1] << ": " << r.err;
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

}  // namespace project_test
