#include "internal/httpx/httpx.h"

#include <gtest/gtest.h>

#include <zlib.h>
#include "internal/core/masking/masking.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "internal/httpx/internal.h"
#include "internal/httpx/loopback_server_test.h"

namespace httpx {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::RawServer;

core::Context Bg() { return core::Context::Background(); }

Client Plain(std::chrono::nanoseconds timeout = {}) { return Client(DefaultTransport(), timeout); }

Client WithKey(std::string key) {
  return Client(std::make_shared<BearerTransport>(DefaultTransport(), std::move(key)));
}

Request Get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

TEST(HttpxTest, HeadersBodyRoundTrip) {
  LoopbackServer srv;
  srv.server.Post("/echo", [](const httplib::Request& q, httplib::Response& s) {
    s.status = 201;
    s.set_header("X-Method", q.method);
    s.set_header("X-Got", q.get_header_value("X-Test"));
    s.set_header("X-Type", q.get_header_value("Content-Type"));
    s.set_header("X-Has-Accept", q.has_header("Accept") ? "yes" : "no");
    s.set_header("X-Multi", "one");
    s.set_header("X-Multi", "two");
    s.set_content("got:" + q.body, "text/plain");
  });
  srv.Start();

  Request r;
  r.method = "POST";
  r.url = srv.URL("/echo");
  r.headers.Set("X-Test", "v1");
  r.headers.Set("Content-Type", "application/json");
  r.body = R"({"a":1})";
  auto resp = Plain().Do(Bg(), r);
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status, 201);
  EXPECT_EQ(resp->status_text, "201 Created");
  EXPECT_EQ(resp->proto, "HTTP/1.1");
  EXPECT_EQ(resp->body, R"(got:{"a":1})");
  EXPECT_EQ(resp->headers.Get("x-method"), "POST");
  EXPECT_EQ(resp->headers.Get("X-Got"), "v1");
  EXPECT_EQ(resp->headers.Get("X-Type"), "application/json");
  EXPECT_EQ(resp->headers.Get("X-Has-Accept"), "no");
  std::vector<std::string> multi;
  for (const auto& [k, v] : resp->headers.entries()) {
    if (k == "X-Multi") multi.push_back(v);
  }
  EXPECT_EQ(multi, (std::vector<std::string>{"one", "two"}));
}

// Each thread's failure after a reply names that thread's reply, however
// many threads replied and ended since (the dashboard's loads run on threads
// that end): nothing of it is freed as a thread exits.
TEST(HttpxTest, TheReplyAFailureNamesIsTheThreadsOwn) {
  LoopbackServer srv;
  srv.server.Get(R"(/r/(\d+))", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(std::string(static_cast<size_t>(std::stoi(q.matches[1])), 'x'), "text/plain");
  });
  srv.Start();
  core::RegisterSecret("reply-known-0123456789");
  // Eight requests start at once, so they contend for what the transport's
  // handles share. A request that stalls ends with its context; a thread
  // that never ends fails the test after a bound instead of holding the
  // run, and is left behind, touching only what it owns.
  struct Round {
    std::mutex mu;
    std::condition_variable ended_cv;
    std::vector<std::string> said = std::vector<std::string>(8), masked = std::vector<std::string>(8);
    std::vector<bool> ended = std::vector<bool>(8);
  };
  for (int round = 0; round < 4; ++round) {
    auto st = std::make_shared<Round>();
    auto [ctx, cancel] = core::Context::WithTimeout(Bg(), 60s);
    const core::Context request_ctx = ctx;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < st->said.size(); ++i) {
      threads.emplace_back([st, request_ctx, i, url = srv.URL("/r/" + std::to_string(100 + i))] {
        Request r;
        r.method = "GET";
        r.url = url;
        auto resp = Plain().Do(request_ctx, r);
        std::string said, masked;
        if (!resp) {
          said = resp.error().Text();
        } else {
          said = OutOfMemoryAfterReply().Text();
          // What a load does next with its reply: mask it to be shown.
          masked = core::MaskShown("token=reply-known-0123456789 " + resp->body);
        }
        std::lock_guard<std::mutex> l(st->mu);
        st->said[i] = std::move(said);
        st->masked[i] = std::move(masked);
        st->ended[i] = true;
        st->ended_cv.notify_all();
      });
    }
    std::unique_lock<std::mutex> l(st->mu);
    const bool all_ended = st->ended_cv.wait_for(
        l, 90s, [&] { return std::all_of(st->ended.begin(), st->ended.end(), [](bool e) { return e; }); });
    if (!all_ended) {
      for (size_t i = 0; i < st->ended.size(); ++i) {
        if (!st->ended[i]) {
          ADD_FAILURE() << "round " << round << ": the thread of GET " << srv.URL("/r/" + std::to_string(100 + i))
                        << " has not ended after 90 s, past its request's 60 s deadline";
        }
      }
      l.unlock();
      cancel();
      for (auto& t : threads) t.detach();
      return;
    }
    l.unlock();
    for (auto& t : threads) t.join();
    cancel();
    for (size_t i = 0; i < st->said.size(); ++i) {
      EXPECT_EQ(st->said[i], "not enough memory to read the reply of GET " + srv.URL("/r/" + std::to_string(100 + i)) +
                                 " (" + std::to_string(100 + i) + " bytes)");
      EXPECT_EQ(st->masked[i].find("reply-known"), std::string::npos) << st->masked[i];
    }
  }
  // A thread that never had a reply says so without one.
  std::string none;
  std::thread([&] { none = OutOfMemoryAfterReply().Text(); }).join();
  EXPECT_EQ(none, "not enough memory to finish the command");
}

