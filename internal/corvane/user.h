// The current-user lookup against the user service, which no generated
// client covers.
#pragma once

#include <string>

#include "internal/core/error.h"

namespace corvane {

// A non-200 reply to the current-user lookup. Its status is readable through
// core::StatusCarrier (login asks for the key again on 401 or 403), while it
// is not a generated-client error, so APIStatusCode gives 0 for it.
class UserLookupError final : public core::SaidNode, public core::StatusCarrier {
 public:
  UserLookupError(int status, std::string body);
  int StatusCode() const override { return status_; }
  const std::string& Body() const { return body_; }

 private:
  int status_;
  std::string body_;
};

}  // namespace corvane
