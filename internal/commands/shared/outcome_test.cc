// Tests of what a start's immediate reply says of the work it started.
#include "internal/commands/shared/outcome.h"

#include <gtest/gtest.h>

#include <string>

namespace commands::shared {
namespace {

// Fixed replies go through StartFailed and CheckStarted, which have to agree row by row, and pairs
// of URL and status go through PullRequestPending. An empty expected text means the start stands,
// so one field decides both the yes-or-no answer and the exact error wording.
TEST(StartReplyTest, FailedOutcomesBecomeErrors) {
  struct Case {
    StartReply reply;
    std::string want;  // "" when the reply is not a failure
  };
  // The error member comes before the message: "running" with "quota exceeded" and "started" fails
  // with only the first text. Blank texts count as absent, so "failed" with two blank parts ends
  // without a colon.
  const Case cases[] = {
      {{"failed", "", ""}, "the service reports the validation as failed"},
      {{"FAILED", "", "no runner online"}, "the service reports the validation as failed: no runner online"},
      {{" error ", "", ""}, "the service reports the validation as failed"},
      {{"cancelled", "", "stopped by admin"}, "the service reports the validation as cancelled: stopped by admin"},
      {{"canceled", "", ""}, "the service reports the validation as cancelled"},
      {{"running", "quota exceeded", "started"}, "the service reports the validation as failed: quota exceeded"},
      {{"", "boom", ""}, "the service reports the validation as failed: boom"},
      {{"failed", "  ", " "}, "the service reports the validation as failed"},
      {{"pending", "", ""}, ""},
      {{"queued", "", "queued"}, ""},
      {{"running", "", ""}, ""},
      {{"in_progress", "", ""}, ""},
      {{"unknown", "", ""}, ""},
      {{"failing_over", "", ""}, ""},
      {{"", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reply.status) + "|" + std::string(c.reply.error));
    // "failing_over" must give false here: a status is compared as a whole word, not by how it
    // begins.
    EXPECT_EQ(StartFailed(c.reply), !c.want.empty());
    auto st = CheckStarted("validation", c.reply);
    if (c.want.empty()) {
      EXPECT_TRUE(st.has_value());
    } else {
      // ASSERT leaves the test here if the status is Ok, before error() is read from a value that
      // holds none.
      ASSERT_FALSE(st.has_value());
      EXPECT_EQ(st.error().Text(), c.want);
    }
  }
}

TEST(PullRequestPendingTest, OnlyWithoutURLAndBeforeTheRequestEnds) {
  struct Case {
    const char* url;
    const char* status;
    bool pending;
  };
  // Without a URL an empty status is not pending, since nothing shows that a pull request was
  // asked for.
  const Case cases[] = {
      {"", "pending", true},
      {"", "Running", true},
      {"", " ready ", true},
      {"", "created", true},
      {"https://x/pr/1", "pending", false},
      {"", "success", true},  // success, but no pull request to show
      {"https://x/pr/1", "success", false},
      {"", "", false},
      {"", "open", false},
      {"", "queued_later", false},
  };
  // The rows have no names, so URL and status are printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(PullRequestPending(c.url, c.status), c.pending) << c.url << "|" << c.status;
  EXPECT_EQ(PullRequestPendingLine("running"), "Pull request requested and still pending (status: running)");
}

}  // namespace
}  // namespace commands::shared
