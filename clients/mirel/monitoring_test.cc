// The monitoring operations of the mirel client, checked as every client's are.
#include <gtest/gtest.h>

#include "clients/mirel/api_default_api.h"
#include "clients/mirel/api_pyctuator_api.h"
#include "clients/mirel/client_fwd.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/monitoring_checks.h"

namespace monitoring_test {

namespace api = clients::mirel;

class MirelMonitoring : public testkit::ClientTest<api::APIClient, &api::NewConfiguration, &api::NewAPIClient> {
 public:
  MirelMonitoring() : ClientTest("/mirel") {}
};

TEST_F(MirelMonitoring, ProbesAndReads) {
  testkit::ExpectMonitoring(fake_, root_, testkit::MonitoringCalls(api(), ctx()));
}

}  // namespace monitoring_test
