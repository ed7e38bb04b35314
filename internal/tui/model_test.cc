// The root model without a terminal: keys and focus, the debounced loads,
// routing of late replies, the cache, and the screen drawn to text.
#include "internal/tui/model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "internal/tui/terminal.h"
#include "internal/tui/test_support.h"
#include "internal/tui/text.h"
#include "tests/testkit/records.h"

namespace tui {
namespace {

using nlohmann::json;
using testing::CountOf;
using testing::Drive;
using testing::kT;
using testing::Plain;
using testing::RunCmd;
using testkit::Reply;
using namespace std::chrono_literals;

json project(const std::string& id, const std::string& name) { return {{"id", id}, {"name", name}, {"userId", "u1"}}; }

json changeset(const std::string& id, const std::string& projectID, const std::string& name) {
  return {{"id", id},
          {"name", name},
          {"projectId", projectID},
          {"status", "published"},
          {"createdAt", "2025-01-02T03:04:05Z"},
          {"updatedAt", "2025-01-02T03:04:05Z"},
          {"createdBy", "u1"},
          {"specIds", json::array()},
          {"baseVersionSha", "b1"}};
}

class Dashboard : public testing::DashboardTest {
 protected:
  void SetUp() override {
    DashboardTest::SetUp();
    if (HasFatalFailure()) return;
    ServeProjects(json::array({project("p1", "alpha"), project("p2", "beta")}));
    for (const auto& p : {"p1", "p2"}) {
      fake_.On("GET", kT + "/projects/" + p + "/changesets",
               Reply::Json(200, testing::Page(json::array({{{"id", std::string("cs-") + p},
                                                            {"name", std::string("change of ") + p},
                                                            {"projectId", p},
                                                            {"status", "published"},
                                                            {"createdAt", "2025-01-02T03:04:05Z"},
                                                            {"updatedAt", "2025-01-02T03:04:05Z"},
                                                            {"createdBy", "u1"},
                                                            {"specIds", json::array()},
                                                            {"baseVersionSha", "b1"}}}))));
    }
    fake_.On("GET", kT + "/discovery/runs", [](const testkit::RecordedRequest& r) {
      std::string p = r.Query("projectId").value_or("");
      return Reply::Json(200, testing::Page(json::array({testing::Run("run-" + p, p, "speed up " + p)})));
    });
    fake_.On("GET", kT + "/discovery/runs/run-p1", Reply::Json(200, testing::Run("run-p1", "p1", "speed up p1")));
    fake_.On("GET", kT + "/discovery/runs/run-p1/experiments",
             Reply::Json(200, testing::Page(json::array({{{"id", "e1"},
                                                          {"discoveryRunId", "run-p1"},
                                                          {"title", "unroll the loop"},
                                                          {"hypothesis", "fewer branches"},
                                                          {"status", "validated"}}}))));
    fake_.On("GET", kT + "/discovery/runs/run-p1/versions", Reply::Json(200, testing::Page(json::array())));
    json none = {{"docs", json::array()}, {"page", 1},           {"totalPages", 1}, {"totalDocs", 0},
                 {"hasNextPage", false},  {"hasPrevPage", false}};
    fake_.On("GET", "/movrindel-mirel-api/v1/mirels", Reply::Json(200, none));
    fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, none));
    // The cache's clock stands still, so "cached 0s ago" holds however slow the machine is.
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
  }

  // Starts the dashboard on a terminal of `w` by `h` and lets every load finish.
  std::vector<Msg> Start(int w = 90, int h = 40) {
    Drive(*model_, WindowSizeMsg{w, h});
    std::vector<Msg> seen;
    for (auto& m : RunCmd(model_->Init())) {
      auto more = Drive(*model_, m);
      seen.insert(seen.end(), more.begin(), more.end());
    }
    return seen;
  }
  std::vector<Msg> Key(const std::string& k) { return Drive(*model_, KeyMsg{k}); }
  std::string Screen() const { return Plain(model_->View()); }

  std::unique_ptr<Model> model_;
};

TEST_F(Dashboard, StartsOnTheFirstProjectAndLoadsItsData) {
  EXPECT_EQ(Screen(), "Loading...");  // no size yet
  auto seen = Start();
  EXPECT_EQ(model_->PendingProjectID(), "p1");
  EXPECT_EQ(CountOf<LoadProjectDataMsg>(seen), 1);
  EXPECT_EQ(CountOf<DiscoveryRunsLoadedMsg>(seen), 1);
  EXPECT_EQ(CountOf<ChangesetSelectedMsg>(seen), 1);
  std::string screen = Screen();
  for (const char* want : {"Projects (2)", "alpha", "beta", "Discovery (1)", "speed up p1", "3/5", "Changesets (1)",
                           "[pub] change of p1", "Project Details", "cached 0s ago"}) {
    EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen << testing::Describe(fake_);
  }
  auto lines = SplitLines(screen);
  ASSERT_EQ(lines.size(), 40u);
  for (const auto& l : lines) EXPECT_EQ(Width(l), 90) << l;
}

TEST_F(Dashboard, KeysMoveTheFocus) {
  Start();
  struct Case {
    std::string key;
    Panel want;
    bool announced;
  } cases[] = {
      {"3", Panel::Changesets, true}, {"tab", Panel::Plans, true},       {"tab", Panel::Tasks, true},
      {"tab", Panel::Projects, true}, {"shift+tab", Panel::Tasks, true}, {"h", Panel::Plans, true},
      {"l", Panel::Tasks, true},      {"1", Panel::Projects, true},      {"6", Panel::Projects, false},
      {"0", Panel::Projects, false},
  };
  for (const auto& c : cases) {
    auto seen = Key(c.key);
    EXPECT_EQ(model_->Focused(), c.want) << c.key;
    ASSERT_EQ(CountOf<FocusChangedMsg>(seen), c.announced ? 1 : 0) << c.key;
    if (c.announced) {
      EXPECT_EQ(seen[1].As<FocusChangedMsg>()->panel, c.want) << c.key;
    }
    // The focused panel is the tall one.
    EXPECT_EQ(model_->Sizes().listHeights[static_cast<int>(c.want)], 27) << c.key;
  }
}

TEST_F(Dashboard, HelpSwallowsKeysUntilClosed) {
  Start();
  Key("?");
  ASSERT_TRUE(model_->HelpShown());
  std::string help = Screen();
  EXPECT_NE(help.find("Keybindings"), std::string::npos);
  EXPECT_NE(help.find("← → or h/l        move between panels"), std::string::npos) << help;
  EXPECT_EQ(help.find("Projects"), std::string::npos);  // nothing drawn behind it
  // Centred: as many blank rows above the box as below, give or take one.
  auto lines = SplitLines(help);
  int top = 0, bottom = 0;
  while (lines[static_cast<size_t>(top)].find_first_not_of(' ') == std::string::npos) ++top;
  while (lines[lines.size() - 1 - static_cast<size_t>(bottom)].find_first_not_of(' ') == std::string::npos) ++bottom;
  EXPECT_LE(std::abs(top - bottom), 1);

  auto seen = Key("j");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_TRUE(model_->HelpShown());
  seen = Key("q");  // closes the help instead of quitting
  EXPECT_FALSE(model_->HelpShown());
  EXPECT_EQ(CountOf<QuitMsg>(seen), 0);
  EXPECT_EQ(CountOf<QuitMsg>(Key("q")), 1);
}

TEST_F(Dashboard, SelectionIsDebouncedIntoOneLoad) {
  Drive(*model_, WindowSizeMsg{90, 40});
  // A, B, A within the debounce, each announcement landing before the next
  // key: each selection starts a timer of its own.
  std::vector<Cmd> timers;
  auto select = [&](const Cmd& announce) {
    for (const auto& m : RunCmd(announce)) {
      if (m.As<ProjectSelectedMsg>() != nullptr) timers.push_back(model_->Update(m));
    }
  };
  select(model_->Update(RunCmd(model_->Init()).at(0)));  // the first page announces alpha
  select(model_->Update(KeyMsg{"j"}));
  select(model_->Update(KeyMsg{"k"}));
  ASSERT_EQ(timers.size(), 3u);
  int loadsOfA = 0, loadsOfB = 0;
  for (const auto& t : timers) {
    ASSERT_TRUE(t);
    ASSERT_EQ(t.delay, 250ms);
    for (const auto& m : RunCmd(t)) {
      for (const auto& out : RunCmd(model_->Update(m))) {
        if (auto* l = out.As<LoadProjectDataMsg>()) (l->ProjectID == "p1" ? loadsOfA : loadsOfB)++;
      }
    }
  }
  EXPECT_EQ(loadsOfA, 2);
  EXPECT_EQ(loadsOfB, 0);
}

