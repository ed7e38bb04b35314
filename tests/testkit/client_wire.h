// What a generated client put on the wire, checked from the client's side:
// a transport that keeps every request as handed to the network (multipart
// bodies and repeated header names included) and a table-driven check of
// the one request an operation sent. Header-only; for client tests.
#pragma once

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "internal/core/error.h"
#include "internal/httpx/httpx.h"

namespace testkit {

// Passes requests on to `base` and keeps a copy of each.
class WireLog final : public httpx::Transport {
 public:
  explicit WireLog(std::shared_ptr<httpx::Transport> base = httpx::DefaultTransport()) : base_(std::move(base)) {}
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      sent_.push_back(req);
    }
    return base_->RoundTrip(ctx, req);
  }
  std::vector<httpx::Request> Sent() const {
    std::lock_guard<std::mutex> l(mu_);
    return sent_;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    sent_.clear();
  }

 private:
  std::shared_ptr<httpx::Transport> base_;
  mutable std::mutex mu_;
  std::vector<httpx::Request> sent_;
};

template <class R>
core::Status StatusOf(const core::Result<R>& r) {
  return r ? core::Ok() : core::Fail(r.error());
}
inline std::string TextOf(const core::Status& s) { return s ? std::string("<success>") : s.error().Text(); }

// Every value of header `name` (compared without case), in the order sent.
inline std::vector<std::string> HeaderValues(const httpx::Request& r, std::string_view name) {
  std::vector<std::string> out;
  for (const auto& [k, v] : r.headers.entries())
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        }))
      out.push_back(v);
  return out;
}

// One operation and the request it must send. `target` is the path below
// the service root with the raw query ("/v1/x?a=1"); `body` is the JSON text
// without its closing newline (none: no body and no Content-Type); `accept`
// lists every Accept value in order.
struct WireCase {
  const char* name;
  std::function<core::Status()> call;
  const char* method;
  std::string target;
  std::optional<std::string> body;
  std::vector<std::string> accept = {"application/json"};
  std::vector<std::pair<std::string, std::string>> headers = {};  // further headers that must be present
};

inline void ExpectWire(WireLog& wire, const std::string& root, const std::vector<WireCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    wire.Clear();
    auto st = c.call();
    ASSERT_TRUE(st) << TextOf(st);
    auto sent = wire.Sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto& r = sent[0];
    EXPECT_EQ(r.method, c.method);
    auto at = r.url.find(root);
    ASSERT_NE(at, std::string::npos) << r.url;
    EXPECT_EQ(r.url.substr(at + root.size()), c.target);
    EXPECT_EQ(HeaderValues(r, "Accept"), c.accept);
    if (c.body) {
      EXPECT_EQ(r.body.value_or("<none>"), *c.body + "\n");
      EXPECT_EQ(r.headers.Get("Content-Type"), "application/json");
    } else {
      EXPECT_FALSE(r.body.has_value() && !r.body->empty()) << *r.body;
      EXPECT_FALSE(r.headers.Has("Content-Type"));
    }
    for (const auto& [k, v] : c.headers) EXPECT_EQ(r.headers.Get(k), v) << k;
  }
}

}  // namespace testkit
