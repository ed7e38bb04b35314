// The monitoring operations of the sorbel client, checked as every client's are.
#include <gtest/gtest.h>

#include "clients/sorbel/api_default_api.h"
#include "clients/sorbel/api_pyctuator_api.h"
#include "clients/sorbel/client_fwd.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/monitoring_checks.h"

namespace monitoring_test {

namespace api = clients::sorbel;

class SorbelMonitoring : public testkit::ClientTest<api::APIClient, &api::NewConfiguration, &api::NewAPIClient> {
 public:
  SorbelMonitoring() : ClientTest("/sorbel") {}
};

TEST_F(SorbelMonitoring, ProbesAndReads) {
  testkit::ExpectMonitoring(fake_, root_, testkit::MonitoringCalls(api(), ctx()));
}

}  // namespace monitoring_test
