#include "internal/corvane/user.h"
#include "internal/core/strconv.h"

#include <cctype>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "internal/corvane/tamsel.h"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

using core::EqualFold;

// The library's message without its "[json.exception...] " tag.
std::string JsonMessage(const std::exception& e) {
  std::string m = e.what();
  if (m.starts_with("[json.exception")) {
    if (size_t end = m.find("] "); end != std::string::npos) m.erase(0, end + 2);
  }
  return m;
}

// The "_id" member of the first JSON value in `body`; what follows that value
// is not read.
core::Result<std::string> DecodeUserID(const std::string& body) {
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return core::Fail("EOF");
  Json doc;
  try {
    // A non-strict read stops after the first complete value.
    std::istringstream in(body.substr(start));
    in >> doc;
  } catch (const std::exception& e) {
    return core::Fail(JsonMessage(e));
  }
  if (doc.is_null()) return std::string();
  if (!doc.is_object()) return core::Fail("cannot read a user from a JSON " + std::string(doc.type_name()));
  std::string id;
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    if (!EqualFold(it.key(), "_id")) continue;
    if (it->is_null()) continue;
    if (!it->is_string()) return core::Fail("user id is a JSON " + std::string(it->type_name()) + ", not a string");
    id = it->get<std::string>();
  }
  return id;
}

}  // namespace

UserLookupError::UserLookupError(int status, std::string body)
    : status_(status),
      body_(std::move(body)),
      text_(fmt::format("failed to fetch current user: status {}, body: {}", status_, body_)) {}

core::Result<std::string> TamselClient::GetCurrentUserID(const core::Context& ctx) {
  if (pindarURL.empty()) return core::Fail("pindar URL not configured");
  auto req = httpx::NewRequest("GET", fmt::format("{}/api/users/me", pindarURL));
  if (!req) return core::Fail(core::Wrap(req.error(), "failed to create request"));
  if (!http) return core::Fail("failed to fetch current user: no HTTP client");
  auto resp = http->Do(ctx, std::move(*req));
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to fetch current user"));
  if (resp->status != 200) {
    return core::Fail(core::Error(std::make_shared<UserLookupError>(resp->status, std::move(resp->body))));
  }
  auto id = DecodeUserID(resp->body);
  if (!id) return core::Fail(core::Wrap(id.error(), "failed to decode user response"));
  if (id->empty()) return core::Fail("user ID not found in response");
  return *id;
}

}  // namespace corvane
