// Helpers the tamsel client tests share: the generated-client checks of the
// test kit, and a tamsel configuration for a loopback deployment.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "clients/tamsel/client_fwd.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel_test {

using testkit::ErrText;
using testkit::ExpectOneJsonRequest;
using testkit::ExpectShapes;
using testkit::MustDecode;
using testkit::MustEncode;
using testkit::St;
template <class Fixture>
using ShapeCaseOf = testkit::ShapeCaseOf<Fixture>;

// A tamsel configuration whose one server is `url`, sending over `wire`.
inline std::shared_ptr<clients::tamsel::Configuration> LoopbackConfig(
    const std::string& url, std::shared_ptr<httpx::Transport> wire = httpx::DefaultTransport()) {
  return testkit::LoopbackConfig(clients::tamsel::NewConfiguration(), url, std::move(wire));
}

// Where the tamsel service sits under the deployment.
inline constexpr const char* kBase = "/movrindel-tamsel";

// One loopback deployment for the whole test program: starting and stopping a
// server per test costs a second each on connection shutdown.
inline testkit::FakeDeployment& SharedFake() {
  static testkit::FakeDeployment* fake = [] {
    auto* f = new testkit::FakeDeployment();
    auto st = f->Start();
    EXPECT_TRUE(st) << ErrText(st);
    return f;
  }();
  return *fake;
}

// A fresh client per test over the shared deployment, which answers every
// request 200 with an empty JSON body unless the test says otherwise.
class ClientTest : public ::testing::Test {
 public:
  ClientTest() : fake_(SharedFake()) {}

  void SetUp() override {
    ASSERT_GT(fake_.port(), 0);
    fake_.ClearRoutes();
    fake_.ClearRequests();
    fake_.SetDefault(testkit::Reply::Text(200, "", "application/json"));
    cfg_ = LoopbackConfig(fake_.URL(kBase), Wire());
    client_ = clients::tamsel::NewAPIClient(cfg_);
  }

  core::Context ctx() { return core::Context::Background(); }
  void Answer(testkit::Reply reply) { fake_.SetDefault(std::move(reply)); }
  void Answer(int status, const std::string& body, const std::string& type = "application/json") {
    Answer(testkit::Reply::Text(status, body, type));
  }
  void AnswerJson(const std::string& body) { Answer(200, body); }

  testkit::FakeDeployment& fake_;
  std::shared_ptr<clients::tamsel::Configuration> cfg_;
  std::shared_ptr<clients::tamsel::APIClient> client_;

 protected:
  // What the client sends over; a test may keep what went out.
  virtual std::shared_ptr<httpx::Transport> Wire() { return httpx::DefaultTransport(); }
};

}  // namespace tamsel_test
