// The monitoring operations of the nimbrel client, checked as every client's are.
#include <gtest/gtest.h>

#include "clients/nimbrel/api_default_api.h"
#include "clients/nimbrel/api_pyctuator_api.h"
#include "clients/nimbrel/client_fwd.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/monitoring_checks.h"

namespace monitoring_test {

namespace api = clients::nimbrel;

class NimbrelMonitoring : public testkit::ClientTest<api::APIClient, &api::NewConfiguration, &api::NewAPIClient> {
 public:
  NimbrelMonitoring() : ClientTest("/nimbrel") {}
};

TEST_F(NimbrelMonitoring, ProbesAndReads) {
  testkit::ExpectMonitoring(fake_, root_, testkit::MonitoringCalls(api(), ctx()));
}

}  // namespace monitoring_test
