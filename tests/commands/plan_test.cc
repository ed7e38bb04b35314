// The plan group against a fake deployment: creation and its derived name,
// listings with their pages, a plan with its tasks, and deletion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/commands/fixture.h"
#include "tests/testkit/records.h"
#include "tests/testkit/testkit.h"

namespace plan_test {

using nlohmann::json;
using testkit::Reply;

constexpr const char* kProject = "0b0f3c52-6a3e-4c6b-9d55-2f1f7f1e8a01";
const std::string kM = "/movrindel-mirel-api";

// Starts with twelve flags, each false, so a task record offers no action unless a test overrides
// the set.
json affordances() {
  json a = json::object();
  for (const char* k :
       {"canFocus", "canStart", "canForceStart", "canStop", "canEdit", "canMarkAsComplete", "canCreatePullRequest",
        "canViewPullRequest", "canRetry", "canForceRetry", "canResume", "canRespond"}) {
    a[k] = false;
  }
  return a;
}

json task(const std::string& id, json extra = json::object()) {
  json t = {{"id", id},
            {"name", "Task " + id},
            {"taskType", "agent"},
            {"taskStatus", "todo"},
            {"agentStatus", "pending"},
            {"status", "pending"},
            {"projectId", kProject},
            {"userId", "u1"},
            {"position", 1},
            {"createdAt", "2025-03-01T09:30:00"},
            {"updatedAt", "2025-03-01T09:30:00"},
            {"affordances", affordances()}};
  // Keys in extra win over the defaults, but the update is shallow: an affordances object passed
  // in extra replaces the whole set, not just the flags it names.
  t.update(extra);
  return t;
}

// The name joins "Login " and the id, so pl1 becomes "Login pl1", the text the create and delete
// tests look for. Neither tasks nor lastAgentRunId is set by default; the no-tasks and no-session
// checks depend on their absence, so add them through extra.
json plan(const std::string& id, json extra = json::object()) {
  json p = {{"id", id},
            {"userId", "u1"},
            {"projectId", kProject},
            {"planningPrompt", "Add login"},
            {"name", "Login " + id},
            {"status", "completed"},
            {"createdAt", "2025-03-01T09:30:00"},
            {"updatedAt", "2025-03-01T09:30:00"},
            {"affordances", testkit::PlanAffordances()}};
  p.update(extra);
  return p;
}

// An empty part is found in any text, so a case that expects "" passes whatever was printed.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class PlanCmd : public testfixture::DeploymentTest {};

TEST_F(PlanCmd, CreateDerivesNameAndSendsPrompt) {
  // The reply is fixed and ignores the name that was sent. The printed "Login pl1" therefore shows
  // the service's record, while the derived name can only be checked in the request body.
  fake_.On("POST", kM + "/v1/mirels", Reply::Json(201, plan("pl1")));
  fake_.On("GET", kM + "/v1/mirels/pl1", Reply::Json(200, plan("pl1")));
  const std::string sixty(60, 'x');
  // 49 ASCII bytes and a two-byte letter straddle the 50-byte cut.
  const std::string straddle = std::string(49, 'a') + "\xc3\xa9" + "tail";
  // Without --name the name comes from the prompt: outer spaces go, and anything over 50 bytes is
  // cut and given "...". In the straddling case the letter fills bytes 50 and 51, so it is dropped
  // whole and 49 letters remain. An explicit --name is used as given.
  const struct {
    std::vector<std::string> flags;
    std::string prompt, wantName;
  } cases[] = {
      {{}, "  Add login  ", "Add login"},
      {{}, sixty, std::string(50, 'x') + "..."},
      {{}, straddle, std::string(49, 'a') + "..."},
      {{"--name", "Mine"}, "  Add login  ", "Mine"},
  };
  for (const auto& c : cases) {
    // The cases share one fake, and the check for a single POST below holds only if the earlier
    // cases' requests are gone.
    fake_.ClearRequests();
    std::vector<std::string> args = {"plan", "create", "-p", kProject, "--prompt", c.prompt};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args);
    ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
    auto sent = fake_.RequestsTo("POST", kM + "/v1/mirels");
    // Fatal, because the next line indexes the first request.
    ASSERT_EQ(sent.size(), 1u);
    json body = json::parse(sent[0].body);
    EXPECT_EQ(body["name"], c.wantName);
    // Trimming applies to the name alone; the prompt must arrive with its outer spaces intact.
    EXPECT_EQ(body["planningPrompt"], c.prompt);
    EXPECT_EQ(body["triggerPlanning"], true);
    // The key has to be missing altogether; sending it as false would fail here.
    EXPECT_FALSE(body.contains("skipInteraction"));
    // No planning agent was started: no session, straight to the end.
    EXPECT_TRUE(Has(r.out, "Plan created: Login pl1")) << r.out;
    EXPECT_TRUE(Has(r.out, "Planning complete!")) << r.out;
    EXPECT_TRUE(Has(r.out, std::string("View plan: corvane task list --project ") + kProject)) << r.out;
  }
}

