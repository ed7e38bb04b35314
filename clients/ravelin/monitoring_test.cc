// The monitoring operations of the agent service and its version read.
#include <gtest/gtest.h>

#include "clients/ravelin/api_default_api.h"
#include "clients/ravelin/api_pyctuator_api.h"
#include "clients/ravelin/api_root_api.h"
#include "clients/ravelin/client_fwd.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/monitoring_checks.h"

namespace rv = clients::ravelin;

namespace monitoring_test {

// Runs the shared monitoring checks against the client and adds the version read to the same
// table, so it is checked by the same rules.
class RavelinMonitoring : public testkit::ClientTest<rv::APIClient, &rv::NewConfiguration, &rv::NewAPIClient> {
 public:
  RavelinMonitoring() : ClientTest("/ravelin") {}
};

TEST_F(RavelinMonitoring, ProbesReadsAndVersion) {
  auto calls = testkit::MonitoringCalls(api(), ctx());
  auto root = api().RootAPI;
  auto c = ctx();
  // The lambda captures the service handle and the context by value, so the stored call does not
  // depend on these locals.
  calls.push_back({"version", "GET", "/api/v1/version",
                   [root, c] { return testkit::monitoring_detail::Outcome(root->GetVersion(c).Execute()); }});
  testkit::ExpectMonitoring(fake_, root_, calls);
}

}  // namespace monitoring_test