TEST_F(Dashboard, LateRepliesAreDroppedAndErrorsClearOnSuccess) {
  Start();
  const auto err = core::Error::New("boom");
  // Replies for another project, or from before the latest load, never land.
  struct Case {
    Msg msg;
    bool applies;
  } cases[] = {
      {ChangesetsErrorMsg{err, "p2", 0}, false},
      {DiscoveryRunsErrorMsg{err, "p1", 0}, false},  // an earlier generation of the same project
      {DiscoveryRunsLoadedMsg{{}, "p2", 99}, false},
  };
  for (const auto& c : cases) {
    std::string before = Screen();
    Drive(*model_, c.msg);
    EXPECT_EQ(Screen(), before);
    EXPECT_FALSE(model_->Err());
  }
  // The projects list fails to reload: the error shows, then a good reload clears it.
  fake_.On("GET", kT + "/projects", Reply::Json(500, {{"detail", "down"}}));
  Key("r");
  EXPECT_TRUE(model_->Err());
  EXPECT_NE(Screen().find("Error: "), std::string::npos);
  ServeProjects(json::array({project("p1", "alpha")}));
  Key("r");
  EXPECT_NE(Screen().find("alpha"), std::string::npos);
  EXPECT_EQ(Screen().find("Projects (2)"), std::string::npos);
}

TEST_F(Dashboard, CacheServesAReturnAndRefreshGoesPastIt) {
  Start();
  const std::string cs = kT + "/projects/p1/changesets";
  EXPECT_EQ(fake_.Count("GET", cs), 1u);
  Key("j");  // to beta and back: p1 comes from the cache
  Key("k");
  EXPECT_EQ(fake_.Count("GET", cs), 1u);
  EXPECT_EQ(fake_.Count("GET", kT + "/projects/p2/changesets"), 1u);
  auto seen = Key("r");
  EXPECT_EQ(CountOf<RefreshMsg>(seen), 1);
  EXPECT_EQ(fake_.Count("GET", cs), 2u);
  EXPECT_EQ(fake_.Count("GET", kT + "/projects"), 2u);  // the focused projects panel reloads too
}

TEST_F(Dashboard, RunViewOpensClosesAndLetsLoadsThrough) {
  Start();
  Key("enter");  // projects focused: opens nothing
  EXPECT_EQ(model_->Mode(), ViewMode::Dashboard);
  Key("2");
  Key("enter");
  ASSERT_EQ(model_->Mode(), ViewMode::DiscoveryRun);
  std::string view = Screen();
  EXPECT_NE(view.find("Experiments (1)"), std::string::npos) << view;
  EXPECT_NE(view.find("unroll the loop"), std::string::npos);
  EXPECT_NE(view.find("No versions yet"), std::string::npos);
  EXPECT_NE(view.find("esc back"), std::string::npos);
  // A reload that finishes while the view is open still reaches its panel.
  fake_.On("GET", kT + "/discovery/runs",
           Reply::Json(200, testing::Page(json::array({testing::Run("run-p1", "p1", "speed up p1 again")}))));
  Drive(*model_, RefreshMsg{});
  EXPECT_EQ(CountOf<CloseDiscoveryRunMsg>(Key("esc")), 1);
  ASSERT_EQ(model_->Mode(), ViewMode::Dashboard);
  EXPECT_NE(Screen().find("speed up p1 again"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("Loading..."), std::string::npos);
  // In the view "q" quits the whole program.
  Key("enter");
  EXPECT_EQ(CountOf<QuitMsg>(Key("q")), 1);
}

json task(const std::string& id, const std::string& agentStatus, bool canStart, json lastRun = nullptr) {
  return {{"id", id},
          {"lastRunId", lastRun},
          {"name", "task " + id},
          {"taskType", "agent"},
          {"taskStatus", "todo"},
          {"agentStatus", agentStatus},
          {"status", "pending"},
          {"projectId", "p1"},
          {"userId", "u1"},
          {"position", 0},
          {"createdAt", "2025-03-01T09:30:00Z"},
          {"updatedAt", "2025-03-01T09:30:00Z"},
          {"affordances",
           {{"canFocus", false},
            {"canStart", canStart},
            {"canForceStart", false},
            {"canStop", false},
            {"canEdit", false},
            {"canMarkAsComplete", false},
            {"canCreatePullRequest", canStart},
            {"canViewPullRequest", false},
            {"canRetry", false},
            {"canForceRetry", false},
            {"canResume", false},
            {"canRespond", false}}}};
}

TEST_F(Dashboard, PlansAndTasksFollowTheProjectAndShowInDetails) {
  const std::string m = "/movrindel-mirel-api/v1";
  fake_.On("GET", m + "/mirels",
           Reply::Json(200, {{"docs", json::array({{{"id", "pl1"},
                                                    {"userId", "u1"},
                                                    {"projectId", "p1"},
                                                    {"planningPrompt", std::string(600, 'x')},
                                                    {"name", "login flow"},
                                                    {"status", "in_progress"},
                                                    {"createdAt", "2025-03-01T09:30:00Z"},
                                                    {"updatedAt", "2025-03-01T09:30:00Z"},
                                                    {"affordances", testkit::PlanAffordances()}}})},
                             {"page", 1},
                             {"totalPages", 1},
                             {"totalDocs", 1},
                             {"hasPrevPage", false},
                             {"hasNextPage", false}}));
  fake_.On(
      "GET", m + "/tasks",
      Reply::Json(200, {{"docs", json::array({task("t1", "ready_for_review", true), task("t2", "stopped", false)})},
                        {"page", 1},
                        {"totalPages", 1},
                        {"totalDocs", 2},
                        {"hasPrevPage", false},
                        {"hasNextPage", false}}));
  Start();
  std::string screen = Screen();
  for (const char* want : {"Plans (1)", "[plan] login flow", "Tasks (2)", "[rev] task t1"}) {
    EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen << testing::Describe(fake_);
  }
  auto plans = fake_.RequestsTo("GET", m + "/mirels");
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].Query("projectId"), "p1");
  Key("4");
  screen = Screen();
  EXPECT_NE(screen.find("Plan Details"), std::string::npos) << screen;
  EXPECT_NE(screen.find(std::string(40, 'x')), std::string::npos);  // the prompt, cut by the frame
  Key("5");
  EXPECT_NE(Screen().find("[stop] task t2"), std::string::npos) << Screen();  // the tall panel shows both
  EXPECT_NE(Screen().find("Actions:         start, create PR"), std::string::npos) << Screen();
  Key("j");
  EXPECT_NE(Screen().find("Actions:         none"), std::string::npos) << Screen();
  // The details follow the cursor of the focused tasks panel.
  EXPECT_NE(Screen().find("task t2"), std::string::npos);
}

// Eight projects, each with four records in every list; every record's id
// is shown only by the details panel ("Runner" for a discovery run). The
// project `bare` has no runs, changesets or plans, and its tasks fail.
void ServeEightProjects(testkit::FakeDeployment& fake, const std::string& bare = "") {
  json projects = json::array();
  for (int p = 1; p <= 8; ++p) projects.push_back(project("p" + std::to_string(p), "proj " + std::to_string(p)));
  fake.On("GET", kT + "/projects", Reply::Json(200, testing::Page(projects)));
  auto ids = [bare](const std::string& kind, const std::string& p) {
    std::vector<std::string> out;
    for (int i = 1; i <= 4 && p != bare; ++i) out.push_back(kind + "-" + p + "-" + std::to_string(i));
    return out;
  };
  fake.On("GET", kT + "/discovery/runs", [ids](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    json docs = json::array();
    for (const auto& id : ids("run", p)) {
      json run = testing::Run(id, p, "speed up " + p);
      run["runnerName"] = "by-" + id;
      docs.push_back(run);
    }
    return Reply::Json(200, testing::Page(docs));
  });
  fake.OnRegex("GET", kT + "/projects/p[0-9]/changesets", [ids](const testkit::RecordedRequest& r) {
    std::string p = r.path.substr(r.path.find("/projects/") + 10, 2);
    json docs = json::array();
    for (const auto& id : ids("cs", p)) {
      docs.push_back({{"id", id},
                      {"name", "change"},
                      {"projectId", p},
                      {"status", "published"},
                      {"createdAt", "2025-01-02T03:04:05Z"},
                      {"updatedAt", "2025-01-02T03:04:05Z"},
                      {"createdBy", "u1"},
                      {"specIds", json::array()},
                      {"baseVersionSha", "b1"}});
    }
    return Reply::Json(200, testing::Page(docs));
  });
  fake.On("GET", "/movrindel-mirel-api/v1/mirels", [ids](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    json docs = json::array();
    for (const auto& id : ids("pl", p)) {
      docs.push_back({{"id", id},
                      {"userId", "u1"},
                      {"projectId", p},
                      {"name", "plan"},
                      {"planningPrompt", "go"},
                      {"status", "created"},
                      {"createdAt", "2025-03-01T09:30:00Z"},
                      {"updatedAt", "2025-03-01T09:30:00Z"},
                      {"affordances", testkit::PlanAffordances()}});
    }
    return Reply::Json(200, testing::Page(docs));
  });
  fake.On("GET", "/movrindel-mirel-api/v1/tasks", [ids, bare](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    if (p == bare) return Reply::Json(500, {{"detail", "tasks are down"}});
    json docs = json::array();
    for (const auto& id : ids("task", p)) {
      json t = task(id, "running", false);
      t["projectId"] = p;
      t["name"] = "work";
      docs.push_back(t);
    }
    return Reply::Json(200, testing::Page(docs));
  });
}

