// Process status and log group reads of the Tamsel facade, against a
// loopback server.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "internal/corvane/errors.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace tamsel_processes_test {

using namespace std::chrono_literals;

// Runs ProcessService against a local HTTP server, so that requests, decoding and conversion are
// exercised together. The fixture keeps a map from request path to status and body; a path that
// isn't in the map gets a JSON 404, which the tests use to stand for a missing run or process.
// SetUp installs the handler, starts the server, and then builds the service on a connection
// configured with the server's URL. Each test registers its replies with Serve before it calls the
// service.
class ProcessReads : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler looks in replies_ when a request arrives, so replies added after SetUp are
    // found. The map has no lock: call Serve only while no request is running.
    srv_.server.Get(R"(/tamsel/(.*))", [this](const httplib::Request& q, httplib::Response& s) {
      auto it = replies_.find(q.path);
      if (it == replies_.end()) {
        s.status = 404;
        s.set_content(R"({"detail":"Not Found"})", "application/json");
        return;
      }
      s.status = it->second.first;
      s.set_content(it->second.second, "application/json");
    });
    srv_.Start();
    auto cfg = std::make_shared<config::Config>();
    cfg->TamselURL = srv_.URL("/tamsel");
    cfg->Timeout = 5s;
    auto conn = NewClientFactory(cfg).TamselConnection();
    processes_.emplace(conn);
  }

  // The path is the full one, with the /tamsel prefix. A second call for the same path replaces
  // the first reply, which the fallback test relies on.
  void Serve(const std::string& path, int status, std::string body) { replies_[path] = {status, std::move(body)}; }

  httpx::testing::LoopbackServer srv_;
  std::map<std::string, std::pair<int, std::string>> replies_;
  // Optional because the service needs a connection, which exists only once SetUp has run.
  std::optional<ProcessService> processes_;
  core::Context ctx_ = core::Context::Background();
};

// The %s stands without quotes so that a test can insert null as well as a quoted string. The id
// "run-1" differs from the requested "r1", which shows where a result's ID came from.
constexpr const char* kRun = R"({"id":"run-1","method":"agent","promptId":"p","projectId":"pr","chatId":null,
  "processId":%s,"status":"running","createdAt":"2025-01-02T03:04:05.6","updatedAt":"2025-01-02T04:05:06+01:00"})";

std::string run(const std::string& processID) {
  std::string s = kRun;
  return s.replace(s.find("%s"), 2, processID);
}

TEST_F(ProcessReads, RunStatusComesFromItsProcess) {
  Serve("/tamsel/api/code/ai-applications/r1", 200, run(R"("proc-9")"));
  Serve("/tamsel/api/utils/process/proc-9", 200, R"({"id":"proc-9","type":"generation","status":"success"})");
  auto st = processes_->GetProcessStatus(ctx_, "r1");
  ASSERT_TRUE(st) << st.error().Text();
  // The id is the one asked for, the times are the run's.
  EXPECT_EQ(ToJSON(*st).dump(), R"({"id":"r1","status":"success","taskType":"generation",)"
                                R"("createdAt":"2025-01-02T03:04:05Z","updatedAt":"2025-01-02T04:05:06+01:00"})");
}

TEST_F(ProcessReads, RunStatusFallsBackToTheRun) {
  // The first two values name no process to read. "gone" does, but no reply is registered for it,
  // so that read ends in a 404 and the run's own state is used.
  for (const char* pid : {"null", R"("")", R"("gone")"}) {
    Serve("/tamsel/api/code/ai-applications/r1", 200, run(pid));
    auto st = processes_->GetProcessStatus(ctx_, "r1");
    ASSERT_TRUE(st) << pid << ": " << st.error().Text();
    EXPECT_EQ(st->ID, "run-1") << pid;
    EXPECT_EQ(st->Status, "running");
    EXPECT_EQ(st->TaskType, "agent");
  }
  // Here the run itself is missing, and no fallback covers that. The wrapped error still yields
  // the 404 code.
  auto missing = processes_->GetProcessStatus(ctx_, "nope");
  ASSERT_FALSE(missing);
  EXPECT_EQ(APIStatusCode(missing.error()), 404);
  EXPECT_EQ(missing.error().Text().rfind("failed to fetch run info: ", 0), 0u) << missing.error().Text();
}

TEST_F(ProcessReads, DirectProcessStatus) {
  Serve("/tamsel/api/utils/process/p1", 200, R"({"id":"p1","type":"validation","status":"failed","logId":"l"})");
  auto st = processes_->GetDirectProcessStatus(ctx_, "p1");
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ToJSON(*st).dump(), R"({"id":"p1","status":"failed","taskType":"validation"})");

  // A 200 with an empty body succeeds as a call but has no data, and ErrEmptyReply stays
  // recognisable through the added prefix.
  Serve("/tamsel/api/utils/process/p2", 200, "");
  st = processes_->GetDirectProcessStatus(ctx_, "p2");
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrEmptyReply()));
}

TEST_F(ProcessReads, LogGroups) {
  Serve("/tamsel/api/utils/logs/g1", 200, R"({"logs":[]})");
  auto lines = processes_->GetLogGroup(ctx_, "g1");
  ASSERT_TRUE(lines) << lines.error().Text();
  EXPECT_TRUE(lines->empty());

  Serve("/tamsel/api/utils/logs/g2", 200,
        R"({"logs":[{"message":"built","level":"info","timestamp":"2025-05-05T05:05:05.5","logGroupId":"g2"}]})");
  lines = processes_->GetLogGroup(ctx_, "g2");
  ASSERT_TRUE(lines) << lines.error().Text();
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(ToJSON((*lines)[0]).dump(), R"({"timestamp":"2025-05-05T05:05:05Z","level":"info","message":"built"})");

  // The id check refuses "..", and the expected text tells that refusal apart from the fixture's
  // 404.
  auto bad = processes_->GetLogGroup(ctx_, "..");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().Text().find("invalid log group id"), std::string::npos);
}

}  // namespace tamsel_processes_test
}  // namespace corvane