// The lock that curl's shared caches are kept under leaves no thread asleep
// on a lock no one holds, however the releases and the waits interleave. Each
// round's threads count under it. A thread left asleep makes the count stop
// short of its end for good: a round whose count has not moved for a minute
// while threads remain fails, the stuck ones left behind with what they own.
// A busy machine only slows the count, which keeps moving.
TEST(HttpxTest, TheShareLockWakesEveryWaiter) {
  struct Round {
    internal::SpinLock lock;
    long counted = 0;  // under `lock`
    std::atomic<long> moved{0};
    std::mutex mu;
    std::condition_variable ended_cv;
    int ended = 0;
  };
  constexpr int kThreads = 8, kTimes = 20000, kRounds = 100;
  for (int round = 0; round < kRounds; ++round) {
    auto st = std::make_shared<Round>();
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([st] {
        for (int k = 0; k < kTimes; ++k) {
          st->lock.lock();
          ++st->counted;
          st->lock.unlock();
          st->moved.fetch_add(1, std::memory_order_relaxed);
        }
        std::lock_guard<std::mutex> l(st->mu);
        ++st->ended;
        st->ended_cv.notify_all();
      });
    }
    std::unique_lock<std::mutex> l(st->mu);
    for (long seen = -1;;) {
      if (st->ended_cv.wait_for(l, 60s, [&] { return st->ended == kThreads; })) break;
      const long now = st->moved.load(std::memory_order_relaxed);
      if (now == seen) {
        // Only a stuck round's threads are let go: a thread detached while
        // it ends is a race of the Windows threads library's own.
        for (auto& t : threads) t.detach();
        FAIL() << "round " << round << ": " << kThreads - st->ended << " of " << kThreads
               << " threads still wait for the lock, which no thread took for 60 s";
      }
      seen = now;
    }
    l.unlock();
    for (auto& t : threads) t.join();
    st->lock.lock();
    EXPECT_EQ(st->counted, long{kThreads} * kTimes) << "round " << round;
    st->lock.unlock();
  }
}

TEST(HttpxTest, MethodsWithoutBodyCarryNoFormContentType) {
  LoopbackServer srv;
  srv.server.Delete("/x", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(q.method + "|" + q.get_header_value("Content-Type") + "|" + q.body, "text/plain");
  });
  srv.server.Post("/x", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(q.method + "|" + q.get_header_value("Content-Type") + "|" + q.get_header_value("Content-Length"),
                  "text/plain");
  });
  srv.Start();
  Request del = Get(srv.URL("/x"));
  del.method = "DELETE";
  auto r1 = Plain().Do(Bg(), del);
  ASSERT_TRUE(r1) << r1.error().Text();
  EXPECT_EQ(r1->body, "DELETE||");
  Request post = Get(srv.URL("/x"));
  post.method = "POST";
  auto r2 = Plain().Do(Bg(), post);
  ASSERT_TRUE(r2) << r2.error().Text();
  EXPECT_EQ(r2->body, "POST||0");
}

TEST(HttpxTest, BearerHeaderOnlyWithKey) {
  LoopbackServer srv;
  srv.server.Get("/auth", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(q.has_header("Authorization") ? q.get_header_value("Authorization") : "<none>", "text/plain");
  });
  srv.Start();
  struct Case {
    std::string key, want;
  };
  for (const Case& c : {Case{"k-123", "Bearer k-123"}, Case{"", "<none>"}}) {
    auto resp = WithKey(c.key).Do(Bg(), Get(srv.URL("/auth")));
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(resp->body, c.want) << "key " << c.key;
  }
}

TEST(HttpxTest, KeyStaysWithItsOrigin) {
  LoopbackServer home;
  LoopbackServer other;
  other.server.Get("/dest", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content("other:" + q.get_header_value("Authorization") + ":" + q.get_header_value("Cookie"), "text/plain");
  });
  // Back to the deployment, at a path the other host chose.
  const std::string back = home.URL("/dest");
  other.server.Get("/back", [back](const httplib::Request&, httplib::Response& s) { s.set_redirect(back, 302); });
  other.Start();
  const std::string away = other.URL("/dest");
  const std::string bounce = other.URL("/back");
  home.server.Get("/same", [](const httplib::Request&, httplib::Response& s) { s.set_redirect("/dest", 302); });
  home.server.Get("/cross", [away](const httplib::Request&, httplib::Response& s) { s.set_redirect(away, 302); });
  home.server.Get("/bounce", [bounce](const httplib::Request&, httplib::Response& s) { s.set_redirect(bounce, 302); });
  home.server.Get("/dest", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content("home:" + q.get_header_value("Authorization") + ":" + q.get_header_value("Cookie"), "text/plain");
  });
  home.Start();

  auto same = WithKey("secret").Do(Bg(), Get(home.URL("/same")));
  ASSERT_TRUE(same) << same.error().Text();
  EXPECT_EQ(same->body, "home:Bearer secret:");

  auto cross = WithKey("secret").Do(Bg(), Get(home.URL("/cross")));
  ASSERT_TRUE(cross) << cross.error().Text();
  EXPECT_EQ(cross->body, "other::");

  // Credentials the caller set itself are dropped on the hop as well.
  Request own = Get(home.URL("/cross"));
  own.headers.Set("Authorization", "Basic abc");
  own.headers.Set("Cookie", "s=1");
  auto cross2 = Plain().Do(Bg(), own);
  ASSERT_TRUE(cross2) << cross2.error().Text();
  EXPECT_EQ(cross2->body, "other::");

  // Dropped for good: a hop back to the deployment carries no credential,
  // the key or the caller's own.
  auto back_home = WithKey("secret").Do(Bg(), Get(home.URL("/bounce")));
  ASSERT_TRUE(back_home) << back_home.error().Text();
  EXPECT_EQ(back_home->body, "home::");
  Request own_back = Get(home.URL("/bounce"));
  own_back.headers.Set("Authorization", "Basic abc");
  own_back.headers.Set("Cookie", "s=1");
  auto back_home2 = WithKey("secret").Do(Bg(), own_back);
  ASSERT_TRUE(back_home2) << back_home2.error().Text();
  EXPECT_EQ(back_home2->body, "home::");
}

