// Helpers the tamsel client tests share: decoding and encoding records with
// the failure shown, error texts, and a client configuration for a loopback
// deployment.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "clients/tamsel/client.h"
#include "internal/core/error.h"
#include "internal/httpx/httpx.h"

namespace tamsel_test {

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

// A configuration whose one server is `url`, sending over `wire` with every
// request bounded in time.
inline std::shared_ptr<clients::tamsel::Configuration> LoopbackConfig(
    const std::string& url, std::shared_ptr<httpx::Transport> wire = httpx::DefaultTransport()) {
  auto cfg = clients::tamsel::NewConfiguration();
  cfg->Servers =
      clients::tamsel::ServerConfigurations{clients::tamsel::ServerConfiguration{url, "", {}}};
  cfg->HTTPClient = std::make_shared<httpx::Client>(std::move(wire), std::chrono::seconds(10));
  return cfg;
}

}  // namespace tamsel_test
