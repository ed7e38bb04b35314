// Tests of the exit status each kind of failure ends a run with.
#include <gtest/gtest.h>

#include "internal/commands/root.h"
#include "internal/core/error.h"
#include "internal/corvane/wait.h"

namespace commands {
namespace {

// Stands in for a generated client's error: text led by the status, a body.
class ClientError : public core::Error::Node, public core::BodyCarrier {
 public:
  explicit ClientError(int status) : text_(std::to_string(status) + " Some Status"), body_("{}"), status_(status) {}
  std::string Text() const override { return text_; }
  const std::string& Body() const override { return body_; }
  int StatusCode() const override { return status_; }

 private:
  std::string text_, body_;
  int status_;
};

core::Error Client(int status) { return core::Error(std::make_shared<ClientError>(status)); }

// A status without being a client error (the current-user look-up).
class UserLookupError : public core::Error::Node, public core::StatusCarrier {
 public:
  std::string Text() const override { return "failed to fetch current user: status 401, body: {}"; }
  int StatusCode() const override { return 401; }
};

TEST(ExitCode, Table) {
  struct Case {
    core::Error err;
    int want;
  } cases[] = {
      {core::Wrap(Client(401), "failed to list projects"), 3},
      {Client(403), 3},
      {Client(404), 4},
      {Client(400), 1},
      {Client(402), 1},
      {Client(409), 1},
      {Client(422), 1},
      {Client(500), 5},
      {core::Wrap(Client(503), "x"), 5},
      {core::Error::New("configuration invalid"), 1},
      {core::Error(std::make_shared<UserLookupError>()), 1},
      {core::Wrap(corvane::ErrWaitTimeout(), "wait"), 6},
      // A client error deep in a rewritten chain still counts.
      {core::WrapText(core::Wrap(Client(401), "inner"), "outer"), 3},
  };
  for (const auto& c : cases) EXPECT_EQ(ExitCode(c.err), c.want) << c.err.Text();
}

// An error chain holding both the time-out and a client error.
class Both : public core::Error::Node, public core::BodyCarrier {
 public:
  Both() : cause_(corvane::ErrWaitTimeout()), text_("500 Internal Server Error"), body_("{}") {}
  std::string Text() const override { return text_; }
  const core::Error* Unwrap() const override { return &cause_; }
  const std::string& Body() const override { return body_; }

 private:
  core::Error cause_;
  std::string text_, body_;
};

TEST(ExitCode, WaitTimeoutBeatsStatus) { EXPECT_EQ(ExitCode(core::Error(std::make_shared<Both>())), 6); }

// At most 4 characters of any key, none of one shorter than 16.
TEST(MaskKey, Table) {
  const struct {
    const char* key;
    const char* shown;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxyz", "ab****yz"},
      {"abcdefghijklmnop", "ab****op"},
      {"abcdefghijklmno", "****"},
      {"abcdefghijkl", "****"},
      {"abcdefghi", "****"},
      {"abcdefgh", "****"},
      {"", "****"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskKey(c.key), c.shown) << c.key;
}

}  // namespace
}  // namespace commands
