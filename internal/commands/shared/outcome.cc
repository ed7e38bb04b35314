// What a start command's immediate reply says of the work it started.
#include "internal/commands/shared/outcome.h"

#include <string>

#include "internal/core/strconv.h"
#include "internal/core/text.h"

namespace commands::shared {

namespace {

bool cancelled(std::string_view status) {
  return core::EqualFold(status, "cancelled") || core::EqualFold(status, "canceled");
}

}  // namespace

bool FailedStatus(std::string_view status) {
  status = core::TrimSpace(status);
  return core::EqualFold(status, "failed") || core::EqualFold(status, "error") || cancelled(status);
}

bool StartFailed(const StartReply& r) { return FailedStatus(r.status) || !core::TrimSpace(r.error).empty(); }

core::Status CheckStarted(std::string_view what, const StartReply& r) {
  if (!StartFailed(r)) return core::Ok();
  std::string text = "the service reports the " + std::string(what) + " as " +
                     (cancelled(core::TrimSpace(r.status)) ? "cancelled" : "failed");
  std::string_view detail = core::TrimSpace(r.error);
  if (detail.empty()) detail = core::TrimSpace(r.message);
  if (!detail.empty()) text += ": " + std::string(detail);
  return core::Fail(std::move(text));
}

bool PullRequestPending(std::string_view url, std::string_view requestStatus) {
  if (!core::TrimSpace(url).empty()) return false;
  const std::string_view s = core::TrimSpace(requestStatus);
  // A creation that reports success but names no pull request has not
  // made one that can be shown yet.
  for (std::string_view w : {"pending", "running", "ready", "created", "success"}) {
    if (core::EqualFold(s, w)) return true;
  }
  return false;
}

std::string PullRequestPendingLine(std::string_view requestStatus) {
  return "Pull request requested and still pending (status: " + std::string(core::TrimSpace(requestStatus)) + ")";
}

}  // namespace commands::shared