// A body may carry a token or a provider key: a 307/308 that would resend it
// to another origin is refused, naming the target; the same hop without a
// body, or within the origin, is followed.
TEST(HttpxTest, BodiesStayWithTheirOrigin) {
  LoopbackServer other;
  auto echo = [](const httplib::Request& q, httplib::Response& s) {
    s.set_content("other:" + q.method + "|" + q.body, "text/plain");
  };
  other.server.Post("/dest", echo);
  other.server.Get("/dest", echo);
  other.server.Delete("/dest", echo);
  other.Start();
  const std::string away = other.URL("/dest");
  LoopbackServer home;
  auto redirect = [away](const httplib::Request& q, httplib::Response& s) {
    s.set_redirect(q.path.find("same") != std::string::npos ? "/dest" : away, std::stoi(q.matches[1]));
  };
  home.server.Post(R"(/(?:cross|same)/(\d+))", redirect);
  home.server.Delete(R"(/(?:cross|same)/(\d+))", redirect);
  home.server.Post("/dest", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content("home:" + q.method + "|" + q.body, "text/plain");
  });
  home.Start();
  struct Case {
    const char* path;
    const char* method;
    std::optional<std::string> body;
    std::string want;  // the reply body, or the error text's ending
    bool ok;
  } cases[] = {
      {"/cross/307", "POST", "token=abc",
       ": redirect to another origin not followed with a request body: \"" + away + "\"", false},
      {"/cross/308", "POST", "token=abc",
       ": redirect to another origin not followed with a request body: \"" + away + "\"", false},
      {"/cross/307", "DELETE", std::nullopt, "other:DELETE|", true},
      {"/cross/302", "POST", "token=abc", "other:GET|", true},
      {"/same/307", "POST", "token=abc", "home:POST|token=abc", true},
  };
  for (const auto& c : cases) {
    Request r = Get(home.URL(c.path));
    r.method = c.method;
    r.body = c.body;
    auto resp = Plain().Do(Bg(), r);
    if (c.ok) {
      ASSERT_TRUE(resp) << c.path << " " << resp.error().Text();
      EXPECT_EQ(resp->body, c.want) << c.path;
      continue;
    }
    ASSERT_FALSE(resp) << c.path << " " << resp->body;
    EXPECT_TRUE(resp.error().Text().ends_with(c.want)) << resp.error().Text();
  }
}

TEST(HttpxTest, RedirectMethodRewriting) {
  LoopbackServer srv;
  srv.server.Post(R"(/r/(\d+))", [](const httplib::Request& q, httplib::Response& s) {
    s.set_redirect("/echo", std::stoi(q.matches[1]));
  });
  auto echo = [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(q.method + "|" + q.body + "|" + q.get_header_value("Content-Type"), "text/plain");
  };
  srv.server.Get("/echo", echo);
  srv.server.Post("/echo", echo);
  srv.Start();
  struct Case {
    int code;
    std::string want;
  };
  for (const Case& c : {Case{301, "GET||"}, Case{302, "GET||"}, Case{303, "GET||"},
                        Case{307, "POST|payload|text/x-test"}, Case{308, "POST|payload|text/x-test"}}) {
    Request r = Get(srv.URL("/r/" + std::to_string(c.code)));
    r.method = "POST";
    r.body = "payload";
    r.headers.Set("Content-Type", "text/x-test");
    auto resp = Plain().Do(Bg(), r);
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(resp->status, 200);
    EXPECT_EQ(resp->body, c.want) << c.code;
  }
}

TEST(HttpxTest, RedirectLimitsAndSchemes) {
  LoopbackServer srv;
  srv.server.Get("/loop", [](const httplib::Request&, httplib::Response& s) { s.set_redirect("/loop", 302); });
  srv.server.Get("/file",
                 [](const httplib::Request&, httplib::Response& s) { s.set_redirect("file:///etc/passwd", 302); });
  srv.server.Get("/bare", [](const httplib::Request&, httplib::Response& s) { s.status = 302; });
  srv.Start();

  auto loop = Plain().Do(Bg(), Get(srv.URL("/loop")));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().Text(), "Get \"" + srv.URL("/loop") + "\": stopped after 10 redirects");

  auto file = Plain().Do(Bg(), Get(srv.URL("/file")));
  ASSERT_FALSE(file);
  EXPECT_NE(file.error().Text().find("unsupported protocol scheme \"file\""), std::string::npos) << file.error().Text();

  auto ftp = Plain().Do(Bg(), Get("ftp://127.0.0.1/x"));
  ASSERT_FALSE(ftp);
  EXPECT_EQ(ftp.error().Text(), "Get \"ftp://127.0.0.1/x\": unsupported protocol scheme \"ftp\"");

  auto bare = Plain().Do(Bg(), Get(srv.URL("/bare")));
  ASSERT_TRUE(bare) << bare.error().Text();
  EXPECT_EQ(bare->status, 302);
}

