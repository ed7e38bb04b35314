// Helpers the tamsel client tests share: the generated-client checks and the
// client fixture of the test kit, pointed at the tamsel service.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "clients/tamsel/client_fwd.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/client_fixture.h"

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

// A fresh client per test over the deployment the test program shares, which
// answers every request 200 with an empty JSON body unless the test says
// otherwise.
class TamselTest : public testkit::ClientTest<clients::tamsel::APIClient, &clients::tamsel::NewConfiguration,
                                              &clients::tamsel::NewAPIClient> {
 public:
  TamselTest() : ClientTest(kBase) {}
};

}  // namespace tamsel_test
