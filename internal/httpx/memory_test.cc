// Replies read under an address-space limit: a bound that fits in the limit
// gives the bound's own message, and a reply that does not fit says so in
// the user's words, naming the request. Each case runs in a child process
// whose limit sits a set amount above what it already maps; the server runs
// in the parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "internal/httpx/httpx.h"
#include "internal/httpx/limit_test.h"
#include "internal/httpx/loopback_server_test.h"
#include "internal/httpx/sse.h"

namespace httpx {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

constexpr size_t kMiB = size_t{1} << 20;
// The bound the cases set in place of the program's 256 MiB: not a power of
// two, as the capacities a body grows through need not be either.
[[maybe_unused]] constexpr size_t kBound = 48 * kMiB;

TEST(HttpxMemory, BoundsFitInALimitAndWhatDoesNotFitIsSaid) {
#ifdef CORVANE_NO_AS_LIMIT
  GTEST_SKIP() << "needs an address-space limit, which this build cannot set";
#else
  using testing::UnderLimit;
  LoopbackServer srv;
  // An endless chunked body whose first piece is no power of two, so the
  // buffer's capacities are not either.
  srv.server.Get("/endless", [](const httplib::Request& q, httplib::Response& r) {
    const bool small = q.has_param("small");
    r.set_chunked_content_provider("application/json", [small](size_t sent, httplib::DataSink& sink) {
      static const std::string first(1000, 'x'), piece(256 << 10, 'x');
      if (sent == 0) return sink.write(first.data(), first.size());
      if (small || sent > 4 * kBound) {
        sink.done();
        return true;
      }
      return sink.write(piece.data(), piece.size());
    });
  });
  // A line longer than the bound, then an event.
  srv.server.Get("/stream", [](const httplib::Request& q, httplib::Response& r) {
    const size_t line = q.has_param("small") ? 10 : kBound + kBound / 4;
    r.set_chunked_content_provider("text/event-stream", [line](size_t sent, httplib::DataSink& sink) {
      static const std::string piece(256 << 10, 'x');
      if (sent == 0) return sink.write("data: first\n", 12);
      // A first piece of the line that is no power of two, as above.
      if (sent == 12) return sink.write(piece.data(), std::min<size_t>(1000, line));
      if (sent < 12 + line) return sink.write(piece.data(), std::min(piece.size(), 12 + line - sent));
      std::string tail = "\ndata: after\n";
      sink.write(tail.data(), tail.size());
      sink.done();
      return true;
    });
  });
  // A body that declares its length, more than the limit leaves room for.
  srv.server.Get("/declared", [](const httplib::Request& q, httplib::Response& r) {
    const size_t size = q.has_param("small") ? 10 : 100 * 1000 * 1000;
    r.set_content_provider(size, "application/json", [](size_t offset, size_t length, httplib::DataSink& sink) {
      static const std::string piece(256 << 10, 'x');
      (void)offset;
      return sink.write(piece.data(), std::min(length, piece.size()));
    });
  });
  srv.Start();

  auto body = [&](const std::string& path, bool small) {
    Request req;
    req.url = srv.URL(path) + (small ? "?small=1" : "");
    req.max_body = kBound;
    if (path == "/declared") req.max_body = kMaxBodyBytes;
    auto resp = Client(DefaultTransport(), 60s).Do(core::Context::Background(), std::move(req));
    return resp ? "ok " + std::to_string(resp->body.size()) : resp.error().Text();
  };
  auto stream = [&](bool small) {
    auto req = NewEventStreamRequest(srv.URL("/stream") + (small ? "?small=1" : ""), "");
    if (!req) return req.error().Text();
    std::string seen;
    StreamOptions opts;
    opts.max_line = kBound;
    opts.on_skipped = [&](size_t n) { seen += "skipped " + std::to_string(n) + "; "; };
    auto resp = ReadStreamLines(core::Context::Background(), Client(DefaultTransport(), 60s), std::move(*req), opts,
                                [&](std::string_view l) {
                                  seen += std::string(l.substr(0, 20)) + "; ";
                                  return true;
                                });
    return resp ? seen : resp.error().Text();
  };

  struct Case {
    const char* name;
    std::function<std::string(bool small)> run;
    size_t room;  // above what the child maps
    std::string want;
  } cases[] = {
      {"an endless body stops at its bound", [&](bool s) { return body("/endless", s); }, kBound * 7 / 4,
       "Get \"" + srv.URL("/endless") + "\": reply body larger than 48 MiB"},
      {"a line past the bound is skipped and the stream reads on", [&](bool s) { return stream(s); }, kBound * 7 / 4,
       "data: first; skipped " + std::to_string(kBound + kBound / 4) + "; data: after; "},
      {"a body that does not fit names the request", [&](bool s) { return body("/declared", s); }, 48 * kMiB,
       "not enough memory to read the reply of GET " + srv.URL("/declared") + " (100 MB)"},
  };
  for (const auto& c : cases) {
    // The warm-up asks for a small reply of the same kind.
    std::string got = UnderLimit(c.room, c.run);
    EXPECT_EQ(got, c.want) << c.name;
  }
#endif
}

}  // namespace
}  // namespace httpx
