#include "tests/testkit/fake_deployment.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <re2/re2.h>

namespace testkit {
namespace {

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Route {
  std::string method;
  std::string path;               // exact match when `re` is null
  std::shared_ptr<const RE2> re;  // whole-path match otherwise
  Handler handler;

  bool Matches(const RecordedRequest& r) const {
    if (method != "*" && method != r.method) return false;
    if (re) return RE2::FullMatch(r.path, *re);
    auto q = path.find('?');
    if (q == std::string::npos) return path == r.path;
    return std::string_view(path).substr(0, q) == r.path && std::string_view(path).substr(q + 1) == r.raw_query;
  }
};

Handler Fixed(Reply reply) {
  return [reply = std::move(reply)](const RecordedRequest&) { return reply; };
}

}  // namespace

std::string PercentDecode(std::string_view s, bool plus_as_space) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]), lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (plus_as_space && c == '+') ? ' ' : c;
  }
  return out;
}

Pairs ParseQuery(std::string_view raw) {
  Pairs out;
  while (!raw.empty()) {
    auto amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (part.empty()) continue;
    auto eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1);
    out.emplace_back(PercentDecode(k, true), PercentDecode(v, true));
  }
  return out;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualFold(k, name)) return v;
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::Query(std::string_view name) const {
  for (const auto& [k, v] : query)
    if (k == name) return v;
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::QueryAll(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query)
    if (k == name) out.push_back(v);
  return out;
}

Reply Reply::Json(int status, const nlohmann::json& doc) {
  Reply r;
  r.status = status;
  r.body = doc.dump();
  return r;
}

Reply Reply::Text(int status, std::string body, std::string content_type) {
  Reply r;
  r.status = status;
  r.body = std::move(body);
  r.content_type = std::move(content_type);
  return r;
}

struct FakeDeployment::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stop_cv;
  bool stopping = false;
  std::vector<Route> routes;
  Handler fallback = Fixed(Reply::Json(404, {{"detail", "Not Found"}}));
  std::vector<RecordedRequest> requests;

  void Serve(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    std::string target = req.target.empty() ? req.path : req.target;
    auto q = target.find('?');
    rec.path = target.substr(0, q);
    if (q != std::string::npos) rec.raw_query = target.substr(q + 1);
    rec.query = ParseQuery(rec.raw_query);
    for (const auto& [k, v] : req.headers) {
      // The server library files connection details as headers; they were never sent.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      rec.headers.emplace_back(k, v);
    }
    rec.body = req.body;

    Handler handler;
    {
      std::lock_guard<std::mutex> l(mu);
      requests.push_back(rec);
      handler = fallback;
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->Matches(rec)) {
          handler = it->handler;
          break;
        }
      }
    }
    Reply reply;
    try {
      reply = handler(rec);
    } catch (const std::exception& e) {
      reply = Reply::Text(500, std::string("fake deployment handler threw: ") + e.what());
    }
    if (reply.delay.count() > 0) {
      std::unique_lock<std::mutex> l(mu);
      stop_cv.wait_for(l, reply.delay, [this] { return stopping; });
    }
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.broken) {
      res.set_content_provider(reply.body.size() * 2 + 1, reply.content_type,
                               [body = reply.body](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset > 0) return false;
                                 sink.write(body.data(), body.size());
                                 return true;
                               });
      return;
    }
    res.set_content(reply.body, reply.content_type);
  }
};

FakeDeployment::FakeDeployment() : impl_(std::make_unique<Impl>()) {}

FakeDeployment::~FakeDeployment() { Stop(); }