TEST(HttpxTest, WholeRequestTimeOut) {
  LoopbackServer srv;
  srv.server.Get("/slow", [&srv](const httplib::Request&, httplib::Response& s) {
    srv.Hold(120s);
    s.set_content("late", "text/plain");
  });
  srv.Start();
  auto start = std::chrono::steady_clock::now();
  auto resp = Plain(200ms).Do(Bg(), Get(srv.URL("/slow")));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(resp);
  // Far below the reply's wait, however busy the machine.
  EXPECT_LT(took, 60s);
  EXPECT_EQ(resp.error().Text(), "Get \"" + srv.URL("/slow") + "\": request timed out after 200ms");
  EXPECT_TRUE(resp.error().Is(core::ErrDeadlineExceeded()));
}

TEST(HttpxTest, CancellationAbortsRequestInFlight) {
  LoopbackServer srv;
  std::atomic<bool> arrived{false};
  srv.server.Get("/hang", [&](const httplib::Request&, httplib::Response& s) {
    arrived = true;
    srv.Hold(120s);
    s.set_content("late", "text/plain");
  });
  srv.Start();
  auto [ctx, cancel] = core::Context::WithCancel(Bg());
  std::thread canceller([&, cancel = cancel] {
    while (!arrived) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(50ms);
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto resp = Plain().Do(ctx, Get(srv.URL("/hang")));
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Is(core::ErrCanceled())) << resp.error().Text();
  EXPECT_EQ(resp.error().Text(), "Get \"" + srv.URL("/hang") + "\": context canceled");
  EXPECT_LT(took, 60s);

  // An already cancelled context sends nothing.
  auto again = Plain().Do(ctx, Get(srv.URL("/hang")));
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().Is(core::ErrCanceled()));
}

TEST(HttpxTest, GzipDecodedTransparently) {
  static const char kGzip[] =
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\x2f\x2a\x4b\xcc\x4b\x55\x48\x1e\xa5\x47\xe9\x51\x7a\x94\x1e"
      "\xa5\x47\x69\x12\x68\x00\xd1\x48\xa5\x11\x40\x06\x00\x00";
  LoopbackServer srv;
  srv.server.Get("/z", [](const httplib::Request& q, httplib::Response& s) {
    s.set_header("X-Asked", q.get_header_value("Accept-Encoding"));
    s.set_header("Content-Encoding", "gzip");
    s.set_content(std::string(kGzip, sizeof kGzip - 1), "text/plain");
  });
  srv.Start();
  auto resp = Plain().Do(Bg(), Get(srv.URL("/z")));
  ASSERT_TRUE(resp) << resp.error().Text();
  std::string want;
  for (int i = 0; i < 200; ++i) want += "corvane ";
  EXPECT_EQ(resp->body, want);
  EXPECT_TRUE(resp->uncompressed);
  EXPECT_FALSE(resp->headers.Has("Content-Encoding"));
  EXPECT_NE(resp->headers.Get("X-Asked").value_or("").find("gzip"), std::string::npos);
}

