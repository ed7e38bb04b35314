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
  return clients::runtime::MakeAPIError({"status " + std::to_string(status)}, std::move(body), status);
}

core::Error QuotedStatusError(int status, std::string words, std::string_view body) {
  return core::Said(StatusError(status, ""), {std::move(words), core::ServiceText(std::string(body))});
}

core::Status CheckPathID(std::string_view what, std::string_view id) {
  if (id.empty() || id == "." || id == "..") {
    return core::Fail(fmt::format("invalid {} {}: an id must not be empty, \".\" or \"..\"", what, core::Quote(id)));
  }
  return core::Ok();
}

}  // namespace corvane
