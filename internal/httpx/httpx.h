// HTTP over libcurl. A Client sends whole requests and reads whole replies;
// its Transport does the wire work and can be stacked (BearerTransport adds
// the API key below request preparation). Safe for concurrent use.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace httpx {

// Ordered header list; names keep the spelling they were added with, lookups
// ignore case.
class Headers {
 public:
  void Set(std::string name, std::string value);  // replaces every entry of that name
  void Add(std::string name, std::string value);
  void Del(std::string_view name);
  std::optional<std::string> Get(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// The largest reply body read, counted after decompression; a larger one
// fails the request instead of filling memory.
inline constexpr size_t kMaxBodyBytes = size_t{256} << 20;

// "256 MiB" for a whole number of mebibytes, else "<n> bytes".
std::string SizeText(size_t n);

// The longest header line of a reply the transport takes.
inline constexpr size_t kMaxHeaderLine = size_t{100} << 10;

// A size as a user reads it: "912 bytes", "35 kB", "250 MB" (decimal units,
// rounded to the nearest whole one).
std::string ByteCountText(size_t n);

// The failure of a read that ran out of memory: "not enough memory to read
// the reply of GET <url> (<size>)", the size the whole reply has or, when
// `partial`, what had come of it ("more than <size>"). Exit status 1, like
// every failure without a reply status.
core::Error OutOfMemoryReading(std::string_view method, std::string_view url, size_t size, bool partial);

// The failure of a step that ran out of memory after a reply had come (its
// records being built or printed): OutOfMemoryReading of the last reply that
// Client::Do gave this thread, or "not enough memory to finish the command"
// when there was none.
core::Error OutOfMemoryAfterReply();

struct Response;

// Receives a 2xx reply's body piece by piece as it arrives; `head` holds the
// status and headers. Returning false ends the transfer early.
using BodySink = std::function<bool(const Response& head, std::string_view piece)>;

struct Request {
  std::string method = "GET";
  std::string url;  // absolute; sent exactly as built (no dot-segment removal)
  Headers headers;
  std::optional<std::string> body;  // none: no body at all
  // Origin (scheme://host:port) where a redirect chain began; set by Client.
  std::string first_origin;
  // The chain has been to another origin than first_origin; set by Client.
  // Its credentials were dropped then and are not added again, even on a
  // hop back to first_origin, whose path another host chose.
  bool left_origin = false;
  size_t max_body = kMaxBodyBytes;
  // Set: a 2xx reply's body goes to the sink instead of Response::body (other
  // replies are collected as usual); a transfer the sink ends is a success.
  BodySink on_body;
  // The longest wait for the next byte of the reply (0 = none); past it the
  // round trip fails with core::ErrDeadlineExceeded in its chain.
  std::chrono::nanoseconds idle_timeout{};
};

// A request for `url`, which must parse as an absolute URL; the error reads
// `parse "<url>": <why>`. An empty method means GET.
core::Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body = std::nullopt);

struct Response {
  int status = 0;
  std::string status_text;  // "404 Not Found": code, blank, reason (standard phrase when none arrived)
  std::string proto;        // "HTTP/1.1", "HTTP/2"
  Headers headers;
  std::string body;
  // The body arrived compressed and was decoded; Content-Encoding and
  // Content-Length are then removed, as they no longer describe `body`.
  bool uncompressed = false;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual core::Result<Response> RoundTrip(const core::Context& ctx, Request& req) = 0;
};

// The process-wide curl transport: proxies from the environment, the system
// trust store, HTTP/2, transparent gzip, connection reuse.
std::shared_ptr<Transport> DefaultTransport();

// Closes the connections DefaultTransport keeps for reuse; the next request
// opens a new one. Requests under way keep theirs.
void CloseIdleConnections();

// Adds "Authorization: Bearer <key>" when the key is not empty and the
// request is for the origin its chain started at, which the chain has never
// left (a request with no first_origin, sent without a Client, starts its
// own chain).
class BearerTransport final : public Transport {
 public:
  BearerTransport(std::shared_ptr<Transport> base, std::string api_key);
  core::Result<Response> RoundTrip(const core::Context& ctx, Request& req) override;

 private:
  std::shared_ptr<Transport> base_;
  std::string api_key_;
};

class Client {
 public:
  Client(std::shared_ptr<Transport> transport, std::chrono::nanoseconds timeout = {});
  // Sends `req`, following up to 10 redirects; the whole exchange must end
  // within the time-out (0 = none) and ends early when `ctx` does.
  core::Result<Response> Do(const core::Context& ctx, Request req) const;
  std::chrono::nanoseconds timeout() const { return timeout_; }
  const std::shared_ptr<Transport>& transport() const { return transport_; }

 private:
  std::shared_ptr<Transport> transport_;
  std::chrono::nanoseconds timeout_;
};

// A shared client over DefaultTransport with no time-out.
std::shared_ptr<Client> DefaultClient();

// "scheme://host:port" of a URL (default ports filled in), lower-cased; empty
// when the URL cannot be parsed. Parsed the way the transport will parse it,
// so the key check and the connection agree on the host.
std::string OriginOf(std::string_view url);

// The standard reason phrase of a status code ("Not Found"), empty if unknown.
std::string StatusText(int code);

}  // namespace httpx
