#include "internal/httpx/httpx.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <deque>
#include <mutex>

#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/core/text.h"
#include "internal/httpx/internal.h"

namespace httpx {

namespace {

using core::EqualFold;
using core::Lower;

// Headers that must not follow a redirect to another origin.
bool IsSensitiveOnRedirect(std::string_view name) {
  return EqualFold(name, "Authorization") || EqualFold(name, "Www-Authenticate") || EqualFold(name, "Cookie") ||
         EqualFold(name, "Cookie2");
}

struct UrlHandle {
  CURLU* h = curl_url();
  ~UrlHandle() { curl_url_cleanup(h); }
  std::optional<std::string> Get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

constexpr int kMaxRedirects = 10;

// Only HTTP leaves this process, whatever a URL or a redirect names.
std::optional<core::Error> CheckScheme(std::string_view method, std::string_view url) {
  size_t colon = url.find(':');
  std::string scheme = Lower(url.substr(0, colon == std::string_view::npos ? 0 : colon));
  if (scheme == "http" || scheme == "https") return std::nullopt;
  return core::Error::New(internal::Op(method, url) + ": unsupported protocol scheme \"" + scheme + "\"");
}

}  // namespace

// ---- Headers ----

void Headers::Set(std::string name, std::string value) {
  Del(name);
  entries_.emplace_back(std::move(name), std::move(value));
}

void Headers::Add(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

void Headers::Del(std::string_view name) {
  std::erase_if(entries_, [&](const auto& e) { return EqualFold(e.first, name); });
}

std::optional<std::string> Headers::Get(std::string_view name) const {
  for (const auto& [k, v] : entries_) {
    if (EqualFold(k, name)) return v;
  }
  return std::nullopt;
}

// ---- URLs ----

core::Result<Request> NewRequest(std::string method, std::string url, std::optional<std::string> body) {
  internal::GlobalInit();
  UrlHandle u;
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS);
  if (rc != CURLUE_OK)
    return core::Fail("parse " + core::Quote(core::MaskURLPasswords(url)) + ": " + curl_url_strerror(rc));
  Request r;
  r.method = method.empty() ? "GET" : std::move(method);
  r.url = std::move(url);
  r.body = std::move(body);
  return r;
}

std::string OriginOf(std::string_view url) {
  internal::GlobalInit();
  UrlHandle u;
  std::string s(url);
  if (curl_url_set(u.h, CURLUPART_URL, s.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return "";
  }
  auto scheme = u.Get(CURLUPART_SCHEME);
  auto host = u.Get(CURLUPART_HOST);
  auto port = u.Get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || host->empty()) return "";
  std::string origin = Lower(*scheme) + "://" + Lower(*host);
  if (port) origin += ":" + *port;
  return origin;
}

namespace internal {

void GlobalInit() {
  static const bool done = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)done;
}

core::Result<std::string> ResolveReference(const std::string& base, const std::string& ref) {
  GlobalInit();
  UrlHandle u;
  if (curl_url_set(u.h, CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS) != CURLUE_OK) {
    return core::Fail("invalid URL " + core::MaskURLPasswords(base));
  }
  CURLUcode rc = curl_url_set(u.h, CURLUPART_URL, ref.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (rc != CURLUE_OK) return core::Fail(curl_url_strerror(rc));
  auto out = u.Get(CURLUPART_URL);
  if (!out) return core::Fail("cannot rebuild URL");
  return *out;
}

void GrowTo(std::string& s, size_t cap) {
  if (cap <= s.capacity()) return;
  // An empty string's own capacity is small, so a reserve from it is exact.
  std::string bigger;
  bigger.reserve(cap);
  bigger.append(s);
  s.swap(bigger);
}

std::string Op(std::string_view method, std::string_view url) {
  std::string op;
  for (size_t i = 0; i < method.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(method[i]);
    op += static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  op += " \"";
  op += core::MaskURLPasswords(url);
  op += "\"";
  return op;
}

}  // namespace internal

// ---- Status texts ----

std::string StatusText(int code) {
  switch (code) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Request Entity Too Large";
    case 414: return "Request URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Requested Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return "";
  }
}

std::string SizeText(size_t n) {
  if (n >= (size_t{1} << 20) && n % (size_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
  return std::to_string(n) + " bytes";
}

std::string ByteCountText(size_t n) {
  if (n < 1000) return std::to_string(n) + " bytes";
  if (n < 1000 * 1000) return std::to_string((n + 500) / 1000) + " kB";
  return std::to_string((n + 500 * 1000) / (1000 * 1000)) + " MB";
}

namespace {
// The last reply Client::Do gave each thread, for OutOfMemoryAfterReply.
// Kept in one table rather than per thread: a thread-local object with a
// destructor can fault as its thread exits (a statically linked Windows
// program frees thread-local storage before running those destructors).
// Only the threads that replied last are kept; an older one's failure is
// told without its reply.
struct LastReply {
  std::uint64_t thread = 0;
  std::string method, url;
  size_t size = 0;
};
constexpr size_t kRepliesKept = 64;
// This thread's number, never given to another (a thread's system id is
// given again once it ended). A plain number: nothing to destroy at its exit.
std::uint64_t ThreadNumber() {
  static std::atomic<std::uint64_t> last{0};
  thread_local std::uint64_t mine = 0;
  if (mine == 0) mine = last.fetch_add(1, std::memory_order_relaxed) + 1;
  return mine;
}
struct LastReplies {
  std::mutex mu;
  std::deque<LastReply> latest;  // the most recent first
};
// Never destroyed: a thread may still reply while the program exits.
LastReplies& Replies() {
  static auto* r = new LastReplies();
  return *r;
}
void NoteReply(const std::string& method, const std::string& url, size_t size) {
  LastReplies& r = Replies();
  const std::uint64_t self = ThreadNumber();
  std::lock_guard<std::mutex> l(r.mu);
  auto it = std::find_if(r.latest.begin(), r.latest.end(), [&](const LastReply& e) { return e.thread == self; });
  LastReply e = it == r.latest.end() ? LastReply{} : std::move(*it);
  if (it != r.latest.end()) r.latest.erase(it);
  e.thread = self;
  e.method = method;
  e.url = url;
  e.size = size;
  r.latest.push_front(std::move(e));
  if (r.latest.size() > kRepliesKept) r.latest.pop_back();
}
}  // namespace

core::Error OutOfMemoryAfterReply() {
  LastReplies& r = Replies();
  const std::uint64_t self = ThreadNumber();
  std::lock_guard<std::mutex> l(r.mu);
  for (const auto& e : r.latest) {
    if (e.thread == self) return OutOfMemoryReading(e.method, e.url, e.size, false);
  }
  return core::Error::New("not enough memory to finish the command");
}

core::Error OutOfMemoryReading(std::string_view method, std::string_view url, size_t size, bool partial) {
  std::string m;
  for (char c : method) m += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return core::Error::New("not enough memory to read the reply of " + m + " " + core::MaskURLPasswords(url) + " (" +
                          (partial ? "more than " : "") + ByteCountText(size) + ")");
}

// ---- BearerTransport ----

BearerTransport::BearerTransport(std::shared_ptr<Transport> base, std::string api_key)
    : base_(base ? std::move(base) : DefaultTransport()), api_key_(std::move(api_key)) {
  // Debug dumps mask the key wherever a reply echoes it.
  core::RegisterSecret(api_key_);
}

core::Result<Response> BearerTransport::RoundTrip(const core::Context& ctx, Request& req) {
  if (!api_key_.empty()) {
    std::string origin = OriginOf(req.url);
    bool chain_start = !req.left_origin && (req.first_origin.empty() || req.first_origin == origin);
    if (!origin.empty() && chain_start) req.headers.Set("Authorization", "Bearer " + api_key_);
  }
  return base_->RoundTrip(ctx, req);
}

// ---- Client ----

Client::Client(std::shared_ptr<Transport> transport, std::chrono::nanoseconds timeout)
    : transport_(transport ? std::move(transport) : DefaultTransport()), timeout_(timeout) {}

core::Result<Response> Client::Do(const core::Context& ctx, Request req) const {
  std::optional<core::Context> limited;
  std::function<void()> stop;
  if (timeout_ > std::chrono::nanoseconds(0)) {
    auto [c, cancel] =
        core::Context::WithTimeout(ctx, std::chrono::duration_cast<core::Context::Clock::duration>(timeout_));
    limited = std::move(c);
    stop = std::move(cancel);
  }
  const core::Context& rctx = limited ? *limited : ctx;
  struct StopOnExit {
    std::function<void()>& f;
    ~StopOnExit() {
      if (f) f();
    }
  } stop_on_exit{stop};

  // Our own time-out, not the caller's context, ended the exchange. The
  // limited context is asked first: a caller's cancel marks the caller
  // before it reaches the limited one, so an interrupt that lands between
  // the two looks is never taken for our time-out.
  auto timed_out = [&] { return limited && limited->Done() && !ctx.Done(); };
  auto timeout_error = [&](const Request& r) {
    return core::WrapText(core::ErrDeadlineExceeded(), internal::Op(r.method, r.url) + ": request timed out after " +
                                                           core::FormatDuration(timeout_));
  };

  if (auto bad = CheckScheme(req.method, req.url)) return core::Fail(*bad);
  req.first_origin = OriginOf(req.url);
  req.left_origin = false;
  for (int hops = 0;; ++hops) {
    if (timed_out()) return core::Fail(timeout_error(req));
    auto resp = transport_->RoundTrip(rctx, req);
    if (!resp) {
      if (timed_out()) return core::Fail(timeout_error(req));
      return resp;
    }

    bool keep_body = false;
    std::string method = req.method;
    switch (resp->status) {
      case 301:
      case 302:
      case 303:
        if (method != "GET" && method != "HEAD") method = "GET";
        break;
      case 307:
      case 308: keep_body = true; break;
      default: NoteReply(req.method, req.url, resp->body.size()); return resp;
    }
    auto loc = resp->headers.Get("Location");
    if (!loc || loc->empty()) return resp;  // a 3xx without a target is an answer in itself

    auto next = internal::ResolveReference(req.url, *loc);
    if (!next) {
      return core::Fail(core::Wrap(next.error(), internal::Op(req.method, req.url) +
                                                     ": failed to parse Location header \"" +
                                                     core::MaskURLPasswords(*loc) + "\""));
    }
    if (hops >= kMaxRedirects) {
      return core::Fail(internal::Op(method, *next) + ": stopped after " + std::to_string(kMaxRedirects) +
                        " redirects");
    }
    if (auto bad = CheckScheme(method, *next)) return core::Fail(*bad);

    bool leaves_origin = OriginOf(*next) != req.first_origin;
    if (leaves_origin && keep_body && req.body.has_value()) {
      // The body may carry a token or a provider key: it goes only where the
      // caller sent it.
      return core::Fail(internal::Op(req.method, req.url) +
                        ": redirect to another origin not followed with a request body: " +
                        core::Quote(core::MaskURLPasswords(*next)));
    }
    if (leaves_origin) {
      // Credentials belong to the origin the caller addressed; once the chain
      // has left it they are dropped for good: a hop back carries none.
      req.left_origin = true;
      std::vector<std::string> drop;
      for (const auto& [k, v] : req.headers.entries()) {
        if (IsSensitiveOnRedirect(k)) drop.push_back(k);
      }
      for (const auto& k : drop) req.headers.Del(k);
    }
    if (!keep_body) {
      req.body.reset();
      req.headers.Del("Content-Type");
      req.headers.Del("Content-Length");
    }
    req.method = method;
    req.url = std::move(*next);
  }
}

std::shared_ptr<Client> DefaultClient() {
  static const std::shared_ptr<Client> c = std::make_shared<Client>(DefaultTransport());
  return c;
}

}  // namespace httpx
