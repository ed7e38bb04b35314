// A scriptable stand-in for a whole deployment: one loopback HTTP server
// that answers for every service path below one base URL and records every
// request it sees.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/core/error.h"

namespace testkit {

using Pairs = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  std::string path;       // as received: percent-escapes kept, no query
  std::string raw_query;  // text after "?", as received
  Pairs query;            // decoded name/value pairs, in the order sent
  Pairs headers;          // names as the server library reports them
  std::string body;

  // First value of a header (name compared without case), or none.
  std::optional<std::string> Header(std::string_view name) const;
  // First value of a query parameter, or none.
  std::optional<std::string> Query(std::string_view name) const;
  // Every value of a query parameter, in order.
  std::vector<std::string> QueryAll(std::string_view name) const;
};

struct Reply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  Pairs headers;
  // Wait this long before answering (for time-out tests); cut short by Stop().
  std::chrono::milliseconds delay{0};
  // Promise twice the body, send it, then close the connection: a reply
  // broken off in the middle.
  bool broken = false;

  static Reply Json(int status, const nlohmann::json& doc);
  static Reply Text(int status, std::string body, std::string content_type = "text/plain");
};

using Handler = std::function<Reply(const RecordedRequest&)>;

class FakeDeployment {
 public:
  FakeDeployment();
  ~FakeDeployment();  // stops the server
  FakeDeployment(const FakeDeployment&) = delete;
  FakeDeployment& operator=(const FakeDeployment&) = delete;

  // Listens on 127.0.0.1 on a free port. Fails when the server cannot start.
  core::Status Start();
  // Stops serving; waits for requests in progress. Idempotent.
  void Stop();

  int port() const;
  // "http://127.0.0.1:<port>", no trailing slash.
  std::string BaseURL() const;
  // BaseURL() followed by `path` (which should start with "/").
  std::string URL(std::string_view path) const;

  // Routes: method ("GET", ... or "*" for any) and the raw path, compared
  // exactly or as a whole-path regular expression (RE2 syntax). An exact path
  // with "?" matches only that raw query as well. The route added last wins,
  // so a test can override what its fixture set up.
  void On(std::string method, std::string path, Reply reply);
  void On(std::string method, std::string path, Handler handler);
  void OnRegex(std::string method, std::string pattern, Reply reply);
  void OnRegex(std::string method, std::string pattern, Handler handler);
  // Answer for requests no route matches; the default is 404 with
  // {"detail":"Not Found"}.
  void SetDefault(Reply reply);
  void SetDefault(Handler handler);
  // Drops all routes (the default reply stays).
  void ClearRoutes();

  // Every request so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // Those with this method ("*" for any) and exact raw path.
  std::vector<RecordedRequest> RequestsTo(std::string_view method, std::string_view path) const;
  size_t Count(std::string_view method, std::string_view path) const;
  void ClearRequests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A loopback URL on which nothing listens (for refused-connection tests).
std::string UnusedLoopbackURL();

// Splits a raw query string into decoded pairs ("+" is a space), in order.
Pairs ParseQuery(std::string_view raw);
// Decodes percent-escapes; with plus_as_space also "+".
std::string PercentDecode(std::string_view s, bool plus_as_space);

}  // namespace testkit
