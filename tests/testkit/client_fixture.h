// A generated client of any service pointed at the loopback deployment the
// test program shares: the fixture of the client operation tests.
// Header-only; for client tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clients/runtime/call.h"
#include "clients/runtime/config.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/client_wire.h"
#include "tests/testkit/fake_deployment.h"
#include "tests/testkit/shared_fake.h"

namespace testkit {

// The operation error of a failed call, or nullptr.
inline const clients::runtime::GenericOpenAPIError* APIError(const core::Status& st) {
  return st ? nullptr : st.error().As<clients::runtime::GenericOpenAPIError>();
}

using ConfigMaker = std::shared_ptr<clients::runtime::Configuration> (*)();

// A client of type `Client`, made by `make` over `config()` pointed at the
// shared deployment under `root`; every reply is an empty JSON 200 unless a
// test answers otherwise.
template <class Client, ConfigMaker config, auto make>
class ClientTest : public SharedFakeTest {
 public:
  explicit ClientTest(std::string root) : SharedFakeTest(std::move(root)) {}

  void SetUp() override {
    SharedFakeTest::SetUp();
    if (HasFatalFailure()) return;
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

  std::shared_ptr<clients::runtime::Configuration> cfg_;
  std::shared_ptr<Client> client_;

 protected:
  // What the client sends over; a test may keep what went out.
  virtual std::shared_ptr<httpx::Transport> Wire() { return httpx::DefaultTransport(); }
};

// A ClientTest that also keeps every request as the client handed it to the
// network (multipart bodies and repeated header names included).
template <class Client, ConfigMaker config, auto make>
class WireClientTest : public ClientTest<Client, config, make> {
 public:
  using ClientTest<Client, config, make>::ClientTest;

  std::shared_ptr<WireLog> wire_;

 protected:
  std::shared_ptr<httpx::Transport> Wire() override {
    wire_ = std::make_shared<WireLog>();
    return wire_;
  }
};

// Runs each case on `t` and checks the one request it left on the deployment.
template <class Fixture>
void ExpectShapesOn(Fixture& t, const std::vector<ShapeCaseOf<Fixture>>& cases) {
  ExpectShapes<Fixture>(t, t.fake_, t.root(), cases);
}

}  // namespace testkit