// The project a request asks about, by its path or its query.
std::string ProjectOf(const testkit::RecordedRequest& r) {
  if (auto q = r.Query("projectId")) return *q;
  size_t at = r.path.find("/projects/");
  return at == std::string::npos ? "" : r.path.substr(at + 10, 2);
}

// Several keys handled before any of their announcements lands (a paste, an
// ssh link that bundles keystrokes), the announcements then delivered in
// another order than the keys': what is shown and loaded is the record the
// cursor rests on.
TEST_F(Dashboard, ABurstOfMovesShowsAndLoadsOnlyTheRecordUnderTheCursor) {
  ServeEightProjects(fake_);
  Start();
  enum Order { kReversed, kInOrder, kLatestInTheMiddle };
  auto burst = [&](const std::string& key, int n, Order order) {
    std::vector<Msg> announced;
    for (int i = 0; i < n; ++i) {
      auto more = RunCmd(model_->Update(KeyMsg{key}));
      announced.insert(announced.end(), more.begin(), more.end());
    }
    if (order == kReversed) std::reverse(announced.begin(), announced.end());
    if (order == kLatestInTheMiddle && !announced.empty()) {
      std::rotate(announced.begin(), announced.end() - 1, announced.end());
      std::rotate(announced.begin(), announced.begin() + 1, announced.begin() + (announced.size() + 1) / 2);
    }
    for (const auto& m : announced) Drive(*model_, m);
  };
  const struct {
    const char* key;
    int n;
    Order order;
  } moves[] = {{"j", 5, kReversed}, {"k", 3, kLatestInTheMiddle}, {"j", 4, kInOrder},          {"j", 2, kReversed},
               {"k", 6, kReversed}, {"j", 7, kLatestInTheMiddle}, {"k", 2, kLatestInTheMiddle}};
  // The projects panel: the details, the four lists and the loads follow the cursor.
  std::set<std::string> restedOn{"p1"};
  for (const auto& mv : moves) {
    SCOPED_TRACE(std::string(mv.key) + " x" + std::to_string(mv.n) + " order " + std::to_string(mv.order));
    burst(mv.key, mv.n, mv.order);
    auto under = model_->Projects().SelectedProject();
    ASSERT_TRUE(under);
    restedOn.insert(under->ID);
    EXPECT_EQ(model_->PendingProjectID(), under->ID);
    EXPECT_EQ(model_->DiscoveryList().ProjectID(), under->ID);
    EXPECT_EQ(model_->ChangesetList().ProjectID(), under->ID);
    EXPECT_EQ(model_->PlanList().ProjectID(), under->ID);
    EXPECT_EQ(model_->TaskList().ProjectID(), under->ID);
    std::string screen = Screen();
    EXPECT_NE(screen.find(PadRight("ID:", 16) + " " + under->ID + " "), std::string::npos) << screen;
    auto changeset = model_->ChangesetList().Selected();
    ASSERT_TRUE(changeset);
    EXPECT_EQ(changeset->ID, "cs-" + under->ID + "-1");
  }
  for (const auto& r : fake_.Requests()) {
    std::string p = ProjectOf(r);
    EXPECT_TRUE(p.empty() || restedOn.count(p) == 1) << r.path << "?" << r.raw_query << testing::Describe(fake_);
  }
  // Each list panel: the details show the record under its cursor, and only it.
  const struct {
    const char* focus;
    const char* kind;
    std::function<std::optional<std::string>()> under;
  } panels[] = {
      {"2", "run", [&] { return model_->DiscoveryList().Selected().transform([](const auto& r) { return r.ID; }); }},
      {"3", "cs", [&] { return model_->ChangesetList().Selected().transform([](const auto& r) { return r.ID; }); }},
      {"4", "pl", [&] { return model_->PlanList().Selected().transform([](const auto& r) { return r.ID; }); }},
      {"5", "task", [&] { return model_->TaskList().Selected().transform([](const auto& r) { return r.ID; }); }},
  };
  const std::string project = model_->PendingProjectID();
  for (const auto& panel : panels) {
    Key(panel.focus);
    for (const auto& mv : {moves[0], moves[1], moves[3], moves[2], moves[6]}) {
      SCOPED_TRACE(std::string(panel.kind) + " " + mv.key + " x" + std::to_string(mv.n));
      burst(mv.key, std::min(mv.n, 3), mv.order);
      auto under = panel.under();
      ASSERT_TRUE(under);
      std::string screen = Screen();
      for (int i = 1; i <= 4; ++i) {
        std::string id = std::string(panel.kind) + "-" + project + "-" + std::to_string(i);
        EXPECT_EQ(screen.find(id) != std::string::npos, id == *under) << id << "\n" << screen;
      }
    }
  }
}

// An agent run that is over, as the agent service sends it.
json finishedRun(const std::string& id) {
  return {{"id", id},
          {"projectId", "p1"},
          {"agentType", "task"},
          {"status", "success"},
          {"inputData", json::object()},
          {"chatId", id},
          {"createdAt", "2025-03-01T09:30:00Z"},
          {"updatedAt", "2025-03-01T09:30:00Z"}};
}

TEST_F(Dashboard, EnterOnATaskOpensItsLastRun) {
  const std::string r = "/movrindel-ravelin/api/v1/agents/runs/";
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks",
           Reply::Json(200, {{"docs", json::array({task("t1", "running", false, "r1"), task("t2", "pending", false)})},
                             {"page", 1},
                             {"totalPages", 1},
                             {"totalDocs", 2},
                             {"hasPrevPage", false},
                             {"hasNextPage", false}}));
  fake_.On("GET", r + "r1", Reply::Json(200, finishedRun("r1")));
  fake_.On("GET", r + "r1/messages",
           Reply::Json(200, {{"docs", json::array({{{"eventId", "e1"},
                                                    {"type", "tool.start"},
                                                    {"agentRunId", "r1"},
                                                    {"payload", {{"name", "Read"}, {"input", {{"file_path", "a.cc"}}}}},
                                                    {"timestamp", "2025-03-01T09:30:00Z"}}})}}));
  Start();
  Key("5");
  EXPECT_NE(Screen().find("enter view run"), std::string::npos) << Screen();
  Key("enter");
  ASSERT_EQ(model_->Mode(), ViewMode::AgentRun);
  std::string view = Screen();
  for (const char* want : {"Agent Run - task t1", "Agent Status: running | Run: r1", "[tool.start] Read: a.cc",
                           "↑↓ scroll • g/G top/bottom • esc back • q quit"}) {
    EXPECT_NE(view.find(want), std::string::npos) << want << "\n" << view << testing::Describe(fake_);
  }
  // The view takes the screen less four cells each way, also after a resize.
  struct Size {
    int w, h;
  } sizes[] = {{90, 40}, {100, 30}};
  for (const auto& sz : sizes) {
    Drive(*model_, WindowSizeMsg{sz.w, sz.h});
    auto lines = SplitLines(Screen());
    ASSERT_EQ(static_cast<int>(lines.size()), sz.h - 4 + 1) << sz.w;
    EXPECT_EQ(Width(lines[0]), sz.w - 4);
  }
  // Keys scroll the view, not the panels; esc returns to the tasks panel as it was.
  Key("j");
  EXPECT_EQ(CountOf<CloseAgentRunMsg>(Key("esc")), 1);
  ASSERT_EQ(model_->Mode(), ViewMode::Dashboard);
  EXPECT_EQ(model_->Focused(), Panel::Tasks);
  ASSERT_TRUE(model_->TaskList().Selected());
  EXPECT_EQ(model_->TaskList().Selected()->ID, "t1");
  // A task without a run opens on the error line, asking nothing.
  Key("j");
  size_t before = fake_.Requests().size();
  Key("enter");
  ASSERT_EQ(model_->Mode(), ViewMode::AgentRun);
  EXPECT_NE(Screen().find("Error: no agent run available for this task"), std::string::npos) << Screen();
  EXPECT_EQ(fake_.Requests().size(), before);
  EXPECT_EQ(CountOf<QuitMsg>(Key("q")), 1);
}

TEST_F(Dashboard, RunVersionsShowMetricsByName) {
  fake_.On("GET", kT + "/discovery/runs/run-p1/versions",
           Reply::Json(200, testing::Page(json::array({{{"id", "v1"},
                                                        {"discoveryRunId", "run-p1"},
                                                        {"versionNumber", 1},
                                                        {"lifecycle", "completed"},
                                                        {"executionStatus", "success"},
                                                        {"experimentId", "e1"},
                                                        {"metricValues", {{"m1", 0.5}, {"m2", 2}}}}}))));
  json names = testing::Page(json::array({{{"id", "m1"},
                                           {"name", "latency"},
                                           {"projectId", "p1"},
                                           {"description", nullptr},
                                           {"createdAt", "2025-01-02T03:04:05Z"},
                                           {"updatedAt", "2025-01-02T03:04:05Z"}},
                                          {{"id", "m2"},
                                           {"name", ""},
                                           {"projectId", "p1"},
                                           {"description", nullptr},
                                           {"createdAt", "2025-01-02T03:04:05Z"},
                                           {"updatedAt", "2025-01-02T03:04:05Z"}}}));
  struct Case {
    int status;
    std::string first;  // the line of metric m1
  } cases[] = {
      {200, "  latency: 0.5"}, {500, "  m1: 0.5"},  // names out of reach: the ids, and the rest of the view as usual
  };
  Start();
  Key("2");
  for (const auto& c : cases) {
    fake_.On("GET", kT + "/projects/p1/metrics", Reply::Json(c.status, c.status == 200 ? names : json::object()));
    Key("enter");
    ASSERT_EQ(model_->Mode(), ViewMode::DiscoveryRun);
    Key("tab");
    std::string view = Screen();
    EXPECT_NE(view.find(c.first), std::string::npos) << view << testing::Describe(fake_);
    EXPECT_NE(view.find("  m2: 2"), std::string::npos) << view;  // an empty name leaves the id
    EXPECT_EQ(view.find("Error"), std::string::npos) << view;
    auto asked = fake_.RequestsTo("GET", kT + "/projects/p1/metrics");
    ASSERT_FALSE(asked.empty());
    Key("esc");
  }
}

