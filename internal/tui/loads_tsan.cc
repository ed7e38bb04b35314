// Under the thread sanitizer: the dashboard's loads share one services
// object and one cache from many threads at once, as the terminal loop runs
// them. Any data race in the facade, the generated clients, the HTTP layer
// or the cache fails the run.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/config/config.h"
#include "internal/corvane/services.h"
#include "internal/tui/discovery_view.h"
#include "internal/tui/lists.h"
#include "internal/tui/projects.h"
#include "tests/testkit/fake_deployment.h"

namespace tui {
namespace {

using nlohmann::json;
using testkit::Reply;

json page(json docs) {
  return {{"docs", docs},         {"totalDocs", docs.size()}, {"limit", 20}, {"totalPages", 1},
          {"hasPrevPage", false}, {"hasNextPage", false},     {"page", 1},   {"pagingCounter", 1}};
}

TEST(ConcurrentLoads, ShareServicesAndCacheWithoutRaces) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  const std::string t = "/movrindel-tamsel/api/code";
  json run = {{"id", "r1"},          {"projectId", "p1"},      {"userId", "u1"},
              {"status", "running"}, {"taskDescription", "d"}, {"numVersions", 3}};
  fake.On("GET", t + "/projects",
          Reply::Json(200, page(json::array({{{"id", "p1"}, {"name", "a"}, {"userId", "u1"}}}))));
  fake.OnRegex("GET", t + "/projects/p[0-9]/changesets", Reply::Json(200, page(json::array())));
  fake.On("GET", t + "/discovery/runs", Reply::Json(200, page(json::array({run}))));
  fake.On("GET", t + "/discovery/runs/r1", Reply::Json(200, run));
  fake.OnRegex("GET", t + "/discovery/runs/r1/(experiments|versions)", Reply::Json(200, page(json::array())));

  auto cfg = std::make_shared<config::Config>();
  config::SetServiceURLs(*cfg, fake.BaseURL());
  cfg->APIKey = "test-key-123456";
  cfg->Timeout = std::chrono::seconds(20);
  // Every exchange dumped, into the log the dashboard keeps while it runs.
  cfg->Debug = true;
  corvane::KeptDebugLog kept;
  std::shared_ptr<const corvane::Services> svc = corvane::NewServices(cfg);
  auto cache = std::make_shared<Cache>(std::chrono::minutes(10));
  auto styles = DefaultStyles();

  ProjectListModel projects(svc->Projects(), "", styles);
  DiscoveryListModel discovery(svc->Discovery(), cache, styles);
  ChangesetListModel changesets(svc->Changesets(), cache, styles);
  DiscoveryRunModel view(svc->Discovery(), styles);
  corvane::DiscoveryRun r;
  r.ID = "r1";
  // Forced and cached loads of two projects, pages and a run view, all at once.
  std::vector<Cmd> cmds{projects.LoadProjects(1, false), discovery.Load("p1", true),  discovery.Load("p1", false),
                        changesets.Load("p1", false),    changesets.Load("p2", true), view.Load(r)};

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 12; ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 4; ++round) {
        Cmd c = cmds[static_cast<size_t>(i + round) % cmds.size()];
        Msg m = c.run();
        if (m.As<ProjectsErrorMsg>() || m.As<DiscoveryRunsErrorMsg>() || m.As<ChangesetsErrorMsg>()) ++failures;
        if (auto* d = m.As<DiscoveryRunLoadedMsg>(); d && d->err) ++failures;
        cache->Get(ChangesetsKey("p1"));
        if (round == 2) cache->Invalidate(DiscoveryRunsKey("p1"));
        // Loads are made while others run, each taking its number in the cache.
        if (round == 1) discovery.Load("p1", true);
      }
    });
  }
  // What the loads dump is taken while they still run.
  size_t dumps = kept.Take().size();
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GT(dumps + kept.Take().size(), 0u);
}

// A page long enough to be checked in parts at once and built and converted
// a batch ahead of its walk, on threads of their own.
TEST(ConcurrentLoads, ALongPageIsCheckedAndBuiltBesideItsWalk) {
  testkit::FakeDeployment fake;
  ASSERT_TRUE(fake.Start());
  json docs = json::array();
  const std::string pad(400, 'p');
  for (int i = 0; i < 3000; ++i)
    docs.push_back(
        {{"id", "id-" + std::to_string(i)}, {"name", "n" + std::to_string(i)}, {"userId", "u1"}, {"description", pad}});
  fake.On("GET", "/movrindel-tamsel/api/code/projects", Reply::Json(200, page(docs)));
  auto cfg = std::make_shared<config::Config>();
  config::SetServiceURLs(*cfg, fake.BaseURL());
  cfg->APIKey = "test-key-123456";
  std::shared_ptr<const corvane::Services> svc = corvane::NewServices(cfg);
  auto ctx = core::Context::Background();
  auto got = svc->Projects().StreamProjects(ctx, {});
  ASSERT_TRUE(got) << got.error().Text();
  int seen = 0;
  auto st = got->Docs.Each([&](const corvane::Project& p) {
    EXPECT_EQ(p.ID, "id-" + std::to_string(seen++));
    return seen == 2500 ? core::Fail("enough") : core::Ok();
  });
  ASSERT_FALSE(st);
  EXPECT_EQ(seen, 2500);
}

}  // namespace
}  // namespace tui
