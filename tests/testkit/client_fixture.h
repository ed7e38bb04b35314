// A loopback deployment shared by a whole test program and a generated client
// of any service pointed at it: the fixture of the client operation tests.
// Header-only; for client tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clients/runtime/call.h"
#include "clients/runtime/config.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/fake_deployment.h"

namespace testkit {

// One server for a whole test program: starting one per test costs a second
// each on connection shutdown.
inline FakeDeployment& SharedClientFake() {
  static FakeDeployment* fake = [] {
    auto* f = new FakeDeployment();
    auto st = f->Start();
    EXPECT_TRUE(st) << ErrText(st);
    return f;
  }();
  return *fake;
}

// The operation error of a failed call, or nullptr.
inline const clients::runtime::GenericOpenAPIError* APIError(const core::Status& st) {
  return st ? nullptr : st.error().As<clients::runtime::GenericOpenAPIError>();
}

using ConfigMaker = std::shared_ptr<clients::runtime::Configuration> (*)();

// A client of type `Client`, made by `make` over `config()` pointed at the
// shared deployment under `root`; every reply is an empty JSON 200 unless a
// test answers otherwise.
template <class Client, ConfigMaker config, auto make>
class ClientTest : public ::testing::Test {
 public:
  explicit ClientTest(std::string root) : fake_(SharedClientFake()), root_(std::move(root)) {}

  void SetUp() override {
    ASSERT_GT(fake_.port(), 0);
    fake_.ClearRoutes();
    fake_.ClearRequests();
    fake_.SetDefault(Reply::Text(200, "", "application/json"));
    cfg_ = LoopbackConfig(config(), fake_.URL(root_), Wire());
    client_ = make(cfg_);
  }

  Client& api() { return *client_; }
  core::Context ctx() { return core::Context::Background(); }
  void Answer(Reply reply) { fake_.SetDefault(std::move(reply)); }
  void Answer(int status, const std::string& body, const std::string& type = "application/json") {
    Answer(Reply::Text(status, body, type));
  }
  void AnswerJson(const std::string& body) { Answer(200, body); }
  const std::string& root() const { return root_; }

  FakeDeployment& fake_;
  std::string root_;
  std::shared_ptr<clients::runtime::Configuration> cfg_;
  std::shared_ptr<Client> client_;

 protected:
  // What the client sends over; a test may keep what went out.
  virtual std::shared_ptr<httpx::Transport> Wire() { return httpx::DefaultTransport(); }
};

// Runs each case on `t` and checks the one request it left on the deployment.
template <class Fixture>
void ExpectShapesOn(Fixture& t, const std::vector<ShapeCaseOf<Fixture>>& cases) {
  ExpectShapes<Fixture>(t, t.fake_, t.root(), cases);
}

}  // namespace testkit