TEST_F(PlanCmd, CreateInJSONModeRunsNoSession) {
  fake_.On("POST", kM + "/v1/mirels", Reply::Json(201, plan("pl1")));
  // Only this reply carries lastAgentRunId, not the one to the POST, so finding run1 in the output
  // shows that the plan was fetched again after creation.
  fake_.On("GET", kM + "/v1/mirels/pl1", Reply::Json(200, plan("pl1", {{"lastAgentRunId", "run1"}})));
  auto r = Run({"plan", "create", "-p", kProject, "--prompt", "Add login"}, true);
  ASSERT_EQ(r.exit_code, 0) << testkit::Describe(r);
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["lastAgentRunId"], "run1");
  // The record's time has no zone; the output adds the Z.
  EXPECT_EQ(doc["createdAt"], "2025-03-01T09:30:00Z");
  EXPECT_EQ(fake_.Count("GET", kM + "/v1/mirels/pl1/planning/stream"), 0u);

  // Replaces the earlier POST reply. A success status with a null body must still end in exit code
  // 1 and a message, not in an empty document.
  fake_.On("POST", kM + "/v1/mirels", Reply::Json(201, nullptr));
  auto empty = Run({"plan", "create", "-p", kProject, "--prompt", "Add login"}, true);
  EXPECT_EQ(empty.exit_code, 1);
  EXPECT_TRUE(Has(empty.err, "failed to create plan: empty reply from the service")) << empty.err;
}

TEST_F(PlanCmd, ListPagesAndAll) {
  // Each page holds one plan named after its number, so page 2 returns pl2. A request without a
  // page counts as page 1.
  fake_.OnRegex("GET", kM + "/v1/mirels", [](const testkit::RecordedRequest& q) {
    int p = std::stoi(q.Query("page").value_or("1"));
    return Reply::Json(200,
                       testkit::Page({plan("pl" + std::to_string(p))}, {.page = p, .totalPages = 3, .totalDocs = 3}));
  });
  auto all = Run({"plan", "list", "-p", kProject, "--all"}, true);
  ASSERT_EQ(all.exit_code, 0) << testkit::Describe(all);
  json doc = json::parse(all.out);
  EXPECT_EQ(doc["docs"].size(), 3u);
  // The three fetched pages are merged and described as one: page 1 of 1 with nothing after it,
  // although each reply said there were three. The total of 3 is kept.
  EXPECT_EQ(doc["page"], 1);
  EXPECT_EQ(doc["totalPages"], 1);
  EXPECT_EQ(doc["hasNextPage"], false);
  EXPECT_EQ(doc["totalDocs"], 3);

  auto text = Run({"plan", "list", "-p", kProject, "--page", "2", "--per-page", "1"});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  EXPECT_TRUE(Has(text.out, "Found 3 plan(s)")) << text.out;
  EXPECT_TRUE(Has(text.out, "Page 2 of 3 (Total: 3 plans)")) << text.out;
  EXPECT_TRUE(Has(text.out, std::string("Next page: corvane plan list --project ") + kProject + " --page 3"))
      << text.out;
  // The last request so far belongs to the --page 2 run, so this has to stay ahead of the next
  // Run.
  auto reqs = fake_.RequestsTo("GET", kM + "/v1/mirels");
  EXPECT_EQ(reqs.back().Query("perPage"), "1");
  EXPECT_EQ(reqs.back().Query("projectId"), kProject);

  auto allText = Run({"plan", "list", "-p", kProject, "--all"});
  EXPECT_FALSE(Has(allText.out, "Page ")) << allText.out;

  fake_.OnRegex("GET", kM + "/v1/mirels", Reply::Json(200, testkit::Page({}, {.totalPages = 0, .totalDocs = 0})));
  auto none = Run({"plan", "list", "-p", kProject});
  EXPECT_TRUE(Has(none.out, "No plans found for this project")) << none.out;
}

