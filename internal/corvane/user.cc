/*
 * Asks the user service who the current user is and reduces the reply to one id string.
 * GetCurrentUserID sends a GET, turns a status other than 200 into a UserLookupError, and hands
 * the body to DecodeUserID, which cuts out the first JSON value before parsing it.
 * CurrentUserIDIfKnown wraps that lookup for callers that can go on without an id.
 */
#include "internal/corvane/user.h"
#include "internal/core/strconv.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>
#include "clients/runtime/json.h"

#include "internal/corvane/errors.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/httpx.h"

namespace corvane {
namespace {

namespace rt = clients::runtime;

using core::EqualFold;

// Where the first JSON value in `s` (from `start`, which holds no white
// space) ends, found without recursion; the reader checks the value itself.
size_t FirstValueEnd(std::string_view s, size_t start) {
  const size_t n = s.size();
  size_t i = start;
  auto skipString = [&] {  // from the opening quote to just past the closing one
    ++i;
    while (i < n && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    // An escape steps over two bytes, so a text cut off after a backslash leaves i past n; the
    // clamp keeps the result within the text.
    i = std::min(i + 1, n);
  };
  char c = s[i];
  if (c == '"') {
    skipString();
    return i;
  }
  if (c == '{' || c == '[') {
    // One counter serves both bracket kinds, so a mismatched pair such as [} still ends the value
    // and is left for the reader to judge. For {"_id":"u-7"} trailing data the depth returns to 0
    // at index 12, and 13 is returned.
    size_t depth = 0;
    while (i < n) {
      char ch = s[i];
      if (ch == '"') {
        skipString();
        continue;
      }
      if (ch == '{' || ch == '[') ++depth;
      if ((ch == '}' || ch == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return n;
  }
  while (i < n && std::string_view(" \t\r\n,]}[{\"").find(s[i]) == std::string_view::npos) ++i;
  return i;
}

const char* TypeName(rt::JKind k) {
  switch (k) {
    case rt::JKind::Null: return "null";
    case rt::JKind::Bool: return "boolean";
    case rt::JKind::Number: return "number";
    case rt::JKind::String: return "string";
    case rt::JKind::Array: return "array";
    case rt::JKind::Object: return "object";
  }
  return "value";
}

// The "_id" member of the first JSON value in `body`; what follows that value
// is not read.
core::Result<std::string> DecodeUserID(const std::string& body) {
  size_t start = body.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return core::Fail("EOF");
  std::string_view first = std::string_view(body).substr(start, FirstValueEnd(body, start) - start);
  // The runtime's reader: bounded depth, whatever the service sends.
  auto parsed = rt::JDoc::Parse(first);
  if (!parsed) return core::Fail(parsed.error());
  const rt::JDoc& doc = *parsed;
  const rt::JNode& root = doc.root();
  // A null gives an empty id rather than an error, so the caller reports a missing id, not a
  // decode failure.
  if (root.kind == rt::JKind::Null) return std::string();
  if (root.kind != rt::JKind::Object)
    return core::Fail(std::string("cannot read a user from a JSON ") + TypeName(root.kind));
  std::string id;
  for (uint32_t i = 0; i < root.count; ++i) {
    // Keys match in any letter case, and of several matches the last non-null one wins; a null
    // neither sets nor clears the id.
    if (!core::EqualFold(rt::StringValue(doc.Key(root, i)), "_id")) continue;
    const rt::JNode& v = doc.Val(root, i);
    if (v.kind == rt::JKind::Null) continue;
    if (v.kind != rt::JKind::String)
      return core::Fail(std::string("user id is a JSON ") + TypeName(v.kind) + ", not a string");
    id = rt::StringValue(v);
  }
  return id;
}

}  // namespace

// The base is built before the members, so the message reads body while it is still whole; only
// then is it moved into body_.
UserLookupError::UserLookupError(int status, std::string body)
    : core::SaidNode({fmt::format("failed to fetch current user: status {}, body: ", status), core::ServiceText(body)}),
      status_(status),
      body_(std::move(body)) {}

core::Result<std::string> ProjectService::GetCurrentUserID(const core::Context& ctx) const {
  if (conn_->pindarURL.empty()) return core::Fail("pindar URL not configured");
  auto req = httpx::NewRequest("GET", fmt::format("{}/api/users/me", conn_->pindarURL));
  if (!req) return core::Fail(core::Wrap(req.error(), "failed to create request"));
  if (!conn_->http) return core::Fail("failed to fetch current user: no HTTP client");
  auto resp = conn_->http->Do(ctx, std::move(*req));
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to fetch current user"));
  if (resp->status != 200) {
    return core::Fail(core::Error(std::make_shared<UserLookupError>(resp->status, std::move(resp->body))));
  }
  auto id = DecodeUserID(resp->body);
  if (!id) return core::Fail(core::Wrap(id.error(), "failed to decode user response"));
  if (id->empty()) return core::Fail("user ID not found in response");
  return *id;
}

// Only a timed-out lookup stays an error; other failures, a refused key included, become an empty
// id, so callers must check for empty.
core::Result<std::string> ProjectService::CurrentUserIDIfKnown(const core::Context& ctx) const {
  auto id = GetCurrentUserID(ctx);
  if (id) return id;
  if (TimedOut(id.error())) return core::Fail(id.error());
  return std::string();
}

}  // namespace corvane
