#include "internal/corvane/guard.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "clients/runtime/call.h"
#include "internal/core/strconv.h"

namespace corvane {

const core::Error& ErrEmptyReply() {
  static const core::Error e = core::Error::New("empty reply from the service");
  return e;
}

core::Error StatusError(int status, std::string body) {
  return clients::runtime::MakeAPIError("status " + std::to_string(status), std::move(body), status);
}

namespace {

// The refusal's words and the body they quote; the status stays in the
// cause.
class QuotedStatus final : public core::Error::Node, public core::QuotesService {
 public:
  QuotedStatus(core::Error cause, std::string words, std::string body)
      : cause_(std::move(cause)), words_(std::move(words)), body_(std::move(body)) {}
  std::string Text() const override { return words_ + body_; }
  const core::Error* Unwrap() const override { return &cause_; }
  std::vector<std::string> QuotedTexts() const override { return {body_}; }

 private:
  core::Error cause_;
  std::string words_, body_;
};

}  // namespace

core::Error QuotedStatusError(int status, std::string words, std::string_view body) {
  return core::Error(std::make_shared<QuotedStatus>(StatusError(status, ""), std::move(words), std::string(body)));
}

core::Status CheckPathID(std::string_view what, std::string_view id) {
  if (id.empty() || id == "." || id == "..") {
    return core::Fail(fmt::format("invalid {} {}: an id must not be empty, \".\" or \"..\"", what, core::Quote(id)));
  }
  return core::Ok();
}

}  // namespace corvane
