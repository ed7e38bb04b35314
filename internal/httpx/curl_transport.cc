// The curl transport. Each request runs on its own easy handle inside its own
// multi handle, so the calling thread can wait on the socket and on its
// context at once: cancelling the context wakes the wait and the transfer is
// dropped at once. Finished handle pairs go back to a pool, which keeps their
// connections (and TLS sessions) for the next request.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "internal/core/masking/masking.h"
#include "internal/core/strconv.h"
#include "internal/httpx/httpx.h"
#include "internal/httpx/internal.h"
#include "internal/platform/platform.h"

namespace httpx {
namespace {

// Longest idle wait between context checks; wake-ups make cancellation prompt,
// this only bounds the damage should one be missed.
constexpr int kPollMillis = 200;
constexpr size_t kMaxIdle = 16;

struct Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
};

class Pool {
 public:
  Handles Take() {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (!idle_.empty()) {
        Handles h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return Handles{curl_easy_init(), curl_multi_init()};
  }

  void Give(Handles h) {
    {
      std::lock_guard<std::mutex> l(mu_);
      if (idle_.size() < kMaxIdle) {
        idle_.push_back(h);
        return;
      }
    }
    Destroy(h);
  }

  void CloseIdle() {
    std::vector<Handles> idle;
    {
      std::lock_guard<std::mutex> l(mu_);
      idle.swap(idle_);
    }
    // A handle pair's connections live in its multi handle and end with it.
    for (const Handles& h : idle) Destroy(h);
  }

  static void Destroy(Handles h) {
    if (h.easy) curl_easy_cleanup(h.easy);
    if (h.multi) curl_multi_cleanup(h.multi);
  }

 private:
  std::mutex mu_;
  std::vector<Handles> idle_;
};

// Name look-ups and TLS sessions are shared by every handle of the pool, so
// a request that lands on another handle still skips a full handshake.
class Share {
 public:
  Share() : sh_(curl_share_init()) {
    if (!sh_) return;
    curl_share_setopt(sh_, CURLSHOPT_LOCKFUNC, Lock);
    curl_share_setopt(sh_, CURLSHOPT_UNLOCKFUNC, Unlock);
    curl_share_setopt(sh_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(sh_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  CURLSH* get() const { return sh_; }

 private:
  // curl calls these from C frames, where nothing may be thrown, and they
  // have no way to report a failure: so the lock is one that cannot fail.
  static internal::SpinLock& For(void* user, curl_lock_data d) noexcept {
    auto* self = static_cast<Share*>(user);
    return self->held_[static_cast<size_t>(d) < kLocks ? static_cast<size_t>(d) : 0];
  }
  static void Lock(CURL*, curl_lock_data d, curl_lock_access, void* user) noexcept { For(user, d).lock(); }
  static void Unlock(CURL*, curl_lock_data d, void* user) noexcept { For(user, d).unlock(); }

  static constexpr size_t kLocks = CURL_LOCK_DATA_LAST;
  CURLSH* sh_;
  internal::SpinLock held_[kLocks];
};

using core::EqualFold;

bool ValidHeaderName(std::string_view n) {
  if (n.empty()) return false;
  for (unsigned char c : n) {
    if (c <= ' ' || c >= 0x7f ||
        std::string_view("\"(),/:;<=>?@[\\]{}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

bool ValidHeaderValue(std::string_view v) {
  return std::none_of(v.begin(), v.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

bool IsLoopbackHost(std::string host) {
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (host == "localhost" || host.ends_with(".localhost") || host == "[::1]" || host == "::1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

struct Transfer {
  Response resp;
  size_t max_body = kMaxBodyBytes;
  bool too_large = false;
  CURL* easy = nullptr;
  const BodySink* sink = nullptr;
  bool sink_stopped = false;
  bool head_ready = false;  // resp carries status and headers for the sink
  size_t declared = 0;      // Content-Length of an uncompressed reply, 0 when unknown
  bool compressed = false;
  std::chrono::steady_clock::time_point last_byte = std::chrono::steady_clock::now();
  std::vector<std::pair<std::string, std::string>> headers;
  std::string errbuf = std::string(CURL_ERROR_SIZE + 1, '\0');
  // What a callback threw, kept without allocating: the failure may be the
  // very lack of memory.
  bool failed = false;
  bool out_of_memory = false;
  std::array<char, 256> failure{};
  size_t received = 0;        // body bytes curl handed over, all told
  bool headers_done = false;  // the blank line after the last header block came
  bool no_body = false;       // a HEAD request: a reply's Content-Length describes no body of its own
  bool decoded = true;        // curl decodes a compressed body, so the bound counts decoded bytes
  // The header block's Content-Length values, one per header line, as sent.
  std::vector<std::string> lengths;
  // The length they agree on, as sent, once the header block is whole.
  std::optional<std::string> length;
  // The body comes in chunks: curl then frames it by them, whatever the
  // Content-Length says.
  bool chunked = false;
  // Why the reply was refused on its headers, before any of its body was read.
  enum class Refused { kNo, kLengthNotANumber, kLengthsDiffer, kLengthTooLarge } refused = Refused::kNo;
};

void FillHead(Transfer& t);

bool IsTooLarge(CURLcode c) {
#if LIBCURL_VERSION_NUM >= 0x080600
  return c == CURLE_TOO_LARGE;
#else
  (void)c;
  return false;
#endif
}

// A body of many MiB is written once from end to end; touched page by page
// its first touch costs more than reading it, so huge pages are asked for.
void AdviseHugePages(char* p, size_t size) { platform::AdviseHugePages(p, size); }

// Grows the body buffer for `need` bytes without letting it pass the cap: a
// plain append doubles the capacity, so a reply just under the cap would hold
// twice the cap. Each step holds the old buffer and the new one at once, so
// a doubling that would pass half the cap goes to the cap instead: the last
// step then holds at most one and a half times the cap. The declared length
// of an uncompressed reply sizes the buffer once, saving the copies of
// repeated growth.
void Reserve(Transfer& t, size_t need) {
  std::string& b = t.resp.body;
  if (need <= b.capacity()) return;
  size_t want = std::max(need, b.capacity() * 2 <= t.max_body / 2 ? b.capacity() * 2 : t.max_body);
  if (b.empty() && t.declared > need) want = std::max(want, t.declared);
  internal::GrowTo(b, std::min(want, t.max_body));
  AdviseHugePages(b.data(), b.capacity());
}

// A byte count other than the one handed over ends the transfer.
#ifdef CURL_WRITEFUNC_ERROR
constexpr size_t kStop = CURL_WRITEFUNC_ERROR;
#else
constexpr size_t kStop = 0;
#endif

size_t ReadBody(Transfer* t, std::string_view piece) {
  t->last_byte = std::chrono::steady_clock::now();
  t->received += piece.size();
  if (t->sink && *t->sink) {
    if (!t->head_ready) FillHead(*t);
    if (t->resp.status >= 200 && t->resp.status < 300) {
      if (!(*t->sink)(t->resp, piece)) {
        t->sink_stopped = true;
        return kStop;
      }
      return piece.size();
    }
  }
  // curl hands over decoded bytes, so the limit holds whatever the encoding.
  if (piece.size() > t->max_body - t->resp.body.size()) {
    t->too_large = true;
    return kStop;
  }
  Reserve(*t, t->resp.body.size() + piece.size());
  t->resp.body.append(piece);
  return piece.size();
}

// Calls `each` with every element of a comma-separated header value, its
// blanks trimmed; stops when `each` returns false.
template <typename F>
bool EachElement(std::string_view value, F each) {
  for (;;) {
    const size_t comma = value.find(',');
    std::string_view e = value.substr(0, comma);
    const size_t b = e.find_first_not_of(" \t");
    e = b == std::string_view::npos ? std::string_view() : e.substr(b, e.find_last_not_of(" \t") - b + 1);
    if (!each(e)) return false;
    if (comma == std::string_view::npos) return true;
    value.remove_prefix(comma + 1);
  }
}

// The one length the header block's Content-Length values give, as sent: a
// value may be the same number repeated as a list, and the header may come
// more than once with it. Values that are no number of bytes, or numbers
// that differ, give none.
Transfer::Refused AgreedLength(const std::vector<std::string>& values, std::string& agreed) {
  Transfer::Refused why = Transfer::Refused::kNo;
  std::string_view first, first_digits;
  for (const std::string& v : values) {
    const bool whole = EachElement(v, [&](std::string_view e) {
      if (e.empty() || e.find_first_not_of("0123456789") != std::string_view::npos) {
        why = Transfer::Refused::kLengthNotANumber;
        return false;
      }
      // Compared as digits, so that numbers past any integer compare too.
      std::string_view digits = e.substr(std::min(e.find_first_not_of('0'), e.size() - 1));
      if (first.empty()) {
        first = e;
        first_digits = digits;
      } else if (digits != first_digits) {
        why = Transfer::Refused::kLengthsDiffer;
      }
      return true;
    });
    if (!whole) return why;
  }
  if (why == Transfer::Refused::kNo) agreed = std::string(first);
  return why;
}

// The reply's Content-Length, checked once its header block is whole (the
// encoding may come after it), before any of the body is read: one that is
// no number of bytes, values that differ, or one past the bound on what is
// kept of the body, are refused at once rather than read up to the bound or
// to the connection's end. A reply without a body of its own (to HEAD, 1xx,
// 204, 304) is let be, as is a stream's body, which goes to its reader with
// no bound. A chunked body's length is what its chunks carry, which the
// bound holds as they come: its Content-Length is no number to bound or to
// compare, but one that is no number at all is refused as ever (curl refuses
// most such on their line).
Transfer::Refused CheckLength(Transfer& t) {
  if (t.lengths.empty() || t.no_body) return Transfer::Refused::kNo;
  const std::string_view status = std::string_view(t.resp.status_text).substr(0, 3);
  if (status.starts_with('1') || status == "204" || status == "304") return Transfer::Refused::kNo;
  std::string v;
  const Transfer::Refused agreed = AgreedLength(t.lengths, v);
  if (agreed == Transfer::Refused::kLengthNotANumber) return agreed;
  if (t.chunked) return Transfer::Refused::kNo;
  if (agreed != Transfer::Refused::kNo) return agreed;
  t.length = v;
  size_t len = 0;
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), len);
  if (ec != std::errc() || p != v.data() + v.size()) return Transfer::Refused::kLengthTooLarge;
  if (len > static_cast<size_t>(std::numeric_limits<curl_off_t>::max())) return Transfer::Refused::kLengthTooLarge;
  const bool streamed = t.sink && *t.sink && status.starts_with('2');
  // A compressed body is bounded once decoded, so its length on the wire
  // says nothing of that; a number past any length is refused even so.
  const bool bounded = !streamed && !(t.compressed && t.decoded);
  if (bounded && len > t.max_body) return Transfer::Refused::kLengthTooLarge;
  // Sizes the body's buffer once.
  if (!t.compressed) t.declared = std::min(len, t.max_body);
  return Transfer::Refused::kNo;
}

size_t ReadHeader(Transfer* t, std::string_view line) {
  const size_t whole = line.size();
  t->last_byte = std::chrono::steady_clock::now();
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after 1xx replies): start the reply afresh.
    t->headers_done = false;
    t->headers.clear();
    t->resp.body.clear();
    t->declared = 0;
    t->compressed = false;
    t->head_ready = false;
    t->lengths.clear();
    t->length.reset();
    t->chunked = false;
    size_t sp = line.find(' ');
    t->resp.proto = std::string(line.substr(0, sp));
    std::string_view rest = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    t->resp.status_text = std::string(rest);
    return whole;
  }
  if (line.empty()) {
    // Checked once, at the end of the header block: trailers after a
    // chunked body end with a blank line too.
    if (!t->headers_done && (t->refused = CheckLength(*t)) != Transfer::Refused::kNo) return kStop;
    t->headers_done = true;
    return whole;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // Folded continuation of the previous header; a line of blanks alone
    // adds nothing to it.
    size_t first = line.find_first_not_of(" \t");
    if (!t->headers.empty() && first != std::string_view::npos) {
      std::string_view more = line.substr(first);
      while (!more.empty() && (more.back() == ' ' || more.back() == '\t')) more.remove_suffix(1);
      std::string& value = t->headers.back().second;
      if (!value.empty()) value += ' ';
      value += more;
    }
    return whole;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return whole;
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  size_t b = value.find_first_not_of(" \t");
  value = b == std::string_view::npos ? std::string_view() : value.substr(b);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  if (t->headers_done) {
    // A trailer after a chunked body: it frames nothing.
  } else if (EqualFold(name, "Content-Length")) {
    t->lengths.emplace_back(value);
  } else if (EqualFold(name, "Transfer-Encoding")) {
    // curl reads the body in chunks when any coding named is chunked.
    EachElement(value, [t](std::string_view e) {
      t->chunked |= EqualFold(e, "chunked");
      return true;
    });
  } else if (EqualFold(name, "Content-Encoding") && !value.empty() && !EqualFold(value, "identity")) {
    t->compressed = true;
  }
  t->headers.emplace_back(std::string(name), std::string(value));
  return whole;
}

// curl calls these from C frames: nothing may unwind through them, so
// whatever a read throws ends the transfer, and the request fails saying so.
template <size_t (*Read)(Transfer*, std::string_view)>
size_t Guarded(char* data, size_t size, size_t n, void* user) noexcept {
  auto* t = static_cast<Transfer*>(user);
  auto fail = [t](const char* why) noexcept {
    t->failed = true;
    std::strncpy(t->failure.data(), why, t->failure.size() - 1);
    return kStop;
  };
  try {
    return Read(t, std::string_view(data, size * n));
  } catch (const std::bad_alloc&) {
    t->out_of_memory = true;
    return fail("out of memory");
  } catch (const std::exception& e) {
    return fail(e.what());
  } catch (...) {
    return fail("unknown failure");
  }
}

void FillStatusText(Response& r) {
  // The phrase as received; HTTP/2 sends none, so use the standard one.
  std::string_view st = r.status_text;
  std::string_view reason = st.size() > 3 ? st.substr(3) : std::string_view();
  while (reason.starts_with(' ')) reason.remove_prefix(1);
  if (st.size() < 3 || reason.empty()) {
    std::string phrase = StatusText(r.status);
    r.status_text = std::to_string(r.status) + (phrase.empty() ? "" : " " + phrase);
  }
}

// The reply's status and headers, for a sink that sees the body before the
// transfer ends.
void FillHead(Transfer& t) {
  long code = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
  t.resp.status = static_cast<int>(code);
  t.resp.headers = Headers();
  for (const auto& [k, v] : t.headers) t.resp.headers.Add(k, v);
  FillStatusText(t.resp);
  t.head_ready = true;
}

// Lets a cancelled context wake the thread that waits in curl_multi_poll,
// without racing the handle's return to the pool.
struct Waker {
  std::mutex mu;
  CURLM* multi = nullptr;
  void Wake() {
    std::lock_guard<std::mutex> l(mu);
    if (multi) curl_multi_wakeup(multi);
  }
  void Detach() {
    std::lock_guard<std::mutex> l(mu);
    multi = nullptr;
  }
};

struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl_slist_free_all(list); }
  void Add(const std::string& s) { list = curl_slist_append(list, s.c_str()); }
};

class CurlTransport final : public Transport {
 public:
  CurlTransport() { internal::GlobalInit(); }

  core::Result<Response> RoundTrip(const core::Context& ctx, Request& req) override {
    const std::string op = internal::Op(req.method, req.url);
    if (auto err = ctx.Err()) return core::Fail(core::Wrap(*err, op));
    if (req.method.empty() || !ValidHeaderName(req.method)) {
      return core::Fail(op + ": invalid method " + req.method);
    }

    SList headers;
    bool has_accept = false, has_encoding = false, has_type = false;
    for (const auto& [k, v] : req.headers.entries()) {
      if (!ValidHeaderName(k)) return core::Fail(op + ": invalid header field name \"" + k + "\"");
      if (!ValidHeaderValue(v)) return core::Fail(op + ": invalid header field value for \"" + k + "\"");
      // curl computes the framing headers itself.
      if (EqualFold(k, "Content-Length") || EqualFold(k, "Transfer-Encoding")) continue;
      has_accept |= EqualFold(k, "Accept");
      has_encoding |= EqualFold(k, "Accept-Encoding");
      has_type |= EqualFold(k, "Content-Type");
      headers.Add(v.empty() ? k + ";" : k + ": " + v);
    }
    // Suppress what curl would add on its own, so only the caller's headers go.
    if (!has_accept) headers.Add("Accept:");
    headers.Add("Expect:");
    bool has_body = req.body.has_value();
    static const std::string kEmpty;
    const std::string* body = has_body ? &*req.body : &kEmpty;
    bool send_body = has_body || req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (send_body && !has_type) headers.Add("Content-Type:");

    Handles h = pool_.Take();
    if (!h.easy || !h.multi) {
      Pool::Destroy(h);
      return core::Fail(op + ": cannot create a curl handle");
    }
    CURL* e = h.easy;
    curl_easy_reset(e);
    Transfer t;
    t.max_body = req.max_body;
    t.no_body = req.method == "HEAD";
    t.decoded = !has_encoding;
    t.easy = e;
    if (req.on_body) t.sink = &req.on_body;
    if (share_.get()) curl_easy_setopt(e, CURLOPT_SHARE, share_.get());
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // A cancelled lookup must not hold the caller until the resolver returns.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
    curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errbuf.data());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, Guarded<ReadBody>);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, Guarded<ReadHeader>);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.list);
#ifdef _WIN32
    curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
#endif
    if (has_encoding) {
      // The caller negotiates the encoding itself and gets the bytes as sent.
      curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    } else {
      curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    }
    // A local deployment is never reached through a proxy.
    std::string origin = OriginOf(req.url);
    if (auto at = origin.find("://"); at != std::string::npos) {
      std::string hostport = origin.substr(at + 3);
      std::string host = hostport.substr(0, hostport.rfind(':'));
      if (IsLoopbackHost(host)) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    }
    if (req.method == "GET" && !has_body) {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (req.method == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (send_body) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
      }
      curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
    }

    auto waker = std::make_shared<Waker>();
    waker->multi = h.multi;
    auto hook = ctx.OnDone([waker] { waker->Wake(); });

    std::optional<CURLcode> result;
    std::optional<std::string> multi_error;
    bool idle_expired = false;
    const auto idle = std::chrono::duration_cast<std::chrono::steady_clock::duration>(req.idle_timeout);
    curl_multi_add_handle(h.multi, e);
    while (!ctx.Done()) {
      if (idle > idle.zero() && std::chrono::steady_clock::now() - t.last_byte > idle) {
        idle_expired = true;
        break;
      }
      int running = 0;
      CURLMcode mc = curl_multi_perform(h.multi, &running);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(h.multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) result = msg->data.result;
      }
      if (result) break;
      mc = curl_multi_poll(h.multi, nullptr, 0, kPollMillis, nullptr);
      if (mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        break;
      }
    }
    curl_multi_remove_handle(h.multi, e);
    waker->Detach();
    hook.reset();

    long code = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &code);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    pool_.Give(h);

    if (!result) {
      if (auto err = ctx.Err()) return core::Fail(core::Wrap(*err, op));
      if (idle_expired) {
        return core::Fail(core::WrapText(core::ErrDeadlineExceeded(),
                                         op + ": no data received for " + core::FormatDuration(req.idle_timeout)));
      }
      return core::Fail(op + ": " + multi_error.value_or("transfer interrupted"));
    }
    if (t.out_of_memory) {
      // Said in the user's words, with the size that did not fit: the
      // declared one, else what had come so far.
      const size_t size = t.declared > 0 ? t.declared : t.received;
      return core::Fail(OutOfMemoryReading(req.method, req.url, size, t.declared == 0));
    }
    if (t.failed) return core::Fail(op + ": reading the reply failed: " + std::string(t.failure.data()));
    if (t.refused == Transfer::Refused::kLengthTooLarge) {
      // The digits are the server's, and may be a header line's worth.
      const std::string& v = *t.length;
      const std::string words =
          op + ": reply body larger than " + SizeText(t.max_body) + ": the reply's Content-Length is ";
      if (v.size() > 20) return core::Fail(words + "a number of " + std::to_string(v.size()) + " digits");
      return core::Fail(core::Said({words, core::ServiceText(v), " bytes"}));
    }
    // curl refuses some such values itself, before they reach the header
    // reader, in words of its own.
    const bool curl_refused_length = result == CURLE_WEIRD_SERVER_REPLY && !t.headers_done &&
                                     std::string_view(t.errbuf.c_str()).starts_with("Invalid Content-Length");
    if (t.refused == Transfer::Refused::kLengthNotANumber || curl_refused_length)
      return core::Fail(op + ": the reply's Content-Length is not a number of bytes");
    if (t.refused == Transfer::Refused::kLengthsDiffer)
      return core::Fail(op + ": the reply has conflicting Content-Length values");
    if (*result != CURLE_OK && !t.sink_stopped) {
      if (auto err = ctx.Err()) return core::Fail(core::Wrap(*err, op));
      if (t.too_large) return core::Fail(op + ": reply body larger than " + SizeText(t.max_body));
      // curl refuses a header line over its bound as if memory had run out
      // (newer versions: as too large), before any body came.
      if (!t.headers_done && (*result == CURLE_OUT_OF_MEMORY || IsTooLarge(*result)))
        return core::Fail(op + ": the reply's headers are too large (a header line may hold at most " +
                          std::to_string(kMaxHeaderLine >> 10) + " KiB)");
      std::string why = t.errbuf.c_str();
      if (why.empty()) why = curl_easy_strerror(*result);
      return core::Fail(op + ": " + core::MaskURLPasswords(why));
    }

    Response& r = t.resp;
    r.headers = Headers();
    for (auto& [k, v] : t.headers) r.headers.Add(std::move(k), std::move(v));
    r.status = static_cast<int>(code);
    FillStatusText(r);
    if (!has_encoding) {
      auto enc = r.headers.Get("Content-Encoding");
      if (enc && !enc->empty() && !EqualFold(*enc, "identity")) {
        r.headers.Del("Content-Encoding");
        r.headers.Del("Content-Length");
        r.uncompressed = true;
      }
    }
    return std::move(r);
  }

  void CloseIdle() { pool_.CloseIdle(); }

 private:
  Share share_;  // outlives the pool's handles: both live as long as the process
  Pool pool_;
};

const std::shared_ptr<CurlTransport>& TheTransport() {
  // Never destroyed: requests may still run on other threads while the
  // process exits.
  static const auto* t = new std::shared_ptr<CurlTransport>(std::make_shared<CurlTransport>());
  return *t;
}

}  // namespace

std::shared_ptr<Transport> DefaultTransport() { return TheTransport(); }

void CloseIdleConnections() { TheTransport()->CloseIdle(); }

}  // namespace httpx
