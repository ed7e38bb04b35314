// For the dashboard's tests: a fake deployment with services over it, and a
// driver that runs commands at once (timers without their wait) and feeds
// their messages back, as the terminal loop would.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/config/config.h"
#include "internal/corvane/services.h"
#include "internal/tui/model.h"
#include "tests/testkit/fake_deployment.h"
#include "tests/testkit/pty_session.h"

namespace tui::testing {

inline const std::string kT = "/movrindel-tamsel/api/code";

inline nlohmann::json Page(nlohmann::json docs, int page = 1, bool next = false, int total = -1) {
  return {{"docs", docs},
          {"totalDocs", total >= 0 ? total : static_cast<int>(docs.size())},
          {"limit", 20},
          {"totalPages", next ? page + 1 : page},
          {"hasPrevPage", page > 1},
          {"hasNextPage", next},
          {"page", page},
          {"pagingCounter", 1}};
}

inline nlohmann::json Run(const std::string& id, const std::string& project, const std::string& desc) {
  return {
      {"id", id},         {"projectId", project}, {"userId", "u1"}, {"status", "running"}, {"taskDescription", desc},
      {"numVersions", 5}, {"versionCount", 3}};
}

// The commands a command yields, batches flattened, each run at once.
inline std::vector<Msg> RunCmd(const Cmd& c) {
  std::vector<Msg> out;
  if (!c) return out;
  Msg m = c.run();
  if (auto* b = m.As<BatchMsg>()) {
    for (const auto& sub : b->cmds) {
      auto more = RunCmd(sub);
      out.insert(out.end(), more.begin(), more.end());
    }
  } else if (!m.Empty()) {
    out.push_back(std::move(m));
  }
  return out;
}

// Delivers `m` and, depth-first, every message its commands produce; gives
// all messages seen. A quit is recorded, not delivered.
inline std::vector<Msg> Drive(Program& p, Msg m) {
  std::vector<Msg> seen;
  std::vector<Msg> todo{std::move(m)};
  while (!todo.empty() && seen.size() < 500) {
    Msg next = todo.front();
    todo.erase(todo.begin());
    seen.push_back(next);
    if (next.As<QuitMsg>() != nullptr) continue;
    auto produced = RunCmd(p.Update(next));
    todo.insert(todo.begin(), produced.begin(), produced.end());
  }
  return seen;
}

template <class T>
int CountOf(const std::vector<Msg>& msgs) {
  int n = 0;
  for (const auto& m : msgs) n += m.As<T>() != nullptr;
  return n;
}

class DashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fake_.Start());
    auto cfg = std::make_shared<config::Config>();
    config::SetServiceURLs(*cfg, fake_.BaseURL());
    cfg->APIKey = "test-key-123456";
    cfg->Timeout = std::chrono::seconds(10);
    services_ = corvane::NewServices(cfg);
  }

  std::unique_ptr<Model> NewDashboard(std::shared_ptr<Cache> cache = nullptr) {
    return std::make_unique<Model>(*services_, "", std::move(cache));
  }

  void ServeProjects(nlohmann::json docs) {
    fake_.On("GET", kT + "/projects", testkit::Reply::Json(200, Page(std::move(docs))));
  }

  testkit::FakeDeployment fake_;
  std::shared_ptr<corvane::Services> services_;
};

// The requests the fake saw, one a line, for failure messages.
inline std::string Describe(const testkit::FakeDeployment& fake) {
  std::string out = "\nrequests:\n";
  for (const auto& r : fake.Requests()) out += "  " + r.method + " " + r.path + "?" + r.raw_query + "\n";
  return out;
}

inline std::string Plain(std::string_view s) { return testkit::StripAnsi(s); }

}  // namespace tui::testing