// A version's mark says failed when its lifecycle does, whatever its
// execution says; otherwise the execution's status marks it.
TEST_F(Dashboard, AFailedVersionWearsTheFailedMark) {
  struct Case {
    std::string lifecycle, execution, mark;
  } cases[] = {
      {"scoring_failed", "success", "✗"}, {"generation_failed", "pending", "✗"}, {"completed", "success", "✓"},
      {"generating", "running", "●"},     {"proposed", "pending", "○"},          {"completed", "failed", "✗"},
  };
  json docs = json::array();
  for (size_t i = 0; i < std::size(cases); ++i) {
    docs.push_back({{"id", "v" + std::to_string(i)},
                    {"discoveryRunId", "run-p1"},
                    {"versionNumber", i},
                    {"lifecycle", cases[i].lifecycle},
                    {"executionStatus", cases[i].execution},
                    {"experimentId", "e1"}});
  }
  fake_.On("GET", kT + "/discovery/runs/run-p1/versions", Reply::Json(200, testing::Page(docs)));
  Start();
  Key("2");
  Key("enter");
  ASSERT_EQ(model_->Mode(), ViewMode::DiscoveryRun);
  const std::string view = Screen();
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string row = cases[i].mark + " v" + std::to_string(i) + " ";
    EXPECT_NE(view.find(row), std::string::npos) << cases[i].lifecycle << " " << cases[i].execution << "\n" << view;
  }
}

// The run views draw texts prepared once per reply, where the load ran: a
// reply reaches its view with its texts cleaned, and no key or redraw there
// cleans a text again (a 20 MB text would take a second each time).
TEST_F(Dashboard, TheRunViewsCleanNoTextOnAKeyOrARedraw) {
  const std::string red = "\x07";  // a bell, which cleaning drops
  fake_.On("GET", kT + "/discovery/runs/run-p1",
           Reply::Json(200, testing::Run("run-p1", "p1", "speed " + red + "up p1")));
  fake_.On(
      "GET", kT + "/discovery/runs/run-p1/experiments",
      Reply::Json(200,
                  testing::Page(json::array(
                      {{{"id", "e1"},
                        {"discoveryRunId", "run-p1"},
                        {"title", "unroll " + red + "the loop"},
                        {"hypothesis", "fewer " + red + "branches"},
                        {"conclusion", "held " + red + "up"},
                        {"confidence", 0.8},
                        {"reviewNotes", json::array({{{"model", "m-a"}, {"confidence", 0.8}, {"critique", "sound"}}})},
                        {"createdBy", "agent"},
                        {"status", "validated"}},
                       {{"id", "e2"},
                        {"discoveryRunId", "run-p1"},
                        {"title", "inline it"},
                        {"hypothesis", "no calls"},
                        {"status", "draft"}}}))));
  fake_.On("GET", kT + "/discovery/runs/run-p1/versions",
           Reply::Json(200, testing::Page(json::array({{{"id", "v1"},
                                                        {"discoveryRunId", "run-p1"},
                                                        {"versionNumber", 1},
                                                        {"lifecycle", "completed"},
                                                        {"executionStatus", "success"},
                                                        {"llmRationale", "because " + red + "so"},
                                                        {"experimentId", "e1"},
                                                        {"metricValues", {{"m1", 0.5}}}}}))));
  const std::string r = "/movrindel-ravelin/api/v1/agents/runs/";
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks",
           Reply::Json(200, testing::Page(json::array({task("t1", "running", false, "r1")}))));
  fake_.On("GET", r + "r1", Reply::Json(200, finishedRun("r1")));
  json events = json::array();
  for (int i = 0; i < 40; ++i) {
    events.push_back({{"eventId", "e" + std::to_string(i)},
                      {"type", i % 2 ? "assistant.delta" : "odd." + red + "kind"},
                      {"agentRunId", "r1"},
                      {"payload", {{"delta", "said " + red + std::to_string(i)}}},
                      {"timestamp", "2025-03-01T09:30:00Z"}});
  }
  fake_.On("GET", r + "r1/messages", Reply::Json(200, {{"docs", events}}));
  Start();
  const struct {
    const char* what;
    std::string panel;
    ViewMode mode;
    std::vector<std::string> keys, want, later;  // later: drawn on the way through the keys
  } views[] = {
      {"the discovery run view",
       "2",
       ViewMode::DiscoveryRun,
       {"j", "k", "j", "tab", "j", "k", "l", "h", "up", "down"},
       {"speed up p1", "unroll the loop", "fewer branches", "held up", "· m-a 80% — sound", "validated · by agent",
        "inline it"},
       {"because so", "  m1: 0.5", "completed · execution success"}},
      {"the agent run view",
       "5",
       ViewMode::AgentRun,
       {"j", "j", "k", "G", "g", "down", "up", "end", "home"},
       {"Agent Run - task t1", "Task: task t1", "[asst.delta] said 1", "[odd.kind  ]"},
       {"[asst.delta] said 39"}},
  };
  for (const auto& v : views) {
    SCOPED_TRACE(v.what);
    Key(v.panel);
    // The view's load runs here, as on its own thread; its reply is then
    // delivered and drawn.
    std::vector<Msg> replies = RunCmd(model_->Update(KeyMsg{"enter"}));
    ASSERT_EQ(model_->Mode(), v.mode);
    ASSERT_FALSE(replies.empty());
    const std::uint64_t loaded = Cleanings();
    for (const auto& m : replies) Drive(*model_, m);
    std::string screen = Screen();
    for (const auto& want : v.want) EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen;
    EXPECT_EQ(screen.find("\x1b"), std::string::npos);
    for (const auto& k : v.keys) {
      Key(k);
      screen += Screen();
    }
    for (const auto& want : v.later) EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen;
    EXPECT_EQ(Cleanings(), loaded) << screen;
    Key("esc");
    ASSERT_EQ(model_->Mode(), ViewMode::Dashboard);
  }
}

// Delivers `first`, then round by round what the previous round's commands
// yield, each round in reverse: every reply late and in the other order
// than it was asked for.
void DriveReversed(Program& p, Msg first) {
  std::vector<Msg> round{std::move(first)};
  for (int i = 0; i < 50 && !round.empty(); ++i) {
    std::vector<Msg> next;
    for (const auto& m : round) {
      if (m.As<QuitMsg>() != nullptr) continue;
      auto more = RunCmd(p.Update(m));
      next.insert(next.end(), more.begin(), more.end());
    }
    std::reverse(next.begin(), next.end());
    round = std::move(next);
  }
}

// The id of the record under the cursor of a list panel.
std::optional<std::string> UnderCursor(const Model& m, Panel p) {
  auto id = [](const auto& r) { return r.ID; };
  switch (p) {
    case Panel::Discovery: return m.DiscoveryList().Selected().transform(id);
    case Panel::Changesets: return m.ChangesetList().Selected().transform(id);
    case Panel::Plans: return m.PlanList().Selected().transform(id);
    case Panel::Tasks: return m.TaskList().Selected().transform(id);
    case Panel::Projects: return m.Projects().SelectedProject().transform(id);
  }
  return std::nullopt;
}

// Several focus keys in one read, their focus changes delivered in reverse:
// the details show the focused panel's record and then follow its cursor.
TEST_F(Dashboard, FocusKeysInOneReadEndOnTheFocusedPanel) {
  ServeEightProjects(fake_);
  Start();
  const struct {
    std::vector<std::string> keys;
    Panel want;
    DetailType type;
  } cases[] = {
      {{"tab", "tab"}, Panel::Changesets, DetailType::Changeset},
      {{"3", "2"}, Panel::Discovery, DetailType::DiscoveryRun},
      {{"5", "shift+tab", "4", "l"}, Panel::Tasks, DetailType::Task},
      {{"2", "tab", "tab", "h"}, Panel::Changesets, DetailType::Changeset},
      {{"4", "right", "left"}, Panel::Plans, DetailType::Plan},
      {{"3", "1"}, Panel::Projects, DetailType::Project},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.keys));
    Key("1");
    std::vector<Msg> changes;
    for (const auto& k : c.keys) {
      auto more = RunCmd(model_->Update(KeyMsg{k}));
      changes.insert(changes.end(), more.begin(), more.end());
    }
    std::reverse(changes.begin(), changes.end());
    for (const auto& m : changes) Drive(*model_, m);
    EXPECT_EQ(model_->Focused(), c.want);
    EXPECT_EQ(model_->Details().Type(), c.type);
    if (c.want == Panel::Projects) continue;
    for (const char* move : {"j", "j", "k"}) {
      Key(move);
      auto under = UnderCursor(*model_, c.want);
      ASSERT_TRUE(under);
      std::string details = Plain(model_->Details().View());
      EXPECT_NE(details.find(*under), std::string::npos) << move << "\n" << details;
    }
  }
}

