// The monitoring operations of the nimbrel client, checked as every client's are.
#include <gtest/gtest.h>

#include "clients/nimbrel/client.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/monitoring_checks.h"

namespace {

namespace api = clients::nimbrel;

class NimbrelMonitoring : public testkit::ClientTest<api::APIClient, &api::NewConfiguration, &api::NewAPIClient> {
 public:
  NimbrelMonitoring() : ClientTest("/nimbrel") {}
};

TEST_F(NimbrelMonitoring, ProbesAndReads) {
  testkit::ExpectMonitoring(fake_, root_, testkit::MonitoringCalls(api(), ctx()));
}

}  // namespace
