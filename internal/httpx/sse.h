// Reading a server-sent event stream while it arrives: the reply body is cut
// into lines handed over one by one, under the caller's context (so an
// interrupt ends a stream the service keeps open) and an idle time-out (so a
// stream that goes silent ends too).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/httpx/httpx.h"

namespace httpx {

// One line (one event of the stream) may be as long as a whole reply.
inline constexpr size_t kMaxStreamLine = kMaxBodyBytes;

struct StreamOptions {
  // Silence longer than this ends the stream with a time-out (0 = none).
  std::chrono::nanoseconds idle_timeout{};
  // A longer line is not held: it is skipped, its length (without the line
  // feed) handed to on_skipped once its end has arrived, and the stream
  // reads on.
  size_t max_line = kMaxStreamLine;
  std::function<void(size_t length)> on_skipped;
};

// Marks a failure after the reply had begun to arrive (the stream broke while
// being read), as opposed to one while connecting. Its text is the cause's.
class StreamReadError final : public core::Error::Node {
 public:
  explicit StreamReadError(core::Error cause) : cause_(std::move(cause)) {}
  std::string Text() const override { return cause_.Text(); }
  const core::Error* Unwrap() const override { return &cause_; }

 private:
  core::Error cause_;
};

// A GET of `url` asking for an event stream, with "Authorization: Bearer
// <key>" when the key is not empty.
core::Result<Request> NewEventStreamRequest(const std::string& url, const std::string& api_key);

// Sends `req` through `client` and, for a 200 reply, hands each complete line
// (without its line feed) to `on_line` as soon as it has arrived; `on_line`
// returns false to close the stream. A last line the stream ends without a
// line feed is not handed over, nor is a line longer than opts.max_line. The result is the reply's head (status and
// headers; the body too when the status is not 2xx; another 2xx is closed
// unread). Failures once the reply
// has begun carry StreamReadError in their chain.
core::Result<Response> ReadStreamLines(const core::Context& ctx, const Client& client, Request req,
                                       const StreamOptions& opts, const std::function<bool(std::string_view)>& on_line);

// The event text of a stream line that carries one: surrounding white space
// removed, then what follows "data: " (data, colon, one blank). Blank lines,
// comments and every other field line give nothing.
std::optional<std::string_view> EventData(std::string_view line);

}  // namespace httpx
