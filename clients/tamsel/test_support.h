// Helpers the tamsel client tests share: the generated-client checks of the
// test kit, and a tamsel configuration for a loopback deployment.
#pragma once

#include <memory>
#include <string>

#include "clients/tamsel/client_fwd.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/client_checks.h"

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

}  // namespace tamsel_test
