#include "internal/httpx/sse.h"

#include <algorithm>
#include <utility>

#include "internal/httpx/internal.h"

namespace httpx {

core::Result<Request> NewEventStreamRequest(const std::string& url, const std::string& api_key) {
  auto req = NewRequest("GET", url);
  if (!req) return req;
  req->headers.Set("Accept", "text/event-stream");
  req->headers.Set("Cache-Control", "no-cache");
  if (!api_key.empty()) req->headers.Set("Authorization", "Bearer " + api_key);
  return req;
}

core::Result<Response> ReadStreamLines(const core::Context& ctx, const Client& client, Request req,
                                       const StreamOptions& opts,
                                       const std::function<bool(std::string_view)>& on_line) {
  std::string pending;
  bool began = false;
  bool skipping = false;  // within a line too long to hold
  size_t skipped = 0;     // its length so far
  const size_t max_line = opts.max_line == 0 ? kMaxStreamLine : opts.max_line;
  // A line is held up to the bound and no further: growth by doubling would
  // hold twice the bound for a line about to be skipped. As for a reply's
  // body, a doubling past half the bound goes to the bound, so the last step
  // holds at most one and a half times the bound.
  auto hold = [&](std::string_view part) {
    const size_t need = pending.size() + part.size();
    if (need > pending.capacity()) {
      const size_t twice = pending.capacity() * 2;
      internal::GrowTo(pending, std::max(need, twice <= max_line / 2 ? twice : max_line));
    }
    pending.append(part);
  };
  req.idle_timeout = opts.idle_timeout;
  req.on_body = [&](const Response& head, std::string_view piece) {
    // Another 2xx is no stream: its lines must not reach the session before
    // the caller refuses the status.
    if (head.status != 200) return false;
    began = true;
    while (!piece.empty()) {
      size_t nl = piece.find('\n');
      std::string_view part = nl == std::string_view::npos ? piece : piece.substr(0, nl);
      if (!skipping && pending.size() + part.size() > max_line) {
        skipping = true;
        skipped = pending.size();
        std::string().swap(pending);
      }
      if (skipping) {
        skipped += part.size();
        if (nl == std::string_view::npos) return true;
        piece.remove_prefix(nl + 1);
        skipping = false;
        if (opts.on_skipped) opts.on_skipped(skipped);
        continue;
      }
      if (nl == std::string_view::npos) {
        hold(part);
        return true;
      }
      piece.remove_prefix(nl + 1);
      bool go_on;
      if (pending.empty()) {
        go_on = on_line(part);
      } else {
        hold(part);
        go_on = on_line(pending);
        // The room a long line took goes back; the next is likely short.
        if (pending.capacity() > (size_t{1} << 20))
          std::string().swap(pending);
        else
          pending.clear();
      }
      if (!go_on) return false;
    }
    return true;
  };
  auto resp = client.Do(ctx, std::move(req));
  if (!resp && began) return core::Fail(core::Error(std::make_shared<StreamReadError>(resp.error())));
  return resp;
}

std::optional<std::string_view> EventData(std::string_view line) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  size_t b = line.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return std::nullopt;
  line = line.substr(b, line.find_last_not_of(kSpace) - b + 1);
  constexpr std::string_view kData = "data: ";
  if (!line.starts_with(kData)) return std::nullopt;
  return line.substr(kData.size());
}

}  // namespace httpx
