/*
 * Checks that configuration values reach the clients, and that areas share one connection within a
 * Services object but not across two. Both tests start from SampleConfig and compare pointers and
 * fields, not replies from a service.
 */
#include "internal/corvane/services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/corvane/changesets.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/models.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/versions.h"

namespace corvane {
namespace services_test {

using namespace std::chrono_literals;

// Each setting that For copies gets a value unlike its ClientConfig default, so one left out would
// fail a check. The time-out and the retry delay differ (7s and 10s), as do the two URLs, so a
// swap would show as well.
std::shared_ptr<const config::Config> SampleConfig() {
  auto c = std::make_shared<config::Config>();
  c->TamselURL = "http://127.0.0.1:1/movrindel-tamsel";
  c->PindarURL = "http://127.0.0.1:1/movrindel-pindar";
  c->APIKey = "k";
  c->Timeout = 7s;
  c->RetryAttempts = 5;
  c->RetryDelay = 10s;
  c->Debug = true;
  return c;
}

TEST(ServicesTest, NewServicesWiresConfiguration) {
  auto cfg = SampleConfig();
  auto s = NewServices(cfg);
  EXPECT_EQ(s->ConfigPtr().get(), cfg.get());
  // Copies the shared pointer, since Connection() returns a reference into an area that is gone
  // after this statement.
  auto t = s->Projects().Connection();
  ASSERT_TRUE(t);
  ASSERT_TRUE(s->LLMPtr());
  // Built once, on first use, and shared by every area.
  for (const auto& area : {s->Projects().Connection(), s->Keys().Connection(), s->Processes().Connection(),
                           s->Constructs().Connection(), s->Versions().Connection(), s->Changesets().Connection(),
                           s->Optimisations().Connection(), s->Discovery().Connection(), s->Contexts().Connection(),
                           s->PlatformLogs().Connection(), s->Models().Connection()}) {
    // The braced list holds copies of the pointers, so they outlast their temporary areas; equal
    // addresses show that the slot was filled once.
    EXPECT_EQ(area.get(), t.get());
  }
  EXPECT_EQ(t->baseURL, cfg->TamselURL);
  // Only the factory sets this field, so the check covers its step after NewTamselConnection.
  EXPECT_EQ(t->pindarURL, cfg->PindarURL);
  ASSERT_TRUE(t->http);
  EXPECT_EQ(t->http->timeout(), 7s);
  EXPECT_NE(dynamic_cast<httpx::BearerTransport*>(t->http->transport().get()), nullptr);

  // Two runs share nothing but the configuration record.
  auto s2 = NewServices(cfg);
  // The first connection is still held by t, so its address cannot have been reused for the
  // second.
  EXPECT_NE(s2->Projects().Connection().get(), t.get());
  EXPECT_EQ(s2->ConfigPtr().get(), s->ConfigPtr().get());
}

TEST(ServicesTest, FactoryCarriesSettings) {
  ClientConfig c = NewClientFactory(SampleConfig()).For("http://x");
  // The address comes from the argument, not from the configuration's TamselURL.
  EXPECT_EQ(c.BaseURL, "http://x");
  EXPECT_EQ(c.Timeout, 7s);
  EXPECT_EQ(c.RetryAttempts, 5);
  EXPECT_EQ(c.RetryDelay, 10s);
  EXPECT_TRUE(c.Debug);
  EXPECT_EQ(c.APIKey, "k");

  ClientConfig none;
  EXPECT_EQ(newHTTPClient(none)->timeout(), 0s);  // zero leaves the client without a time-out
}

}  // namespace services_test
}  // namespace corvane
