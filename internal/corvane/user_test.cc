/*
 * Runs the current-user lookup against a loopback HTTP server and checks the id or the error that
 * comes back. The fixture's handler answers from status_ and body_, so a test sets those before
 * calling, and it records what arrived in hits_ and auth_. The last test needs no server: it
 * changes the address in one connection to fail at successive steps of the lookup.
 */
#include "internal/corvane/user.h"

#include <gtest/gtest.h>

#include <atomic>

#include "internal/corvane/errors.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/loopback_server_test.h"

namespace corvane {
namespace user_test {

using namespace std::chrono_literals;

class CurrentUserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    srv_.server.Get("/pindar/api/users/me", [this](const httplib::Request& q, httplib::Response& s) {
      ++hits_;
      auth_ = q.get_header_value("Authorization");
      s.status = status_;
      s.set_content(body_, "application/json");
    });
    srv_.Start();
  }

  // With five retry attempts configured, a lookup that honoured them would show up as extra hits
  // in Replies.
  ProjectService Client(std::string pindar, std::string key = "key-1") {
    auto cfg = std::make_shared<config::Config>();
    cfg->PindarURL = std::move(pindar);
    cfg->APIKey = std::move(key);
    cfg->Timeout = 5s;
    cfg->RetryAttempts = 5;
    cfg->RetryDelay = 10s;
    return ProjectService(NewClientFactory(cfg).TamselConnection());
  }

  httpx::testing::LoopbackServer srv_;
  // Atomic because httplib runs the handler on a server thread while the test body resets and
  // reads the count.
  std::atomic<int> hits_{0};
  int status_ = 200;
  std::string body_;
  std::string auth_;
};

TEST_F(CurrentUserTest, Replies) {
  struct Case {
    int status;
    std::string body;
    std::string id;    // expected id, or
    std::string text;  // the expected error text
  };
  // An empty text marks a case that must succeed. An empty _id, a missing one and a null body all
  // decode to an empty id and share one message, while an empty body fails earlier, in decoding.
  for (const Case& c : {
           Case{200, R"({"_id":"u-42","name":"x"})", "u-42", ""},
           Case{200, R"({"_id":"u-7"} trailing data)", "u-7", ""},
           Case{200, R"({"_id":""})", "", "user ID not found in response"},
           Case{200, R"({"name":"x"})", "", "user ID not found in response"},
           Case{200, "null", "", "user ID not found in response"},
           Case{200, "", "", "failed to decode user response: EOF"},
           Case{401, R"({"detail":"bad key"})", "",
                R"(failed to fetch current user: status 401, body: {"detail":"bad key"})"},
           Case{500, "oops", "", "failed to fetch current user: status 500, body: oops"},
       }) {
    status_ = c.status;
    body_ = c.body;
    hits_ = 0;
    auto id = Client(srv_.URL("/pindar")).GetCurrentUserID(core::Context::Background());
    EXPECT_EQ(hits_, 1) << c.body;  // retry settings never cause a second request
    EXPECT_EQ(auth_, "Bearer key-1");
    if (c.text.empty()) {
      ASSERT_TRUE(id) << id.error().Text();
      EXPECT_EQ(*id, c.id);
    } else {
      ASSERT_FALSE(id) << c.body;
      EXPECT_EQ(id.error().Text(), c.text);
    }
  }
}

TEST_F(CurrentUserTest, RefusedKeyStatusIsReadable) {
  // Login reacts to 401 and 403; 404 shows that the status is carried for other codes too.
  for (int code : {401, 403, 404}) {
    status_ = code;
    body_ = "{}";
    auto id = Client(srv_.URL("/pindar")).GetCurrentUserID(core::Context::Background());
    ASSERT_FALSE(id);
    const auto* st = id.error().As<core::StatusCarrier>();
    ASSERT_NE(st, nullptr);
    EXPECT_EQ(st->StatusCode(), code);
    EXPECT_EQ(APIStatusCode(id.error()), 0);  // not a generated-client error
  }
}

TEST_F(CurrentUserTest, BadJSONIsADecodeError) {
  // Each body fails at a different stage: the unclosed object in the parser, the array at the
  // check of the root's kind, the number at the check of the _id value. Only their common prefix
  // is compared.
  for (const std::string body : {"{not json", "[1,2]", R"({"_id":5})"}) {
    body_ = body;
    auto id = Client(srv_.URL("/pindar")).GetCurrentUserID(core::Context::Background());
    ASSERT_FALSE(id) << body;
    EXPECT_TRUE(id.error().Text().starts_with("failed to decode user response: ")) << id.error().Text();
  }
}

TEST_F(CurrentUserTest, EmptyKeySendsNoHeader) {
  body_ = R"({"_id":"u"})";
  // For an absent header get_header_value returns an empty string, which is what auth_ then holds.
  auto id = Client(srv_.URL("/pindar"), "").GetCurrentUserID(core::Context::Background());
  ASSERT_TRUE(id) << id.error().Text();
  EXPECT_EQ(auth_, "");
}

TEST(CurrentUserSetupTest, AddressProblems) {
  auto conn = NewTamselConnection(ClientConfig{});
  ProjectService t(conn);
  auto none = t.GetCurrentUserID(core::Context::Background());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Text(), "pindar URL not configured");

  // The service reads the address from the shared connection at each call, so t need not be
  // rebuilt after this change.
  conn->pindarURL = "::not a url";
  auto bad = t.GetCurrentUserID(core::Context::Background());
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("failed to create request: parse ")) << bad.error().Text();

  // Cancelled before sending: the context's error, wrapped once.
  auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
  cancel();
  // The context has already ended, so nothing needs to listen here; the expected text shows the
  // client's own Get prefix inside the lookup's.
  conn->pindarURL = "http://127.0.0.1:9";
  auto gone = t.GetCurrentUserID(ctx);
  ASSERT_FALSE(gone);
  EXPECT_TRUE(gone.error().Is(core::ErrCanceled()));
  EXPECT_EQ(gone.error().Text(),
            "failed to fetch current user: Get \"http://127.0.0.1:9/api/users/me\": context canceled");
}

}  // namespace user_test
}  // namespace corvane
