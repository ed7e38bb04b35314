#include "internal/corvane/errors.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/shown_error_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/runtime/call.h"
#include "internal/core/shown_error_cases_test.h"
#include "internal/corvane/user.h"
#include "internal/corvane/wait.h"

namespace corvane {
namespace errors_test {

// Stands in for a generated client's error: a text, the reply body and the
// reply's status.
class FakeAPIError final : public core::Error::Node, public core::BodyCarrier {
 public:
  FakeAPIError(std::string text, std::string body, int status, std::optional<core::Error> cause = std::nullopt)
      : text_(std::move(text)), body_(std::move(body)), status_(status), cause_(std::move(cause)) {}
  std::string Text() const override { return text_; }
  const std::string& Body() const override { return body_; }
  int StatusCode() const override { return status_; }
  const core::Error* Unwrap() const override { return cause_ ? &*cause_ : nullptr; }

 private:
  std::string text_, body_;
  int status_;
  std::optional<core::Error> cause_;
};

core::Error API(std::string text, std::string body = "", int status = 0) {
  return core::Error(std::make_shared<FakeAPIError>(std::move(text), std::move(body), status));
}

struct HumanizeCase {
  std::string name, text, body, want;
};

class HumanizeTest : public ::testing::TestWithParam<HumanizeCase> {};

TEST_P(HumanizeTest, Wrapped) {
  const auto& c = GetParam();
  core::Error err = core::Wrap(API(c.text, c.body), "failed to list projects");
  EXPECT_EQ(ShownError(err), "failed to list projects: " + c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HumanizeTest,
    ::testing::Values(HumanizeCase{"TextDetail", "404 Not Found", R"({"detail":"Project not found"})",
                                   "404 Not Found: Project not found"},
                      HumanizeCase{"ValidationItem", "422 Unprocessable Entity  (field required)",
                                   R"({"detail":[{"msg":"field required","loc":["body","name"]}]})",
                                   "422 Unprocessable Entity: field required (at body.name)"},
                      HumanizeCase{"TwoItemsMixedLoc", "422 Unprocessable Entity  (x)",
                                   R"({"detail":[{"msg":"a","loc":["body",0,"name"]},{"msg":"b","loc":[]},{"msg":"c"},)"
                                   R"({"loc":["q"]},{"msg":""},"junk",{"msg":7}]})",
                                   "422 Unprocessable Entity: a (at body.0.name); b; c"},
                      HumanizeCase{"NoUsableItem", "422 Unprocessable Entity  (x)", R"({"detail":[{"loc":["a"]}]})",
                                   "422 Unprocessable Entity"},
                      HumanizeCase{"HtmlBody", "502 Bad Gateway", "<html><body>bad gateway</body></html>",
                                   "502 Bad Gateway"},
                      HumanizeCase{"EmptyBody", "500 Internal Server Error", "", "500 Internal Server Error"},
                      HumanizeCase{"EmptyTextDetail", "400 Bad Request", R"({"detail":""})", "400 Bad Request"},
                      HumanizeCase{"NumberDetail", "400 Bad Request", R"({"detail":5})", "400 Bad Request"},
                      HumanizeCase{"NullDetail", "400 Bad Request", R"({"detail":null})", "400 Bad Request"},
                      HumanizeCase{"ArrayBody", "400 Bad Request", R"(["detail"])", "400 Bad Request"},
                      HumanizeCase{"KeyCaseIgnored", "409 Conflict", R"({"Detail":"taken"})", "409 Conflict: taken"},
                      HumanizeCase{"NewlineCut", "400 Bad Request\nmore", R"({"detail":"x"})", "400 Bad Request: x"},
                      HumanizeCase{"ParenFirstKeepsWhole", "(odd) 400", "", "(odd) 400"}),
    [](const auto& info) { return info.param.name; });

// However the chain was built, no part of the line is said twice.
TEST(HumanizeErrorTest, NothingSaidTwice) {
  struct Case {
    const char* name;
    core::Error err;
    std::string want;
  };
  const core::Error plain = core::Error::New("boom");
  const Case cases[] = {
      {"a text detail the client already quoted",
       core::Wrap(API("422 Unprocessable Entity: boom", R"({"detail":"boom"})", 422), "failed to create task"),
       "failed to create task: 422 Unprocessable Entity: boom"},
      {"a command wrapping in the facade's words",
       core::Wrap(
           core::Wrap(API("500 Internal Server Error", R"({"detail":"down"})", 500), "failed to list optimisations"),
           "failed to list optimisations"),
       "failed to list optimisations: 500 Internal Server Error: down"},
      {"the same wrapper three times", core::Wrap(core::Wrap(core::Wrap(plain, "a"), "a"), "a"), "a: boom"},
      {"different wrappers stay", core::Wrap(core::Wrap(plain, "b"), "a"), "a: b: boom"},
      {"a repeat further in stays", core::Wrap(core::Wrap(core::Wrap(plain, "a"), "b"), "a"), "a: b: a: boom"},
      {"a wrapper quoting its cause mid-sentence", core::WrapText(core::Wrap(plain, "a"), "a: a: boom, twice"),
       "a: a: boom, twice"},
      {"a detail unlike the client's words is added",
       core::Wrap(API("422 Unprocessable Entity: bad body", R"({"detail":"boom"})", 422), "x"),
       "x: 422 Unprocessable Entity: bad body: boom"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownError(c.err), c.want) << c.name;
}

// What an error quotes of a service comes out of the facade as it came,
// marked, and is masked where it is shown by the whole rule; an error said
// without its status still marks it.
TEST(HumanizeErrorTest, QuotesTheServiceUnmaskedAndMarked) {
  const core::Error api = core::Wrap(API("400 Bad Request", R"({"detail":"auth: Bearer tq1x-secret; retry"})", 400),
                                     "failed to update issue i1");
  const struct Case {
    const char* name;
    core::Error err;
    std::string quoted;  // as the service wrote it
    int status;
  } cases[] = {
      {"a reply's detail", api, "auth: Bearer tq1x-secret; retry", 400},
      {"the same said without its status", HumanizedWithoutStatus(api), "auth: Bearer tq1x-secret; retry", 0},
      {"a quoted body", QuotedStatusError(500, "failed to get messages: status 500, body: ", "sent Bearer pq2x-secret"),
       "sent Bearer pq2x-secret", 500},
  };
  for (const auto& c : cases) {
    const core::ErrorParts said = HumanizeError(c.err);
    std::vector<std::string> quoted;
    std::string before;  // the words in front of the first service part
    for (const auto& p : said) {
      if (p.service()) quoted.push_back(p.text());
      if (quoted.empty()) before += p.text();
    }
    ASSERT_EQ(quoted.size(), 1u) << c.name;
    EXPECT_EQ(quoted[0], c.quoted) << c.name;
    const std::string shown = ShownError(c.err);
    EXPECT_EQ(shown.find("-secret"), std::string::npos) << c.name << ": " << shown;
    EXPECT_NE(shown.find("[REDACTED]"), std::string::npos) << c.name << ": " << shown;
    EXPECT_TRUE(shown.starts_with(before)) << c.name << ": " << shown;
    EXPECT_EQ(APIStatusCode(c.err), c.status) << c.name;
  }
}

// Humanising keeps each part's kind however the error was built: said
// alone, wrapped, held mid-sentence by another, or as a generated client's
// reply (its status line and details are the service's).
TEST(HumanizeErrorTest, EachPartKeepsItsKind) {
  namespace cases = core::shown_error_cases;
  core::RegisterSecret(cases::kRunKey);
  for (const auto& c : cases::Cases()) {
    const core::Error said = core::Said(c.parts);
    std::string service;
    for (const auto& p : c.parts) service += p.service() ? p.text() : "";
    const struct {
      const char* how;
      core::Error err;
      std::vector<std::string> kept;
    } built[] = {
        {"alone", said, c.kept},
        {"wrapped", core::Wrap(said, "failed to read the token"), {"failed to read the token: "}},
        {"mid-sentence", core::Said(said, {"password check (", said, ") failed"}), {"password check (", ") failed"}},
        {"a reply's detail",
         core::Wrap(clients::runtime::MakeAPIError({core::ServiceText("400 Bad Request")},
                                                   nlohmann::json{{"detail", service}}.dump(), 400),
                    "failed to set the token"),
         {"failed to set the token: 400 Bad Request: "}},
    };
    for (const auto& b : built) {
      const std::string shown = ShownError(b.err);
      SCOPED_TRACE(std::string(c.name) + ", " + b.how + ": " + shown);
      for (const auto& h : c.hidden) EXPECT_EQ(shown.find(h), std::string::npos) << h;
      for (const auto& k : b.kept) EXPECT_NE(shown.find(k), std::string::npos) << k;
      // The value keeps the whole text (a reply's, its body); only the
      // shown line is masked.
      const auto* reply = b.err.As<core::BodyCarrier>();
      if (!c.hidden.empty()) {
        EXPECT_NE((reply ? reply->Body() : b.err.Text()).find(c.hidden.front()), std::string::npos);
      }
    }
  }
  core::ForgetSecrets();
}

TEST(HumanizeErrorTest, ReplacesOnlyFirstOccurrence) {
  core::Error err = core::WrapText(API("404 Not Found", R"({"detail":"gone"})"), "404 Not Found then 404 Not Found");
  EXPECT_EQ(ShownError(err), "404 Not Found: gone then 404 Not Found");
}

TEST(HumanizeErrorTest, NonServiceErrorsUnchanged) {
  for (const core::Error& e :
       {core::Error::New("not logged in - run 'corvane login' to connect to a Corvane deployment"),
        core::Wrap(ErrWaitTimeout(), "validation did not finish"),
        core::Error(std::make_shared<UserLookupError>(401, "nope"))}) {
    EXPECT_EQ(ShownError(e), e.Text());
    EXPECT_EQ(APIStatusCode(e), 0);
  }
}

// Whatever made the text, the line stays short and shows no URL password: a
// reply body quoted whole by a hand-built request, a 50 MiB detail.
TEST(HumanizeErrorTest, LongTextsCutAndPasswordsMasked) {
  std::string huge(size_t{50} << 20, 'x');
  struct Case {
    const char* name;
    core::Error err;
    std::string starts;
  } cases[] = {
      {"quoted body", core::Error::New("failed to get messages: status 500, body: " + huge),
       "failed to get messages: status 500, body: xxx"},
      {"detail", core::Wrap(API("500 Internal Server Error", R"({"detail":")" + huge + R"("})", 500), "failed"),
       "failed: 500 Internal Server Error: xxx"},
      {"password", core::Error::New(R"(Get "http://me:s3cret@host/x": refused)"),
       R"(Get "http://me:xxxxx@host/x": refused)"},
  };
  for (const auto& c : cases) {
    std::string got = ShownError(c.err);
    EXPECT_TRUE(got.starts_with(c.starts)) << c.name << ": " << got.substr(0, 200);
    EXPECT_LT(got.size(), 2100u) << c.name;
    EXPECT_EQ(got.find("s3cret"), std::string::npos) << c.name;
  }
}

TEST(APIStatusCodeTest, TheRecordedStatusNotTheText) {
  struct Case {
    std::string text;
    int status;
    int want;
  };
  for (const Case& c :
       {Case{"404 Not Found", 404, 404}, Case{"json: cannot unmarshal", 422, 422}, Case{"404 Not Found", 0, 0},
        Case{"100 Continue", 100, 100}, Case{"599", 599, 599}, Case{"600 Odd", 600, 0}, Case{"x", 99, 0}}) {
    EXPECT_EQ(APIStatusCode(core::Wrap(core::Wrap(API(c.text, "", c.status), "inner"), "outer")), c.want) << c.text;
  }
  EXPECT_EQ(APIStatusCode(std::optional<core::Error>()), 0);
  EXPECT_EQ(APIStatusCode(std::optional<core::Error>(API("403 Forbidden", "", 403))), 403);
}

TEST(APIStatusCodeTest, FirstCarrierInChainCounts) {
  core::Error inner = API("500 Internal Server Error", R"({"detail":"inner"})", 500);
  core::Error outer(std::make_shared<FakeAPIError>("404 Not Found", R"({"detail":"outer"})", 404, inner));
  core::Error err = core::Wrap(outer, "x");
  EXPECT_EQ(APIStatusCode(err), 404);
  EXPECT_EQ(ShownError(err), "x: 404 Not Found: outer");
}

TEST(BodyDetailsTest, HostileBodiesGiveNoDetails) {
  std::string deep(200000, '[');
  std::string deep_loc = R"({"detail":[{"msg":"m","loc":[)" + std::string(200000, '[') + "]}]}";
  for (const std::string& body : {deep, deep_loc, std::string(R"({"detail":)") + deep + "}"}) {
    EXPECT_EQ(bodyDetails(body), "");
  }
  // A location element that is itself a small value reads compactly.
  EXPECT_EQ(bodyDetails(R"({"detail":[{"msg":"m","loc":[{"a": [1, 2]}, 2.0, 1.5, true]}]})"),
            R"(m (at {"a":[1,2]}.2.1.5.true))");
}

}  // namespace errors_test
}  // namespace corvane