core::Status FakeDeployment::Start() {
  if (impl_->thread.joinable()) return core::Ok();
  auto& s = impl_->server;
  auto serve = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->Serve(req, res); };
  // Every path, one whose decoded form holds a line break too (an id typed
  // with one), which "." does not match.
  constexpr const char* kAny = "[\\s\\S]*";
  s.Get(kAny, serve);
  s.Post(kAny, serve);
  s.Put(kAny, serve);
  s.Patch(kAny, serve);
  s.Delete(kAny, serve);
  s.Options(kAny, serve);
  // Short keep-alive so Stop() does not wait on idle client connections.
  s.set_keep_alive_timeout(1);
  // A reader or writer of tens of MiB can stall for seconds under an
  // emulator on a busy machine; the library's 5 s would cut the exchange.
  s.set_read_timeout(30, 0);
  s.set_write_timeout(30, 0);
  // Without it, replies on a reused connection wait out the client's delayed
  // acknowledgement (about 40 ms each).
  s.set_tcp_nodelay(true);
  impl_->port = s.bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) return core::Fail("fake deployment: cannot bind 127.0.0.1");
  impl_->thread = std::thread([&s] { s.listen_after_bind(); });
  for (int i = 0; i < 500 && !s.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!s.is_running()) return core::Fail("fake deployment: server did not start");
  return core::Ok();
}

void FakeDeployment::Stop() {
  if (!impl_->thread.joinable()) return;
  {
    std::lock_guard<std::mutex> l(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

int FakeDeployment::port() const { return impl_->port; }

std::string FakeDeployment::BaseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

std::string FakeDeployment::URL(std::string_view path) const { return BaseURL() + std::string(path); }

void FakeDeployment::On(std::string method, std::string path, Reply reply) {
  On(std::move(method), std::move(path), Fixed(std::move(reply)));
}

void FakeDeployment::On(std::string method, std::string path, Handler handler) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->routes.push_back(Route{std::move(method), std::move(path), nullptr, std::move(handler)});
}

void FakeDeployment::OnRegex(std::string method, std::string pattern, Reply reply) {
  OnRegex(std::move(method), std::move(pattern), Fixed(std::move(reply)));
}

void FakeDeployment::OnRegex(std::string method, std::string pattern, Handler handler) {
  auto re = std::make_shared<const RE2>(pattern);
  if (!re->ok()) {
    // A broken pattern in a test is a bug in the test: make it loud.
    handler = [pattern, msg = re->error()](const RecordedRequest&) {
      return Reply::Text(500, "fake deployment: bad route pattern " + pattern + ": " + msg);
    };
    re = std::make_shared<const RE2>(".*");
  }
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->routes.push_back(Route{std::move(method), pattern, std::move(re), std::move(handler)});
}

void FakeDeployment::SetDefault(Reply reply) { SetDefault(Fixed(std::move(reply))); }

void FakeDeployment::SetDefault(Handler handler) {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->fallback = std::move(handler);
}

void FakeDeployment::ClearRoutes() {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->routes.clear();
}

std::vector<RecordedRequest> FakeDeployment::Requests() const {
  std::lock_guard<std::mutex> l(impl_->mu);
  return impl_->requests;
}

std::vector<RecordedRequest> FakeDeployment::RequestsTo(std::string_view method, std::string_view path) const {
  std::lock_guard<std::mutex> l(impl_->mu);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->requests)
    if ((method == "*" || r.method == method) && r.path == path) out.push_back(r);
  return out;
}

size_t FakeDeployment::Count(std::string_view method, std::string_view path) const {
  return RequestsTo(method, path).size();
}

void FakeDeployment::ClearRequests() {
  std::lock_guard<std::mutex> l(impl_->mu);
  impl_->requests.clear();
}

std::string UnusedLoopbackURL() {
  // Bind a port, then close it: nothing listens there afterwards (the kernel
  // does not hand it out again at once). httplib.h brings the socket calls
  // of the system, POSIX or Winsock.
  int type = SOCK_STREAM;
#ifdef SOCK_CLOEXEC
  type |= SOCK_CLOEXEC;
#endif
  socket_t fd = socket(AF_INET, type, 0);
  int port = 1;  // reserved and unused: a safe fallback
  if (fd != INVALID_SOCKET) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port = ntohs(addr.sin_port);
    }
    httplib::detail::close_socket(fd);
  }
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace testkit