TEST_F(PlanCmd, GetListsTopLevelTasksOnly) {
  // The prompt is 120 characters long to pass the 100 that the text view shows, and t2 sits under
  // t1 to test nesting.
  json tree = task("t1", {{"children", {task("t2")}}, {"prompt", std::string(120, 'p')}});
  fake_.On("GET", kM + "/v1/mirels/pl1", Reply::Json(200, plan("pl1", {{"tasks", {tree}}})));
  auto text = Run({"plan", "get", "pl1"});
  ASSERT_EQ(text.exit_code, 0) << testkit::Describe(text);
  // The count covers top-level tasks, so the nested t2 does not make it 2.
  EXPECT_TRUE(Has(text.out, "Tasks (1)")) << text.out;
  EXPECT_TRUE(Has(text.out, "Task t1")) << text.out;
  EXPECT_FALSE(Has(text.out, "Task t2")) << text.out;
  // The label before and the line break after pin the cut at exactly 100 characters.
  EXPECT_TRUE(Has(text.out, "Prompt: " + std::string(100, 'p') + "...\n")) << text.out;

  // JSON output keeps the nested task that the text view leaves out.
  auto js = Run({"plan", "get", "pl1"}, true);
  ASSERT_EQ(js.exit_code, 0) << testkit::Describe(js);
  EXPECT_EQ(json::parse(js.out)["tasks"][0]["children"][0]["id"], "t2");

  fake_.On("GET", kM + "/v1/mirels/pl2", Reply::Json(200, plan("pl2")));
  auto empty = Run({"plan", "get", "pl2"});
  EXPECT_TRUE(Has(empty.out, "No tasks found for this plan")) << empty.out;
  // No reply is registered for this id; the failure must give exit code 4, not the 1 of an empty
  // creation reply.
  auto missing = Run({"plan", "get", "nope"});
  EXPECT_EQ(missing.exit_code, 4) << testkit::Describe(missing);
}

TEST_F(PlanCmd, DeleteAsksForYes) {
  fake_.On("GET", kM + "/v1/mirels/pl1", Reply::Json(200, plan("pl1")));
  fake_.On("DELETE", kM + "/v1/mirels/pl1", Reply::Json(200, json::object()));
  // Text mode wants a lower-case yes: "YES", "y" and no input at all cancel with exit code 0,
  // while "yes please" goes through. JSON mode does not accept a typed yes and needs --force.
  const struct {
    std::vector<std::string> flags;
    bool json;
    std::optional<std::string> input;
    int exit;
    bool deleted;
    // Looked for as a part of the output, line breaks and indentation included. It is empty for
    // the JSON refusal, which is checked through the error text instead.
    std::string out;
  } cases[] = {
      {{}, false, "YES\n", 0, false, "Deletion cancelled."},
      {{}, false, "y\n", 0, false, "Deletion cancelled."},
      {{}, false, std::nullopt, 0, false, "Deletion cancelled."},
      {{}, false, "yes please\n", 0, true, "Plan 'Login pl1' deleted successfully."},
      {{}, true, "yes\n", 1, false, ""},
      {{"--force"}, true, std::nullopt, 0, true, R"({
  "plan_id": "pl1",
  "status": "deleted"
})"},
  };
  for (const auto& c : cases) {
    fake_.ClearRequests();
    std::vector<std::string> args = {"plan", "delete", "pl1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Run(args, c.json, c.input);
    EXPECT_EQ(r.exit_code, c.exit) << testkit::Describe(r);
    // Counting requests proves that a cancelled or refused run sent no deletion, whatever it
    // printed.
    EXPECT_EQ(fake_.Count("DELETE", kM + "/v1/mirels/pl1"), c.deleted ? 1u : 0u) << testkit::Describe(r);
    EXPECT_TRUE(Has(r.out, c.out)) << r.out;
    if (c.json && c.exit != 0) {
      EXPECT_TRUE(Has(r.err, "--force")) << r.err;
    }
  }
}

}  // namespace plan_test