// After the project changes, its loads replying late and in reverse, the
// details of each panel show the new project's record under the cursor,
// or what the panel shows in its place, never the old project's.
TEST_F(Dashboard, AfterAProjectChangeTheDetailsShowOnlyItsRecords) {
  for (const std::string bare : {"", "p2"}) {
    SCOPED_TRACE("bare " + bare);
    fake_.ClearRoutes();
    ServeEightProjects(fake_, bare);
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
    Start();
    const struct {
      const char* key;
      Panel panel;
      const char* title;
      const char* instead;  // what the bare project's panel shows
    } panels[] = {
        {"2", Panel::Discovery, "Discovery Run", "No discovery runs"},
        {"3", Panel::Changesets, "Changeset Details", "No changesets"},
        {"4", Panel::Plans, "Plan Details", "No plans found"},
        {"5", Panel::Tasks, "Task Details", "Error: "},
    };
    for (const auto& p : panels) {
      SCOPED_TRACE(p.title);
      Key(p.key);
      ASSERT_NE(Plain(model_->Details().View()).find("-p1-"), std::string::npos);
      Key("1");
      DriveReversed(*model_, KeyMsg{"j"});
      ASSERT_EQ(model_->PendingProjectID(), "p2");
      Key(p.key);
      std::string details = Plain(model_->Details().View());
      EXPECT_EQ(details.find("-p1-"), std::string::npos) << details;
      EXPECT_NE(details.find(p.title), std::string::npos) << details;
      auto under = UnderCursor(*model_, p.panel);
      if (bare.empty()) {
        ASSERT_TRUE(under);
        EXPECT_NE(details.find(*under), std::string::npos) << details;
      } else {
        EXPECT_FALSE(under);
        EXPECT_NE(details.find(p.instead), std::string::npos) << details;
        EXPECT_EQ(details.find("enter: open run"), std::string::npos) << details;
      }
      Key("1");
      DriveReversed(*model_, KeyMsg{"k"});
    }
  }
}

// The run view shows what its latest load read: a slow reply of a load
// made before "r", or before the view was closed and opened again on the
// same run, arrives last and is dropped.
TEST_F(Dashboard, TheRunViewShowsItsLatestLoad) {
  auto takes = std::make_shared<std::atomic<int>>(0);
  fake_.On("GET", kT + "/discovery/runs/run-p1/experiments", [takes](const testkit::RecordedRequest&) {
    json e = {{"id", "e1"}, {"discoveryRunId", "run-p1"}, {"hypothesis", "h"}, {"status", "validated"}};
    e["title"] = "take " + std::to_string(++*takes);
    return Reply::Json(200, testing::Page(json::array({e})));
  });
  Start();
  Key("2");
  for (const std::vector<std::string>& between : {std::vector<std::string>{"r"}, {"esc", "enter"}}) {
    SCOPED_TRACE(::testing::PrintToString(between));
    Cmd older = model_->Update(KeyMsg{"enter"});
    ASSERT_EQ(model_->Mode(), ViewMode::DiscoveryRun);
    Cmd newer;
    for (const auto& k : between) {
      if (k == "esc") {
        Key(k);
      } else {
        newer = model_->Update(KeyMsg{k});
      }
    }
    ASSERT_EQ(model_->Mode(), ViewMode::DiscoveryRun);
    auto late = RunCmd(older);
    const std::string stale = "take " + std::to_string(takes->load());
    auto fresh = RunCmd(newer);
    const std::string latest = "take " + std::to_string(takes->load());
    for (const auto& m : fresh) Drive(*model_, m);
    for (const auto& m : late) Drive(*model_, m);
    std::string view = Screen();
    EXPECT_NE(view.find(latest), std::string::npos) << view;
    EXPECT_EQ(view.find(stale), std::string::npos) << view;
    Key("esc");
  }
}

// A refresh's list stays in the cache even when the load it superseded
// replies after it: coming back to the project shows the newer list.
TEST_F(Dashboard, ALateReplyOfASupersededLoadNeverRefillsTheCache) {
  auto calls = std::make_shared<std::atomic<int>>(0);
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  fake_.On("GET", kT + "/projects/p1/changesets", [calls, released](const testkit::RecordedRequest&) {
    int n = ++*calls;
    // The first refresh answers only after the second has.
    if (n == 2) released.wait();
    json cs = changeset("cs-" + std::to_string(n), "p1", n == 2 ? "older list" : "newer list");
    return Reply::Json(200, testing::Page(json::array({cs})));
  });
  Start();
  ASSERT_EQ(calls->load(), 1);
  Cmd first = model_->Update(RefreshMsg{});
  std::vector<Msg> late;
  std::thread slow([&] { late = RunCmd(first); });
  while (calls->load() < 2) std::this_thread::yield();
  for (const auto& m : RunCmd(model_->Update(RefreshMsg{}))) Drive(*model_, m);
  release->set_value();
  slow.join();
  for (const auto& m : late) Drive(*model_, m);
  EXPECT_NE(Screen().find("newer list"), std::string::npos) << Screen();
  Key("j");  // to beta and back: p1 from the cache
  Key("k");
  EXPECT_EQ(calls->load(), 3);
  EXPECT_NE(Screen().find("newer list"), std::string::npos) << Screen();
  EXPECT_EQ(Screen().find("older list"), std::string::npos) << Screen();
}