// `n` zero bytes compressed in gzip (windowBits 31) or zlib "deflate" (15)
// form, streamed so the plain text never sits in memory.
std::string Zeros(size_t n, int window_bits) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY), Z_OK);
  static const std::string kChunk(1 << 20, '\0');
  std::string out;
  char buf[1 << 16];
  size_t left = n;
  int flush = Z_NO_FLUSH;
  do {
    size_t take = std::min(left, kChunk.size());
    left -= take;
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kChunk.data()));
    z.avail_in = static_cast<uInt>(take);
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      deflate(&z, flush);
      out.append(buf, sizeof buf - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A reply body past the limit fails, counted after decompression, whatever
// the encoding; one at the limit still arrives whole.
TEST(HttpxTest, OversizedBodiesFail) {
  constexpr size_t kLimit = size_t{1} << 20;
  struct Case {
    const char* name;
    const char* encoding;  // nullptr: sent as is
    std::string body;
    size_t limit;
    bool ok;
  } cases[] = {
      {"plain at the limit", nullptr, std::string(kLimit, 'x'), kLimit, true},
      {"plain past it", nullptr, std::string(kLimit + 1, 'x'), kLimit, false},
      {"gzip past it", "gzip", Zeros(4 * kLimit, 31), kLimit, false},
      {"deflate past it", "deflate", Zeros(4 * kLimit, 15), kLimit, false},
      {"gzip at the limit", "gzip", Zeros(kLimit, 31), kLimit, true},
      // The default: 256 MiB, from a body of a few hundred KiB.
      {"gzip past the default", "gzip", Zeros(kMaxBodyBytes + 1, 31), kMaxBodyBytes, false},
  };
  for (const auto& c : cases) {
    LoopbackServer srv;
    srv.server.Get("/big", [&](const httplib::Request&, httplib::Response& s) {
      if (c.encoding) s.set_header("Content-Encoding", c.encoding);
      // A plain body in a type the test server never compresses, so that
      // it comes with its length on every build of the server.
      s.set_content(c.body, c.encoding ? "application/json" : "application/octet-stream");
    });
    srv.Start();
    Request req = Get(srv.URL("/big"));
    req.max_body = c.limit;
    auto resp = Plain().Do(Bg(), std::move(req));
    if (c.ok) {
      ASSERT_TRUE(resp) << c.name << ": " << resp.error().Text();
      EXPECT_EQ(resp->body.size(), c.limit) << c.name;
      // Growing the buffer never reserves past the cap.
      EXPECT_LE(resp->body.capacity(), c.limit) << c.name;
      continue;
    }
    ASSERT_FALSE(resp) << c.name;
    std::string want = c.limit == kMaxBodyBytes ? "256 MiB" : "1 MiB";
    // A plain body's length is refused on its header, before it is read.
    if (!c.encoding) want += ": the reply's Content-Length is " + std::to_string(c.body.size()) + " bytes";
    EXPECT_EQ(resp.error().Text(), "Get \"" + srv.URL("/big") + "\": reply body larger than " + want) << c.name;
  }
}

TEST(HttpxTest, PathSentAsBuilt) {
  LoopbackServer srv;
  srv.server.Get(".*", [](const httplib::Request& q, httplib::Response& s) { s.set_content(q.path, "text/plain"); });
  srv.Start();
  auto resp = Plain().Do(Bg(), Get(srv.URL("/a/../b/./c/%2E%2E/d")));
  ASSERT_TRUE(resp) << resp.error().Text();
  // The server decodes %2E itself; what matters is that no segment was removed.
  EXPECT_EQ(resp->body, "/a/../b/./c/../d");
}

TEST(HttpxTest, ConcurrentRequestsAndReuse) {
  LoopbackServer srv;
  srv.server.Get("/n", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(q.get_param_value("i") + "@" + std::to_string(q.remote_port), "text/plain");
  });
  // The server would close a connection after a few requests, and the last
  // check would then see a new one for a reason of its own.
  srv.server.set_keep_alive_max_count(1000);
  srv.Start();
  auto client = std::make_shared<Client>(std::make_shared<BearerTransport>(DefaultTransport(), "k"));
  constexpr int kThreads = 6, kEach = 15;
  std::atomic<int> good{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        std::string id = std::to_string(t * 1000 + i);
        auto r = client->Do(Bg(), Get(srv.URL("/n?i=" + id)));
        if (r && r->body.starts_with(id + "@")) ++good;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(good, kThreads * kEach);

  // Back-to-back requests on one thread travel on one connection.
  auto a = client->Do(Bg(), Get(srv.URL("/n?i=a")));
  auto b = client->Do(Bg(), Get(srv.URL("/n?i=b")));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body.substr(2), b->body.substr(2));
}

// A connection kept for reuse is closed on request: the next request comes
// on a new one.
TEST(HttpxTest, ClosedIdleConnectionsAreNotReused) {
  LoopbackServer srv;
  srv.server.Get("/port", [](const httplib::Request& q, httplib::Response& s) {
    s.set_content(std::to_string(q.remote_port), "text/plain");
  });
  srv.Start();
  auto kept = Plain(60s).Do(Bg(), Get(srv.URL("/port")));
  auto reused = Plain(60s).Do(Bg(), Get(srv.URL("/port")));
  CloseIdleConnections();
  auto fresh = Plain(60s).Do(Bg(), Get(srv.URL("/port")));
  ASSERT_TRUE(kept && reused && fresh);
  EXPECT_EQ(kept->body, reused->body);
  EXPECT_NE(reused->body, fresh->body);
}

TEST(HttpxTest, UnsafeHeadersRefused) {
  Request r = Get("http://127.0.0.1:9/");
  r.headers.Set("X-Evil", "a\r\nInjected: yes");
  auto resp = Plain().Do(Bg(), r);
  ASSERT_FALSE(resp);
  EXPECT_NE(resp.error().Text().find("invalid header field value for \"X-Evil\""), std::string::npos);
}

TEST(HttpxTest, ConnectionErrorNamesRequest) {
  const int port = httpx::testing::UnusedLoopbackPort();
  ASSERT_GT(port, 0);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/x";
  auto resp = Plain(5s).Do(Bg(), Get(url));
  ASSERT_FALSE(resp);
  EXPECT_TRUE(resp.error().Text().starts_with("Get \"" + url + "\": ")) << resp.error().Text();
  // A password in the URL never shows in the error.
  std::string with_password = "http://user:hunter22@127.0.0.1:" + std::to_string(port) + "/x";
  auto masked = Plain(5s).Do(Bg(), Get(with_password));
  ASSERT_FALSE(masked);
  EXPECT_TRUE(masked.error().Text().starts_with("Get \"http://user:xxxxx@127.0.0.1:")) << masked.error().Text();
  EXPECT_EQ(masked.error().Text().find("hunter22"), std::string::npos) << masked.error().Text();
}

