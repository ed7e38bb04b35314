// Platform-wide prompts of the main service, against a loopback server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/corvane/errors.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/versions.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace tamsel_prompts_test {

using namespace std::chrono_literals;

// One server plays both parts of the test. The handler holds `status` and `queries` by reference,
// so changing `status` further down turns the following reply into a refusal, and each query
// received can be compared at the end.
TEST(GlobalPrompts, QueryAndRecords) {
  httpx::testing::LoopbackServer srv;
  std::vector<std::string> queries;
  int status = 200;
  srv.server.Get("/tamsel/api/code/ai/globalprompts", [&](const httplib::Request& q, httplib::Response& s) {
    std::string query;
    // httplib keeps the parameters in a multimap, so the recorded text is in key order: page,
    // perPage, task_type, whatever order they were sent in.
    for (const auto& [k, v] : q.params) query += (query.empty() ? "" : "&") + k + "=" + v;
    queries.push_back(query);
    s.status = status;
    // The two records differ in their nulls: p1 has no sub-task and p2 has no name.
    s.set_content(status != 200 ? R"({"detail":"nope"})" : R"({"docs":[
        {"id":"p1","name":"Quality","body":"Rate it","task":"scoring","subtask":null,"model":"m",
         "createdAt":"2026-01-01T00:00:00Z"},
        {"id":"p2","name":null,"body":"Compare","task":"scoring","subtask":"comparison",
         "createdAt":"2026-01-01T00:00:00Z"}],
      "totalDocs":2,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})",
                  "application/json");
  });
  srv.Start();
  auto cfg = std::make_shared<config::Config>();
  cfg->TamselURL = srv.URL("/tamsel");
  cfg->Timeout = 5s;
  VersionService versions(NewClientFactory(cfg).TamselConnection());
  const auto ctx = core::Context::Background();

  auto got = versions.ListGlobalPrompts(ctx, "scoring");
  ASSERT_TRUE(got) << got.error().Text();
  ASSERT_EQ(got->size(), 2u);
  // A null sub-task leaves no key; no prompt ever has a description.
  EXPECT_EQ(ToJSON((*got)[0]).dump(), R"({"id":"p1","name":"Quality","prompt":"Rate it","taskType":"scoring"})");
  // A null name, unlike a null sub-task, keeps its key and becomes empty text.
  EXPECT_EQ(ToJSON((*got)[1]).dump(),
            R"({"id":"p2","name":"","prompt":"Compare","taskType":"scoring","subTask":"comparison"})");
  // An empty task type drops the task_type parameter instead of sending it without a value.
  ASSERT_TRUE(versions.ListGlobalPrompts(ctx, ""));
  EXPECT_EQ(queries, (std::vector<std::string>{"page=1&perPage=-1&task_type=scoring", "page=1&perPage=-1"}));

  status = 422;
  auto failed = versions.ListGlobalPrompts(ctx, "code-generation");
  ASSERT_FALSE(failed);
  EXPECT_EQ(APIStatusCode(failed.error()), 422);
  // rfind from position 0 can match only at the start, which makes this a prefix check.
  EXPECT_EQ(failed.error().Text().rfind("failed to fetch global prompts: ", 0), 0u) << failed.error().Text();
}

}  // namespace tamsel_prompts_test
}  // namespace corvane