// While a panel shows an error or a load in place of its rows, its title
// tells no cursor, the details show what the panel shows, and its keys move
// and open nothing; once its rows are back the cursor is on the record it
// was on, wherever the new list has it.
TEST_F(Dashboard, APanelsKeysActOnTheRowsItDraws) {
  auto tasks = [](std::vector<int> order) {
    json docs = json::array();
    for (int i : order) docs.push_back(task("t" + std::to_string(i), "running", false, "r" + std::to_string(i)));
    return Reply::Json(200, testing::Page(docs));
  };
  const std::string path = "/movrindel-mirel-api/v1/tasks";
  enum How { kFailed, kLoading };
  for (How how : {kFailed, kLoading}) {
    SCOPED_TRACE(how == kFailed ? "failed" : "loading");
    fake_.On("GET", path, tasks({1, 2, 3, 4, 5, 6, 7}));
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
    Start();
    Key("5");
    Key("j");
    Key("j");
    ASSERT_NE(Screen().find("Tasks 3/7"), std::string::npos) << Screen();
    std::vector<Msg> loads;
    if (how == kFailed) {
      fake_.On("GET", path, Reply::Json(500, {{"detail", "tasks are down"}}));
      Key("r");
    } else {
      // The reload's requests are made only when the test runs them.
      for (const auto& m : RunCmd(model_->Update(KeyMsg{"r"}))) {
        if (m.As<RefreshMsg>() == nullptr) continue;
        const Msg made = model_->Update(m).run();
        auto* batch = made.As<BatchMsg>();
        ASSERT_NE(batch, nullptr);
        // Kept to be run below, after the keys.
        for (const auto& c : batch->cmds) loads.push_back(BatchMsg{{c}});
      }
    }
    const std::string said = how == kFailed ? "Error: " : "Loading tasks...";
    for (const char* key : {"", "j", "enter"}) {
      SCOPED_TRACE(key);
      if (*key != 0) Key(key);
      std::string screen = Screen();
      EXPECT_NE(screen.find(said), std::string::npos) << screen;
      EXPECT_EQ(screen.find("Tasks 3/7"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("Tasks 4/7"), std::string::npos) << screen;
      EXPECT_EQ(screen.find("Actions:"), std::string::npos) << screen;  // no task's details
      EXPECT_EQ(model_->Mode(), ViewMode::Dashboard);
      EXPECT_FALSE(model_->TaskList().CursorRecord());
    }
    // Back: the list comes again with task 3 sixth.
    fake_.On("GET", path, tasks({7, 6, 5, 1, 2, 3, 4}));
    if (how == kFailed) {
      Key("r");
    } else {
      for (const auto& m : loads) Drive(*model_, m);
    }
    ASSERT_TRUE(model_->TaskList().CursorRecord()) << Screen();
    EXPECT_EQ(model_->TaskList().CursorRecord()->ID, "t3");
    EXPECT_NE(Screen().find("Tasks 6/7"), std::string::npos) << Screen();
    EXPECT_NE(Screen().find("ID:              t3"), std::string::npos) << Screen();
  }
}

// The projects panel alike: its error stands in place of its rows and its
// count, keys move over none of them, and a reload that lists the project
// under the cursor again leaves the cursor on it.
TEST_F(Dashboard, TheProjectsPanelsKeysActOnTheRowsItDraws) {
  Start();
  Key("j");
  ASSERT_EQ(model_->Projects().SelectedProject()->ID, "p2");
  fake_.On("GET", kT + "/projects", Reply::Json(500, {{"detail", "projects are down"}}));
  Key("r");
  Key("k");
  std::string screen = Screen();
  EXPECT_NE(screen.find("Error: "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Projects (2)"), std::string::npos) << screen;
  ServeProjects(json::array({project("p0", "zero"), project("p1", "alpha"), project("p2", "beta")}));
  Key("r");
  ASSERT_TRUE(model_->Projects().SelectedProject());
  EXPECT_EQ(model_->Projects().SelectedProject()->ID, "p2");
  EXPECT_EQ(model_->PendingProjectID(), "p2");
  EXPECT_NE(Screen().find("Projects (3)"), std::string::npos) << Screen();
}

// Moves typed past the last row of a page while the next one loads wait for
// it: a burst of keys ends where the same keys typed slowly end, page by
// page, a move up taking back a move still waiting.
TEST_F(Dashboard, MovesPastAPageBeingLoadedWaitForIt) {
  fake_.On("GET", kT + "/projects", [](const testkit::RecordedRequest& r) {
    const int page = std::stoi(r.Query("page").value_or("1"));
    json docs = json::array();
    for (int i = (page - 1) * 20; i < std::min(page * 20, 50); ++i) {
      docs.push_back(project("p" + std::to_string(i), "project " + std::to_string(i)));
    }
    return Reply::Json(200, testing::Page(docs, page, page < 3, 50));
  });
  struct Case {
    std::vector<std::string> keys;
    std::string want;  // the project under the cursor once every load is in
  } cases[] = {
      {std::vector<std::string>(25, "j"), "p25"},
      {std::vector<std::string>(45, "j"), "p45"},
      {std::vector<std::string>(60, "j"), "p49"},  // no row past the last page
      {[] {
         std::vector<std::string> keys(25, "j");
         keys.insert(keys.end(), {"k", "k"});
         return keys;
       }(),
       "p23"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.size());
    for (bool burst : {false, true}) {
      SCOPED_TRACE(burst ? "burst" : "slowly");
      model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
      Start();
      std::vector<Cmd> later;
      for (const auto& k : c.keys) {
        if (burst) {
          // Nothing loads until every key is in.
          later.push_back(model_->Update(KeyMsg{k}));
        } else {
          Key(k);
        }
      }
      // Run in turn, with what each brings, until nothing is left.
      while (!later.empty()) {
        const Cmd cmd = later.front();
        later.erase(later.begin());
        for (const auto& m : RunCmd(cmd)) later.push_back(model_->Update(m));
      }
      auto selected = model_->Projects().SelectedProject();
      ASSERT_TRUE(selected);
      EXPECT_EQ(selected->ID, c.want);
    }
  }
}

// A list that is the first page of a longer one says of how many; a whole
// list keeps its count alone, also when it comes from the cache.
TEST_F(Dashboard, AFirstPageSaysItIsPartOfTheTotal) {
  json tasks = json::array();
  for (int i = 0; i < 50; ++i) tasks.push_back(task("t" + std::to_string(i), "running", false));
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, testing::Page(tasks, 1, true, 80)));
  json changesets = json::array();
  for (int i = 0; i < 20; ++i) {
    changesets.push_back(changeset("cs" + std::to_string(i), "p1", "c"));
  }
  fake_.On("GET", kT + "/projects/p1/changesets", Reply::Json(200, testing::Page(changesets, 1, true, 35)));
  json experiments = json::array();
  for (int i = 0; i < 200; ++i) {
    experiments.push_back({{"id", "e" + std::to_string(i)},
                           {"discoveryRunId", "run-p1"},
                           {"title", "x"},
                           {"hypothesis", "h"},
                           {"status", "validated"}});
  }
  fake_.On("GET", kT + "/discovery/runs/run-p1/experiments",
           Reply::Json(200, testing::Page(experiments, 1, true, 260)));
  Start();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "loaded" : "from the cache");
    std::string screen = Screen();
    for (const char* want : {"Tasks (50 of 80)", "Changesets (20 of 35)", "Discovery (1)", "Plans "}) {
      EXPECT_NE(screen.find(want), std::string::npos) << want << "\n" << screen;
    }
    Key("5");
    EXPECT_NE(Screen().find("Tasks 1/50 of 80"), std::string::npos) << Screen();
    Key("1");
    Key("j");
    Key("k");
  }
  Key("2");
  Key("enter");
  std::string view = Screen();
  EXPECT_NE(view.find("Experiments (200 of 260)"), std::string::npos) << view;
  EXPECT_NE(view.find("Versions (0)"), std::string::npos) << view;
}

TEST(LayoutTest, SizesFollowTheTerminal) {
  struct Case {
    int w, h;
    int list, tall, details, detailsH;
  } cases[] = {
      {90, 40, 30, 27, 59, 39},
      {200, 40, 48, 27, 151, 39},
      {90, 12, 30, 3, 59, 11},
  };
  for (const auto& c : cases) {
    auto s = LayoutFor(c.w, c.h, Panel::Changesets);
    EXPECT_EQ(s.listWidth, c.list);
    EXPECT_EQ(s.listHeights[2], c.tall);
    EXPECT_EQ(s.listHeights[0], 3);
    EXPECT_EQ(s.detailsWidth, c.details);
    EXPECT_EQ(s.detailsHeight, c.detailsH);
  }
}

TEST_F(Dashboard, SmallTerminalsGetAMessageAndWideOnesTheCap) {
  Start(200, 40);
  auto lines = SplitLines(Screen());
  EXPECT_EQ(Width(lines[0]), 200);
  EXPECT_EQ(lines[0].find("╭─ Project Details"), std::string(lines[0]).find("╭", 10)) << lines[0];
  const struct {
    int w, h;
    const char* want;
  } cases[] = {
      {90, 12, "Terminal too small: 90x12, need 40x16"},
      {39, 30, "Terminal too small: 39x30, need 40x16"},
      {30, 10, "Too small: 30x10, need 40x16"},
      {21, 10, "Too small, need 40x16"},
      {12, 10, "need 40x16"},
      {6, 3, "need\n40x16"},
  };
  for (const auto& c : cases) {
    Drive(*model_, WindowSizeMsg{c.w, c.h});
    EXPECT_EQ(Screen(), c.want) << c.w << "x" << c.h;
  }
}

TEST_F(Dashboard, KeysDoNothingWhileTheDashboardIsHidden) {
  Start();
  Drive(*model_, WindowSizeMsg{30, 10});
  for (const char* k : {"3", "tab", "?", "enter", "r", "j"}) {
    EXPECT_TRUE(Key(k).size() == 1u) << k;  // the key itself, nothing it caused
  }
  EXPECT_EQ(model_->Focused(), Panel::Projects);
  EXPECT_FALSE(model_->HelpShown());
  EXPECT_EQ(model_->Mode(), ViewMode::Dashboard);
  EXPECT_EQ(CountOf<QuitMsg>(Key("q")), 1);
  // Back at a usable size, keys work again on the state left as it was.
  Drive(*model_, WindowSizeMsg{90, 40});
  Key("3");
  EXPECT_EQ(model_->Focused(), Panel::Changesets);
}

// Keys that arrive in one read are each handled before the messages the
// keys before them sent: Enter after a move between projects opens nothing
// of the project left, and once the new project's lists are in, its own.
TEST_F(Dashboard, KeysOfOneReadActOnTheStateTheKeysBeforeThemMade) {
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", [](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    return Reply::Json(200, testing::Page(json::array({testkit::TaskRecord("task-" + p, p)})));
  });
  fake_.On("GET", kT + "/discovery/runs/run-p2", Reply::Json(200, testing::Run("run-p2", "p2", "speed up p2")));
  fake_.OnRegex("GET", kT + "/discovery/runs/run-p2/(experiments|versions)",
                Reply::Json(200, testing::Page(json::array())));
  const struct {
    std::vector<std::string> keys;
    ViewMode opens;
  } cases[] = {
      {{"j", "2", "enter"}, ViewMode::DiscoveryRun},
      {{"j", "5", "enter"}, ViewMode::AgentRun},
      {{"j", "shift+tab", "enter"}, ViewMode::AgentRun},
      {{"j", "right", "enter"}, ViewMode::DiscoveryRun},
  };
  // The project of what the screen shows, "" on the dashboard.
  auto opened = [&]() -> std::string {
    if (model_->Mode() == ViewMode::Dashboard) return "";
    std::string screen = Screen();
    if (screen.find("p1") != std::string::npos) return "p1";
    return screen.find("p2") != std::string::npos ? "p2" : "?";
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys[1]);
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
    Start();
    // As the terminal loop does with keys read together: every key first,
    // then the messages their commands yield.
    std::vector<Msg> later;
    for (const auto& k : c.keys) {
      auto out = RunCmd(model_->Update(KeyMsg{k}));
      later.insert(later.end(), out.begin(), out.end());
    }
    EXPECT_EQ(opened(), "") << Screen();
    for (const auto& m : later) Drive(*model_, m);
    if (model_->Mode() == ViewMode::Dashboard) Key("enter");
    EXPECT_EQ(model_->Mode(), c.opens);
    EXPECT_EQ(opened(), "p2") << Screen();
  }
}

