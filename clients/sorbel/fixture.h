// The loopback deployment and client the sorbel client tests share.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clients/runtime/call.h"
#include "clients/sorbel/client_fwd.h"
#include "tests/testkit/client_checks.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/fake_deployment.h"

namespace sorbel_test {

using testkit::ErrText;
using testkit::MustDecode;
using testkit::MustEncode;
using testkit::St;

namespace sorbel = clients::sorbel;
namespace rt = clients::runtime;

constexpr const char* kRoot = "/sorbel";

class SorbelTest : public testkit::ClientTest<sorbel::APIClient, &sorbel::NewConfiguration, &sorbel::NewAPIClient> {
 public:
  SorbelTest() : ClientTest(kRoot) {}

  void TearDown() override { rt::SetLogSink(nullptr); }

  // Turns on debug dumps and keeps every entry.
  std::shared_ptr<std::vector<std::string>> CatchDumps() {
    cfg_->Debug = true;
    auto out = std::make_shared<std::vector<std::string>>();
    rt::SetLogSink([out](const std::string& e) { out->push_back(e); });
    return out;
  }
};

using ShapeCase = testkit::ShapeCaseOf<SorbelTest>;
using Call = std::function<core::Status(SorbelTest&)>;

inline void ExpectShapes(SorbelTest& t, const std::vector<ShapeCase>& cases) {
  testkit::ExpectShapes(t, t.fake_, kRoot, cases);
}

// The operation error of a failed call, or nullptr.
inline const rt::GenericOpenAPIError* APIError(const core::Status& st) {
  return st ? nullptr : st.error().As<rt::GenericOpenAPIError>();
}

// A decoder of T as a table entry.
template <class T>
std::function<core::Status(std::string_view)> Dec() {
  return [](std::string_view in) {
    T v{};
    return v.UnmarshalJSON(in);
  };
}

// `in` decoded as T and written again.
template <class T>
std::string RoundTrip(std::string_view in) {
  return MustEncode(MustDecode<T>(in));
}

}  // namespace sorbel_test
