#include "internal/corvane/services.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "internal/corvane/tamsel.h"

namespace corvane {
namespace services_test {

using namespace std::chrono_literals;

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

TEST(ServicesTest, ServicesFromContext) {
  auto missing = ServicesFrom(core::Context::Background());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "not logged in - run 'corvane login' to connect to a Corvane deployment");
  EXPECT_TRUE(missing.error().Is(ErrNotLoggedIn()));

  auto null = ServicesFrom(WithServices(core::Context::Background(), nullptr));
  ASSERT_FALSE(null);
  EXPECT_TRUE(null.error().Is(ErrNotLoggedIn()));

  std::shared_ptr<const Services> s = NewServices(SampleConfig());
  auto got = ServicesFrom(WithServices(core::Context::Background(), s));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->get(), s.get());

  // The key is private: a value under any other key is not taken for it.
  static const int otherKey = 0;
  auto other = core::Context::Background().WithValue(&otherKey, s);
  EXPECT_FALSE(ServicesFrom(other));
}

TEST(ServicesTest, NewServicesWiresConfiguration) {
  auto cfg = SampleConfig();
  auto s = NewServices(cfg);
  EXPECT_EQ(s->Config.get(), cfg.get());
  ASSERT_TRUE(s->Tamsel);
  ASSERT_TRUE(s->LLM);
  auto* t = dynamic_cast<TamselClient*>(s->Tamsel.get());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->baseURL, cfg->TamselURL);
  EXPECT_EQ(t->pindarURL, cfg->PindarURL);
  ASSERT_TRUE(t->http);
  EXPECT_EQ(t->http->timeout(), 7s);
  EXPECT_NE(dynamic_cast<httpx::BearerTransport*>(t->http->transport().get()), nullptr);

  // Two runs share nothing but the configuration record.
  auto s2 = NewServices(cfg);
  EXPECT_NE(s2->Tamsel.get(), s->Tamsel.get());
  EXPECT_EQ(s2->Config.get(), s->Config.get());
}

TEST(ServicesTest, FactoryCarriesSettings) {
  ClientConfig c = NewClientFactory(SampleConfig()).For("http://x");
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