// A further page of projects, arriving while the user works in another
// panel, leaves the selected project and every panel's cursor where they were.
TEST_F(Dashboard, ALatePageOfProjectsMovesNoCursor) {
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", [](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    json docs = json::array();
    for (const char* id : {"t1", "t2", "t3"}) docs.push_back(testkit::TaskRecord(id, p));
    return Reply::Json(200, testing::Page(docs));
  });
  Start();
  Key("5");
  Key("j");
  Key("j");
  ASSERT_NE(Screen().find("Tasks 3/3"), std::string::npos) << Screen();
  const size_t requests = fake_.Requests().size();
  corvane::Project gamma;
  gamma.ID = "p3";
  gamma.Name = "gamma";
  auto seen = Drive(*model_, ProjectsLoadedMsg{{gamma}, 2, 2, 3, false, true, 0});
  EXPECT_EQ(CountOf<ProjectSelectedMsg>(seen), 0);
  std::string screen = Screen();
  EXPECT_NE(screen.find("Projects (3)"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Tasks 3/3"), std::string::npos) << screen;
  EXPECT_NE(screen.find("ID:              t3"), std::string::npos) << screen;
  EXPECT_EQ(model_->PendingProjectID(), "p1");
  EXPECT_EQ(fake_.Requests().size(), requests) << testing::Describe(fake_);
  Key("1");
  ASSERT_TRUE(model_->Projects().SelectedProject());
  EXPECT_EQ(model_->Projects().SelectedProject()->ID, "p1");
}

// The status bar's error stands while its cause does: until the load it
// came from succeeds again, or its project is left.
TEST_F(Dashboard, AnErrorGoesWhenItsCauseDoes) {
  const std::string m = "/movrindel-mirel-api/v1";
  json none = {{"docs", json::array()}, {"page", 1},           {"totalPages", 1}, {"totalDocs", 0},
               {"hasNextPage", false},  {"hasPrevPage", false}};
  const Reply down = Reply::Json(500, {{"detail", "down"}});
  const struct {
    const char* what;
    std::vector<std::string> failing;  // paths that fail at first
    std::vector<std::string> mended;   // of those, the ones that then answer
    std::string key;
    bool stands;
  } cases[] = {
      {"a refresh that succeeds", {m + "/tasks"}, {m + "/tasks"}, "r", false},
      {"a refresh of which one load still fails", {m + "/tasks", m + "/mirels"}, {m + "/tasks"}, "r", true},
      {"a refresh that fails again", {m + "/tasks"}, {}, "r", true},
      {"a move to a project that loads", {m + "/tasks"}, {}, "j", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake_.On("GET", m + "/mirels", Reply::Json(200, none));
    fake_.On("GET", m + "/tasks", Reply::Json(200, none));
    for (const auto& path : c.failing) {
      fake_.On("GET", path, [down](const testkit::RecordedRequest& r) {
        // Project p2 loads; p1 fails until mended.
        return r.Query("projectId") == "p2" ? Reply::Json(200, testing::Page(json::array())) : down;
      });
    }
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
    Start();
    ASSERT_TRUE(model_->Err());
    ASSERT_NE(Screen().find("Error: 500"), std::string::npos) << Screen();
    for (const auto& path : c.mended) fake_.On("GET", path, Reply::Json(200, none));
    Key(c.key);
    EXPECT_EQ(model_->Err().has_value(), c.stands);
    EXPECT_EQ(Screen().find("Error: 500") != std::string::npos, c.stands) << Screen();
  }
}

// The status bar says why a request failed within its width: the cause
// first, the request's address after it.
TEST_F(Dashboard, TheStatusBarShowsTheCauseOfAFailedRequest) {
  auto cfg = std::make_shared<config::Config>();
  config::SetServiceURLs(*cfg, fake_.BaseURL());
  cfg->APIKey = "test-key-123456";
  cfg->Timeout = std::chrono::milliseconds(300);
  services_ = corvane::NewServices(cfg);
  Reply slow = Reply::Json(200, testing::Page(json::array()));
  slow.delay = std::chrono::seconds(2);
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", slow);
  model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
  Start(100, 30);
  ASSERT_TRUE(model_->Err());
  ASSERT_NE(model_->Err()->Text().find("\"http://"), std::string::npos) << model_->Err()->Text();
  auto lines = SplitLines(Screen());
  EXPECT_NE(lines.back().find("Error: request timed out after 300ms"), std::string::npos) << lines.back();
}

// A failed load says why as the command line does, wherever it is shown:
// the service's reason after the status, a rejected key with the way to log
// in again, the lists named when several failed. The status bar and a
// panel's one line cut it, marked; the details panel shows it whole.
TEST_F(Dashboard, AFailedLoadSaysWhyAndTheDetailsShowItWhole) {
  const std::string m = "/movrindel-mirel-api/v1";
  const Reply fire = Reply::Json(500, {{"detail", "db on fire shard 7"}});
  const Reply rejected = Reply::Json(401, {{"detail", "Invalid API key"}});
  const std::string reason = "500 Internal Server Error: db on fire shard 7";
  const std::string login = "API key rejected - run 'corvane login' to log in again";
  const struct {
    const char* what;
    std::vector<std::string> failing;
    Reply reply;
    std::string panelKey;  // the failed panel to focus
    std::string said;      // in the details, whole
    std::string bar;       // how the status bar begins
  } cases[] = {
      {"one list", {m + "/tasks"}, fire, "5", "Error: " + reason, "Error: " + reason},
      {"two lists", {m + "/tasks", m + "/mirels"}, fire, "4", "Error: " + reason, "Error loading "},
      {"a rejected key", {m + "/tasks"}, rejected, "5", "Error: " + login, "Error: API key rejected"},
      {"the projects", {kT + "/projects"}, rejected, "1", "Error: " + login, "Error: API key rejected"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& path : c.failing) fake_.On("GET", path, c.reply);
    model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
    Start(120, 40);
    Key(c.panelKey);
    std::string screen = Screen();
    auto lines = SplitLines(screen);
    // The status bar has room for half its width of it.
    EXPECT_TRUE(lines.back().starts_with(" " + c.bar)) << lines.back();
    // The details' lines joined again where the panel wrapped them.
    std::string joined;
    for (const auto& l : SplitLines(Plain(model_->Details().View()))) {
      std::string inner = l.substr(std::string("│ ").size());
      while (!inner.empty() && (inner.back() == ' ' || inner.ends_with("│"))) {
        inner.erase(inner.ends_with("│") ? inner.size() - std::string("│").size() : inner.size() - 1);
      }
      if (!joined.empty() && !inner.empty()) joined += ' ';
      joined += inner;
    }
    EXPECT_NE(joined.find(c.said), std::string::npos) << screen;
    if (c.said.find(login) != std::string::npos) {
      EXPECT_NE(joined.find("401 Unauthorized: Invalid API key"), std::string::npos) << screen;
    }
    for (const auto& path : c.failing) fake_.On("GET", path, Reply::Json(200, testing::Page(json::array())));
  }
  ServeProjects(json::array({project("p1", "alpha"), project("p2", "beta")}));
  // The lists named, the latest failure's first.
  fake_.On("GET", m + "/tasks", fire);
  fake_.On("GET", kT + "/projects/p1/changesets", rejected);
  model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
  Start(200, 40);
  auto bar = SplitLines(Screen()).back();
  EXPECT_NE(bar.find("Error loading "), std::string::npos) << bar;
  EXPECT_NE(bar.find("changesets"), std::string::npos) << bar;
  EXPECT_NE(bar.find("tasks"), std::string::npos) << bar;
}

// A connection refused at 80 by 24: the panel's line and the status bar cut
// the error and say so; the details panel shows it whole, its port too.
TEST_F(Dashboard, ARefusedConnectionIsReadWholeInTheDetails) {
  auto cfg = std::make_shared<config::Config>();
  const std::string url = testkit::UnusedLoopbackURL();
  config::SetServiceURLs(*cfg, url);
  cfg->APIKey = "test-key-123456";
  cfg->Timeout = std::chrono::seconds(5);
  services_ = corvane::NewServices(cfg);
  model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
  Start(80, 24);
  ASSERT_TRUE(model_->Err());
  const std::string port = url.substr(url.rfind(':') + 1);
  auto lines = SplitLines(Screen());
  // The projects panel's one line, cut by its frame.
  EXPECT_NE(lines[1].find("Error: Failed to conn… │"), std::string::npos) << lines[1];
  EXPECT_NE(lines.back().find("… • "), std::string::npos) << lines.back();
  std::string details;
  for (const auto& l : SplitLines(Plain(model_->Details().View()))) details += l;
  EXPECT_NE(details.find("port"), std::string::npos) << details;
  EXPECT_NE(details.find(port), std::string::npos) << details;
  EXPECT_NE(details.find("connect to server"), std::string::npos) << details;
}

// A field value the frame cuts ends in "…"; one that fits does not.
TEST_F(Dashboard, AValueCutByTheFrameIsMarked) {
  json p = project("p1", "alpha");
  p["gitUrl"] = "https://git.example/organisation/a-repository-of-a-rather-long-name.git";
  json q = project("p2", "beta");
  q["gitUrl"] = "https://git.example/b.git";
  ServeProjects(json::array({p, q}));
  model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
  Start(80, 24);
  std::string screen = Screen();
  EXPECT_NE(screen.find("Git URL:         https://git.example/organisatio… │"), std::string::npos) << screen;
  Key("j");
  screen = Screen();
  EXPECT_NE(screen.find("Git URL:         https://git.example/b.git "), std::string::npos) << screen;
  EXPECT_EQ(screen.find("b.git…"), std::string::npos) << screen;
}

// Every list panel, collapsed to its three rows or tall at whatever height
// the terminal leaves it, shows the row under its cursor: the record the
// other panels and the details describe.
TEST_F(Dashboard, EveryPanelShowsTheRowUnderItsCursorAtEveryHeight) {
  json projects = json::array(), tasks = json::array();
  auto name = [](const char* prefix, int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s%04d", prefix, i);
    return std::string(buf);
  };
  for (int i = 0; i < 20; ++i) {
    projects.push_back(project("p" + std::to_string(i), name("proj-", i)));
    tasks.push_back(task(name("t", i), "running", false));
  }
  ServeProjects(projects);
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, testing::Page(tasks)));
  for (int height : {16, 17, 18, 20, 24, 30, 40}) {
    for (int row : {0, 5, 17}) {
      SCOPED_TRACE("height " + std::to_string(height) + ", row " + std::to_string(row));
      model_ = NewDashboard(std::make_shared<Cache>(kCacheTTL, [] { return Clock::time_point{} + 1h; }));
      Start(90, height);
      for (int i = 0; i < row; ++i) Key("j");
      const std::string proj = name("proj-", row), tsk = "task " + name("t", row);
      EXPECT_NE(Plain(model_->Projects().View()).find(proj), std::string::npos) << Screen();
      Key("5");
      for (int i = 0; i < row; ++i) Key("j");
      EXPECT_NE(Plain(model_->Projects().View()).find(proj), std::string::npos) << Screen();
      EXPECT_NE(Plain(model_->TaskList().View()).find(tsk), std::string::npos) << Screen();
      EXPECT_NE(Screen().find("ID:              " + name("t", row)), std::string::npos) << Screen();
      Key("1");
      EXPECT_NE(Plain(model_->TaskList().View()).find(tsk), std::string::npos) << Screen();
      EXPECT_NE(Screen().find("Name:            " + proj), std::string::npos) << Screen();
    }
  }
}