TEST(HttpxTest, StatusTextAsReceivedOrStandard) {
  struct Case {
    std::string line, want;
  };
  for (const Case& c : {Case{"HTTP/1.1 404 Nicht Gefunden", "404 Nicht Gefunden"}, Case{"HTTP/1.1 200", "200 OK"},
                        Case{"HTTP/1.1 422 ", "422 Unprocessable Entity"}, Case{"HTTP/1.1 599", "599"}}) {
    RawServer raw(c.line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
    auto resp = Plain().Do(Bg(), Get(raw.URL()));
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(resp->status_text, c.want) << c.line;
    EXPECT_EQ(resp->body, "hi");
  }
}

// A header line of blanks (obsolete folding) after another header is read
// soundly: a continuation joins the header above it, blanks alone add
// nothing; the status and body are read as sent.
TEST(HttpxTest, FoldedAndBlankHeaderLines) {
  struct Case {
    const char* name;
    std::string line;  // between "X-A: a" and the next header
    std::string want;  // X-A as read
  };
  for (int status : {200, 500}) {
    for (const Case& c :
         {Case{"a space", " ", "a"}, Case{"a tab", "\t", "a"}, Case{"mixed blanks", " \t \t", "a"},
          Case{"several blank lines", " \r\n\t\r\n  ", "a"}, Case{"a continuation", " \t more ", "a more"}}) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(status));
      RawServer raw("HTTP/1.1 " + std::to_string(status) + " X\r\nX-A: a\r\n" + c.line +
                    "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
      auto resp = Plain(10s).Do(Bg(), Get(raw.URL()));
      ASSERT_TRUE(resp) << resp.error().Text();
      EXPECT_EQ(resp->status, status);
      EXPECT_EQ(resp->headers.Get("X-A").value_or("<none>"), c.want);
      EXPECT_EQ(resp->body, "{}");
    }
  }
  // Blanks with no header to fold into: whatever is made of it, it is a
  // reply or a failure of the request.
  RawServer bare("HTTP/1.1 200 OK\r\n \r\n\r\n{}");
  auto resp = Plain(10s).Do(Bg(), Get(bare.URL()));
  if (!resp) {
    EXPECT_TRUE(resp.error().Text().starts_with("Get \"" + bare.URL() + "\": ")) << resp.error().Text();
  }
}

// A header line past what the transport takes is said as such, not as the
// lack of memory the transport reports it as.
TEST(HttpxTest, AnOverLongHeaderLineSaysTheHeadersAreTooLarge) {
  for (size_t size : {kMaxHeaderLine - 1024, kMaxHeaderLine + 1024}) {
    SCOPED_TRACE(size);
    RawServer raw("HTTP/1.1 200 OK\r\nX-Big: " + std::string(size, 'h') +
                  "\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    auto resp = Plain(10s).Do(Bg(), Get(raw.URL()));
    if (size < kMaxHeaderLine) {
      ASSERT_TRUE(resp) << resp.error().Text();
      EXPECT_EQ(resp->headers.Get("X-Big").value_or("").size(), size);
      continue;
    }
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().Text(),
              "Get \"" + raw.URL() + "\": the reply's headers are too large (a header line may hold at most 100 KiB)");
  }
}

// A Content-Length that no body can have, or one past the bound on a reply
// body, is refused on the headers, before the body is read (the bodies sent
// here are shorter than they say); a reply that has no body of its own is
// let be.
TEST(HttpxTest, AContentLengthNoBodyCanHaveIsRefusedOnTheHeaders) {
  const std::string too_large = ": reply body larger than 256 MiB: the reply's Content-Length is ";
  const std::string not_a_number = ": the reply's Content-Length is not a number of bytes";
  struct Case {
    std::string status, length;
    const char* method;
    size_t limit;
    std::string want;  // the error text's ending; empty: a reply
  } cases[] = {
      {"200 OK", "99999999999999999999", "GET", kMaxBodyBytes, too_large + "99999999999999999999 bytes"},
      {"200 OK", std::string(30000, '9'), "GET", kMaxBodyBytes, too_large + "a number of 30000 digits"},
      {"200 OK", std::to_string(kMaxBodyBytes + 1), "GET", kMaxBodyBytes,
       too_large + std::to_string(kMaxBodyBytes + 1) + " bytes"},
      {"404 Not Found", "300000000", "GET", kMaxBodyBytes, too_large + "300000000 bytes"},
      {"200 OK", "1048577", "GET", size_t{1} << 20,
       ": reply body larger than 1 MiB: the reply's Content-Length is 1048577 bytes"},
      {"200 OK", "abc", "GET", kMaxBodyBytes, not_a_number},
      {"200 OK", "-1", "GET", kMaxBodyBytes, not_a_number},
      {"200 OK", "+2", "GET", kMaxBodyBytes, not_a_number},
      {"200 OK", "2x", "GET", kMaxBodyBytes, not_a_number},
      {"200 OK", "2", "GET", kMaxBodyBytes, ""},
      {"200 OK", "300000000", "HEAD", kMaxBodyBytes, ""},
      {"304 Not Modified", "300000000", "GET", kMaxBodyBytes, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + c.method + " " + c.length.substr(0, 30));
    const bool body = std::string_view(c.method) != "HEAD" && !c.status.starts_with("304");
    RawServer raw("HTTP/1.1 " + c.status + "\r\nContent-Length: " + c.length + "\r\nConnection: close\r\n\r\n" +
                  (body ? "{}" : ""));
    Request r = Get(raw.URL());
    r.method = c.method;
    r.max_body = c.limit;
    auto resp = Plain(10s).Do(Bg(), r);
    if (c.want.empty()) {
      EXPECT_TRUE(resp) << resp.error().Text();
      if (resp) {
        EXPECT_EQ(resp->body, body ? "{}" : "");
      }
      continue;
    }
    EXPECT_FALSE(resp) << resp->body;
    if (!resp) {
      EXPECT_EQ(resp.error().Text(), "Get \"" + raw.URL() + "\"" + c.want);
    }
  }
  // The header block is checked, not the trailers after a chunked body.
  RawServer chunked(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n2\r\n{}\r\n0\r\n"
      "Content-Length: abc\r\n\r\n");
  auto resp = Plain(10s).Do(Bg(), Get(chunked.URL()));
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->body, "{}");
}

