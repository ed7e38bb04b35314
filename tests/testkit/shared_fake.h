// The loopback deployment one test program shares, and the fixture of tests
// that answer one service root on it and look at what reached it.
// Header-only.
#pragma once

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/httpx/httpx.h"
#include "tests/testkit/fake_deployment.h"

namespace testkit {

inline FakeDeployment& SharedClientFake();

// The client's kept connections go first: a server thread waits on an idle
// one for its whole keep-alive time, where a closed one lets it end at once.
inline void StopSharedClientFake() {
  httpx::CloseIdleConnections();
  SharedClientFake().Stop();
}

// One server for a whole test program: starting one per test costs a second
// each on connection shutdown. Never destroyed, but stopped as the program
// exits, before the process ends: Wine, ending a process while one of its
// threads is inside a socket call, can end that thread holding a lock of
// Wine's own, and the exit then waits on it for ever.
inline FakeDeployment& SharedClientFake() {
  static FakeDeployment* fake = [] {
    auto* f = new FakeDeployment();
    auto st = f->Start();
    EXPECT_TRUE(st) << (st ? std::string() : st.error().Text());
    std::atexit(StopSharedClientFake);
    return f;
  }();
  return *fake;
}

// A request as the service saw it: `target` is the path below the root with
// the raw query ("/v1/x?a=1").
struct Sent {
  std::string method, target, body;
};

// Each test starts with no routes, no requests and the deployment's own 404.
class SharedFakeTest : public ::testing::Test {
 public:
  explicit SharedFakeTest(std::string root) : fake_(SharedClientFake()), root_(std::move(root)) {}

  void SetUp() override {
    ASSERT_GT(fake_.port(), 0);
    fake_.ClearRoutes();
    fake_.ClearRequests();
    fake_.SetDefault(Reply::Json(404, {{"detail", "Not Found"}}));
  }

  const std::string& root() const { return root_; }

  // Answers `method` ("*": any) on `path` below the root with a JSON reply;
  // a path with a query answers that exact target only.
  void Serve(std::string method, const std::string& path, int status, std::string body) {
    fake_.On(std::move(method), root_ + path, Reply::Text(status, std::move(body), "application/json"));
  }
  void Serve(const std::string& path, int status, std::string body) { Serve("*", path, status, std::move(body)); }

  // What reached the root since the last call.
  std::vector<Sent> TakeSent() {
    std::vector<Sent> out;
    for (auto& r : fake_.Requests()) {
      if (!r.path.starts_with(root_)) continue;
      std::string target = r.path.substr(root_.size());
      if (!r.raw_query.empty()) target += "?" + r.raw_query;
      out.push_back({std::move(r.method), std::move(target), std::move(r.body)});
    }
    fake_.ClearRequests();
    return out;
  }

  FakeDeployment& fake_;
  std::string root_;
};

}  // namespace testkit