// The colours xterm draws with, the same on its light (black on white) and
// dark (white on black) defaults; how a cell's colours come out there.
struct XtermColours {
  static int RGB(int index) {
    static const char* kSixteen[] = {"000000", "cd0000", "00cd00", "cdcd00", "0000ee", "cd00cd", "00cdcd", "e5e5e5",
                                     "7f7f7f", "ff0000", "00ff00", "ffff00", "5c5cff", "ff00ff", "00ffff", "ffffff"};
    if (index < 16) return std::stoi(kSixteen[index], nullptr, 16);
    if (index >= 232) return 0x010101 * (8 + 10 * (index - 232));
    auto level = [](int v) { return v == 0 ? 0 : 55 + 40 * v; };
    int i = index - 16;
    return level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
  }
  static double Luminance(int rgb) {
    auto lin = [](int v) {
      double c = v / 255.0;
      return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(rgb >> 16 & 0xff) + 0.7152 * lin(rgb >> 8 & 0xff) + 0.0722 * lin(rgb & 0xff);
  }
  // The contrast of a cell drawn as `l` on a terminal of `colours` whose
  // own colours are `ownFg` on `ownBg`.
  static double Contrast(const CellLook& l, int colours, int ownFg, int ownBg) {
    const bool direct = colours > 256;
    auto rgb = [&](int c, int own) {
      if (c < 0) return own;
      return direct && c >= 8 ? c : RGB(c);
    };
    // xterm draws bold text of the eight basic colours in their bright form.
    int fg = rgb(l.fg >= 0 && l.fg < 8 && l.bold ? l.fg + 8 : l.fg, ownFg);
    int bg = rgb(l.bg, ownBg);
    if (l.reverse) std::swap(fg, bg);
    if (l.dim) {
      // Faint text: half way to the background.
      int mixed = 0;
      for (int shift : {16, 8, 0}) mixed |= (((fg >> shift & 0xff) + (bg >> shift & 0xff)) / 2) << shift;
      fg = mixed;
    }
    double a = Luminance(fg), b = Luminance(bg);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
  }
};

// Every character the dashboard draws, in every panel, view, bar and
// overlay, on every colour depth, stands out from its background by at
// least 3:1 on xterm's default light and dark palettes.
TEST_F(Dashboard, EveryDrawnCharacterReadsOnLightAndDarkTerminals) {
  json tasks = json::array();
  for (const char* st : {"pending", "running", "ready_for_review", "completed", "failed", "stopped"}) {
    tasks.push_back(task(std::string("t-") + st, st, true));
  }
  tasks[4]["errorMessage"] = "the last failing test was parser_test";
  tasks[1]["description"] = "make it fast";
  fake_.On("GET", "/movrindel-mirel-api/v1/tasks", Reply::Json(200, testing::Page(tasks)));
  json plans = json::array();
  for (const char* st : {"created", "in_progress", "completed", "failed", "odd"}) {
    plans.push_back({{"id", std::string("pl-") + st},
                     {"name", std::string("plan ") + st},
                     {"status", st},
                     {"projectId", "p1"},
                     {"planningPrompt", "plan the work"},
                     {"createdAt", "2025-03-01T09:30:00Z"},
                     {"updatedAt", "2025-03-01T09:30:00Z"}});
  }
  fake_.On("GET", "/movrindel-mirel-api/v1/mirels", Reply::Json(200, testing::Page(plans)));
  json changesets = json::array();
  for (auto [st, pr] : std::vector<std::pair<std::string, std::string>>{{"published", ""},
                                                                        {"unpublished", ""},
                                                                        {"pull_request", "draft"},
                                                                        {"pull_request", "closed"},
                                                                        {"pull_request", "merged"},
                                                                        {"pull_request", "open"},
                                                                        {"published_with_conflicts", ""},
                                                                        {"pull_request_with_conflicts", ""},
                                                                        {"odd", ""}}) {
    json c = changeset("cs-" + st + pr, "p1", "change " + st + " " + pr);
    c["status"] = st;
    c["prStatus"] = pr;
    changesets.push_back(c);
  }
  fake_.On("GET", kT + "/projects/p1/changesets", Reply::Json(200, testing::Page(changesets)));
  fake_.On("GET", kT + "/discovery/runs", [](const testkit::RecordedRequest& r) {
    std::string p = r.Query("projectId").value_or("");
    json runs = json::array();
    for (const char* st : {"running", "completed", "failed", "draft", "paused"}) {
      json run = testing::Run("run-" + p, p, std::string("speed up ") + st);
      run["status"] = st;
      run["runningContext"] = "notes";
      runs.push_back(run);
    }
    return Reply::Json(200, testing::Page(runs));
  });
  fake_.On("GET", kT + "/projects/p2/changesets", Reply::Json(500, {{"detail", "down"}}));
  Start(120, 50);
  std::vector<std::pair<std::string, std::string>> screens;
  auto shot = [&](const std::string& what) { screens.emplace_back(what, model_->View()); };
  for (const char* k : {"2", "3", "4", "5"}) {
    Key(k);
    shot(std::string("panel ") + k);
  }
  Key("k");
  shot("a task with an error");
  Key("?");
  shot("help");
  Key("?");
  Key("1");
  shot("projects");
  Key("2");
  Key("enter");
  shot("discovery run view");
  Key("esc");
  Key("5");
  Key("enter");
  shot("agent run view");
  Key("esc");
  Key("1");
  Key("j");
  shot("a failed load in the status bar");
  ASSERT_NE(Plain(screens.back().second).find("Error: "), std::string::npos) << Plain(screens.back().second);

  constexpr int kDepths[] = {8, 16, 256, 1 << 24};
  const struct {
    const char* name;
    int fg, bg;
  } palettes[] = {{"light", 0x000000, 0xffffff}, {"dark", 0xffffff, 0x000000}};
  std::set<std::string> faults;
  for (const auto& [what, view] : screens) {
    for (const auto& line : SplitLines(view)) {
      SgrState sgr;
      std::string_view rest = line;
      while (!rest.empty()) {
        if (rest.starts_with("\x1b[")) {
          size_t m = rest.find('m');
          sgr.Apply(rest.substr(2, m - 2));
          rest.remove_prefix(m + 1);
          continue;
        }
        const char c = rest.front();
        rest.remove_prefix(1);
        if (c == ' ' || (static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
        for (int colours : kDepths) {
          const CellLook look = LookOf(sgr, colours);
          for (const auto& p : palettes) {
            double ratio = XtermColours::Contrast(look, colours, p.fg, p.bg);
            if (ratio < 3.0) {
              faults.insert(what + ", " + std::to_string(colours) + " colours, " + p.name + ": fg " +
                            std::to_string(sgr.fg) + (sgr.bold ? " bold" : "") + " bg " + std::to_string(sgr.bg) +
                            " at " + std::to_string(ratio) + ":1");
            }
          }
        }
      }
    }
  }
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

}  // namespace
}  // namespace tui
