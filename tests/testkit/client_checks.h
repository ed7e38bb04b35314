// Checks the generated-client tests share: decoding and encoding records with
// the failure shown, error texts, a client configuration for a loopback
// deployment and the check of what one operation sent.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "clients/runtime/config.h"
#include "internal/core/error.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/fake_deployment.h"

namespace testkit {

// The status of `r`, its value dropped.
template <class R>
core::Status St(const core::Result<R>& r) {
  if (!r) return core::Fail(r.error());
  return core::Ok();
}

// The error text of a failure, or a marker when there was none.
template <class R>
std::string ErrText(const core::Result<R>& r) {
  return r ? std::string("<no error>") : r.error().Text();
}
inline std::string ErrText(const core::Status& s) { return s ? std::string("<no error>") : s.error().Text(); }

// `json` decoded as a T; a failure fails the test.
template <class T>
T MustDecode(std::string_view json) {
  T v{};
  auto st = v.UnmarshalJSON(json);
  EXPECT_TRUE(st) << ErrText(st) << " for " << json;
  return v;
}

// `v` encoded; a failure fails the test and gives "".
template <class T>
std::string MustEncode(const T& v) {
  auto out = v.MarshalJSON();
  EXPECT_TRUE(out) << ErrText(out);
  return out ? *out : "";
}

// `cfg` (a client's fresh configuration) with `url` as its one server,
// sending over `wire` with every request bounded in time.
inline std::shared_ptr<clients::runtime::Configuration> LoopbackConfig(
    std::shared_ptr<clients::runtime::Configuration> cfg, const std::string& url,
    std::shared_ptr<httpx::Transport> wire = httpx::DefaultTransport()) {
  cfg->Servers = clients::runtime::ServerConfigurations{clients::runtime::ServerConfiguration{url, "", {}}};
  cfg->HTTPClient = std::make_shared<httpx::Client>(std::move(wire), std::chrono::seconds(10));
  return cfg;
}

// `fake` holds exactly one request: `method` on `root` + `path` with the raw
// query `query`, accepting JSON, without a user override, carrying the JSON
// `body` (none: no body and no Content-Type).
inline void ExpectOneJsonRequest(const FakeDeployment& fake, const std::string& root, const std::string& method,
                                 const std::string& path, const std::string& query,
                                 const std::optional<std::string>& body) {
  auto reqs = fake.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.method, method);
  EXPECT_EQ(r.path, root + path);
  EXPECT_EQ(r.raw_query, query);
  EXPECT_EQ(r.Header("Accept"), "application/json");
  EXPECT_FALSE(r.Header("x-user-override").has_value());
  if (body) {
    EXPECT_EQ(r.body, *body + "\n");
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
  } else {
    EXPECT_EQ(r.body, "");
    EXPECT_FALSE(r.Header("Content-Type").has_value());
  }
}

// One operation, called on a fixture of type `Fixture`, and what it sends.
template <class Fixture>
struct ShapeCaseOf {
  const char* name;
  std::function<core::Status(Fixture&)> call;
  const char* method;
  std::string path;                 // below the service root, escapes as sent
  std::string query;                // raw query as sent
  std::optional<std::string> body;  // JSON without the trailing newline; none: no body, no Content-Type
};

// Runs each case on `t` and checks the one request it left on `fake`.
template <class Fixture>
void ExpectShapes(std::type_identity_t<Fixture>& t, FakeDeployment& fake, const std::string& root,
                  const std::vector<ShapeCaseOf<Fixture>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.ClearRequests();
    auto st = c.call(t);
    ASSERT_TRUE(st) << ErrText(st);
    ExpectOneJsonRequest(fake, root, c.method, c.path, c.query, c.body);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace testkit