// A reply's length is read as HTTP/1.1 says: chunks override a Content-Length
// beside them, the bound then holding what the chunks carry; one number
// repeated, in a list or on several header lines, is that number; numbers
// that differ refuse the reply before its body is used, on an error reply
// and on a stream too. A reply that has no body of its own is let be.
TEST(HttpxTest, ReplyLengthsAsHttp11ReadsThem) {
  const std::string body = R"({"docs":[)" + std::string(252, ' ') + "]}";
  ASSERT_EQ(body.size(), 263u);
  const std::string chunks = "107\r\n" + body + "\r\n0\r\n\r\n";
  const std::string conflicting = ": the reply has conflicting Content-Length values";
  struct Case {
    std::string status, headers;  // header lines, each ending in CRLF
    bool chunked;                 // the body is sent in chunks
    const char* method = "GET";
    size_t limit = kMaxBodyBytes;
    bool stream = false;    // the body goes to a reader as it comes
    std::string want = "";  // the error text's ending; empty: a reply
  } cases[] = {
      {"200 OK", "Content-Length: 300000000\r\nTransfer-Encoding: chunked\r\n", true},
      {"200 OK", "Transfer-Encoding: chunked\r\nContent-Length: 300000000\r\n", true},
      {"200 OK", "Transfer-Encoding: identity\r\nTransfer-Encoding: Chunked\r\nContent-Length: 300000000\r\n", true},
      {"200 OK", "Transfer-Encoding: chunked\r\nContent-Length: 10, 263\r\n", true},
      {"200 OK", "Transfer-Encoding: chunked\r\nContent-Length: 99999999999999999999\r\n", true},
      // The bound holds what the chunks carry.
      {"200 OK", "Transfer-Encoding: chunked\r\nContent-Length: 10\r\n", true, "GET", 200, false,
       ": reply body larger than " + SizeText(200)},
      {"200 OK", "Content-Length: 263, 263\r\n", false},
      {"200 OK", "Content-Length: 263,263 , 263\r\n", false},
      {"200 OK", "Content-Length: 263\r\nContent-Length: 263\r\n", false},
      {"200 OK", "Content-Length: 263\r\nContent-Length: 263, 263\r\n", false},
      {"200 OK", "Content-Length: 300000000, 300000000\r\n", false, "GET", kMaxBodyBytes, false,
       ": reply body larger than 256 MiB: the reply's Content-Length is 300000000 bytes"},
      {"200 OK", "Content-Length: 10, 263\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 263, 10\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 10\r\nContent-Length: 263\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 263\r\nContent-Length: 10\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 263, 263\r\nContent-Length: 10\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 99999999999999999999, 263\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"404 Not Found", "Content-Length: 10, 263\r\n", false, "GET", kMaxBodyBytes, false, conflicting},
      {"200 OK", "Content-Length: 10, 263\r\n", false, "GET", kMaxBodyBytes, true, conflicting},
      {"200 OK", "Content-Length: 263, abc\r\n", false, "GET", kMaxBodyBytes, false,
       ": the reply's Content-Length is not a number of bytes"},
      {"200 OK", "Content-Length: 10, 263\r\n", false, "HEAD"},
      {"304 Not Modified", "Content-Length: 10, 263\r\n", false},
      {"204 No Content", "Content-Length: 10, 263\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status + " " + c.method + " " + c.headers);
    const bool has_body =
        std::string_view(c.method) != "HEAD" && !c.status.starts_with("304") && !c.status.starts_with("204");
    RawServer raw("HTTP/1.1 " + c.status + "\r\n" + c.headers + "Connection: close\r\n\r\n" +
                  (has_body ? (c.chunked ? chunks : body) : ""));
    Request r = Get(raw.URL());
    r.method = c.method;
    r.max_body = c.limit;
    std::string streamed;
    bool head_seen = false;
    if (c.stream) {
      r.on_body = [&](const Response&, std::string_view piece) {
        head_seen = true;
        streamed.append(piece);
        return true;
      };
    }
    auto resp = Plain(10s).Do(Bg(), r);
    if (c.want.empty()) {
      EXPECT_TRUE(resp) << resp.error().Text();
      if (resp) {
        EXPECT_EQ(resp->body, has_body ? body : "");
      }
      continue;
    }
    EXPECT_FALSE(resp) << resp->body;
    if (resp) continue;
    EXPECT_EQ(resp.error().Text(),
              (c.method == std::string_view("HEAD") ? "Head" : "Get") + std::string(" \"") + raw.URL() + "\"" + c.want);
    // Refused before any of the body was used.
    if (c.want == conflicting) {
      EXPECT_FALSE(head_seen);
      EXPECT_EQ(streamed, "");
    }
  }
}

// Header blocks made of planted Content-Length values, in lists and over
// several lines, with and without chunks, each read as a model of HTTP/1.1
// says it must be: the model knows each planted value's meaning and parses
// nothing.
TEST(HttpxTest, GeneratedReplyLengthsReadAsTheModelSays) {
  const std::string body = R"({"docs":[)" + std::string(252, ' ') + "]}";
  const std::string chunks = "107\r\n" + body + "\r\n0\r\n\r\n";
  struct Planted {
    const char* text;
    long long value;  // -1: no number of bytes
  };
  const Planted pool[] = {{"263", 263}, {"263", 263}, {"0263", 263}, {"10", 10}, {"300000000", 300000000},
                          {"abc", -1},  {"", -1},     {"2x", -1}};
  const char* separators[] = {",", ", ", " ,", " , ", ",\t"};
  const char* codings[] = {"chunked", "Chunked", "identity, chunked"};
  std::mt19937 rng(107);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::map<std::string, int> seen;
  for (int i = 0; i < 800; ++i) {
    std::string lines;
    std::vector<long long> values;
    const size_t n_lines = pick(4);
    const bool agree = pick(2) == 0;
    const size_t theme = pick(5);
    const bool chunked = pick(3) == 0;
    const size_t te_at = pick(n_lines + 1);
    const std::string te = std::string("Transfer-Encoding: ") + codings[pick(3)] + "\r\n";
    for (size_t l = 0; l < n_lines; ++l) {
      if (chunked && l == te_at) lines += te;
      std::string value;
      const size_t n_elements = 1 + pick(3);
      for (size_t e = 0; e < n_elements; ++e) {
        // Mostly numbers; in half the cases all of one value, in its
        // spellings, so that lists of them agree as often as they differ.
        size_t at = agree ? (theme < 3 ? pick(3) : theme) : pick(5);
        if (pick(10) == 0) at = 5 + pick(3);
        const Planted& p = pool[at];
        if (e > 0) value += separators[pick(5)];
        value += p.text;
        values.push_back(p.value);
      }
      lines += "Content-Length: " + value + "\r\n";
    }
    if (chunked && te_at == n_lines) lines += te;
    const bool not_found = pick(4) == 0;
    SCOPED_TRACE(lines);

    // The model.
    std::string want_error;  // empty: a reply, with want_body
    std::string want_body = body;
    std::set<long long> distinct(values.begin(), values.end());
    if (distinct.contains(-1)) {
      want_error = "the reply's Content-Length is not a number of bytes";
    } else if (chunked || distinct.empty()) {
    } else if (distinct.size() > 1) {
      want_error = "the reply has conflicting Content-Length values";
    } else if (*distinct.begin() == 300000000) {
      want_error = "reply body larger than 256 MiB: the reply's Content-Length is 300000000 bytes";
    } else {
      want_body = body.substr(0, static_cast<size_t>(*distinct.begin()));
    }
    ++seen[want_error.empty() ? "reply" : want_error.substr(0, 20)];

    RawServer raw(std::string(not_found ? "HTTP/1.1 404 Not Found" : "HTTP/1.1 200 OK") + "\r\n" + lines +
                  "Connection: close\r\n\r\n" + (chunked ? chunks : body));
    auto resp = Plain(10s).Do(Bg(), Get(raw.URL()));
    if (want_error.empty()) {
      EXPECT_TRUE(resp) << resp.error().Text();
      if (resp) {
        EXPECT_EQ(resp->status, not_found ? 404 : 200);
        EXPECT_EQ(resp->body, want_body);
      }
    } else {
      EXPECT_FALSE(resp) << resp->body;
      if (!resp) {
        EXPECT_EQ(resp.error().Text(), "Get \"" + raw.URL() + "\": " + want_error);
      }
    }
  }
  // Every outcome was planted, many times over.
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& [outcome, n] : seen) EXPECT_GE(n, 20) << outcome;
}

// Whatever a reader of the reply throws ends the transfer as a failure of
// the request; nothing unwinds through curl, and the transport goes on
// serving the next request.
TEST(HttpxTest, AThrowingReaderFailsTheRequest) {
  LoopbackServer srv;
  srv.server.Get(
      "/s", [](const httplib::Request&, httplib::Response& r) { r.set_content("data: x\n\n", "text/event-stream"); });
  srv.Start();
  for (bool std_exception : {true, false}) {
    Request r = Get(srv.URL("/s"));
    r.on_body = [std_exception](const Response&, std::string_view) -> bool {
      if (std_exception) throw std::length_error("too long to keep");
      throw 7;
    };
    auto resp = Plain(10s).Do(Bg(), r);
    ASSERT_FALSE(resp);
    EXPECT_EQ(resp.error().Text(), "Get \"" + srv.URL("/s") + "\": reading the reply failed: " +
                                       (std_exception ? "too long to keep" : "unknown failure"));
  }
  auto again = Plain(10s).Do(Bg(), Get(srv.URL("/s")));
  ASSERT_TRUE(again) << again.error().Text();
  EXPECT_EQ(again->body, "data: x\n\n");
}

TEST(HttpxTest, OriginOf) {
  struct Case {
    std::string url, want;
  };
  for (const Case& c : {Case{"HTTP://Example.COM/x?y", "http://example.com:80"}, Case{"https://a.b", "https://a.b:443"},
                        Case{"https://a.b:8443/p", "https://a.b:8443"}, Case{"http://u:p@host/", "http://host:80"},
                        Case{"http://[::1]:9/", "http://[::1]:9"}, Case{"", ""}, Case{"http://", ""}}) {
    EXPECT_EQ(OriginOf(c.url), c.want) << c.url;
  }
}

TEST(HttpxTest, NewRequestChecksURL) {
  auto ok = NewRequest("", "http://h/p/../q");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->method, "GET");
  EXPECT_EQ(ok->url, "http://h/p/../q");
  auto bad = NewRequest("GET", "::nope/api");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Text().starts_with("parse \"::nope/api\": ")) << bad.error().Text();
}

}  // namespace
}  // namespace httpx
