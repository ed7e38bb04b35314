// What a start command's immediate reply says of the work it started: some
// services answer a start that already went wrong with a record, not an
// error status, and such a record must not read as a started run.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace commands::shared {

// The parts of a start's reply that can carry its outcome, as the service
// wrote them; "" for a part the reply has not.
struct StartReply {
  std::string_view status;   // the reply's own status value
  std::string_view error;    // its error member
  std::string_view message;  // its message
};

// True when `status` is failed, error or cancelled (canceled), compared
// without regard to case or surrounding white space.
bool FailedStatus(std::string_view status);

// True when the reply's status is failed, error or cancelled (canceled),
// compared without regard to case or surrounding white space, or when it has
// an error member. Any other status (pending, running, a new value) is not
// a failure.
bool StartFailed(const StartReply& r);

// Ok unless StartFailed; then "the service reports the <what> as failed"
// ("as cancelled" for that status), followed by ": " and the reply's error
// text, or else its message, when it has one.
core::Status CheckStarted(std::string_view what, const StartReply& r);

// True when a pull request was asked for but is not there yet: the reply
// names no URL for it and the creation's own status is one before the pull
// request exists (pending, running, ready, created; case ignored), or says
// success all the same.
bool PullRequestPending(std::string_view url, std::string_view requestStatus);
// The line that says so: "Pull request requested and still pending (status:
// <status>)".
std::string PullRequestPendingLine(std::string_view requestStatus);

}  // namespace commands::shared
