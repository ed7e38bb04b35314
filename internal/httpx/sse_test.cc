/*
 * Runs the event-stream reader against HTTP servers on the loopback interface and checks which
 * lines reach the callback, in what order, and how each stream ends. Several cases pair a server
 * that sends scripted pieces with a shared record of the lines taken: the client's callback adds
 * to the record, and the server's handler waits on it before its next piece, so the two threads
 * advance in step. The other cases cover the request's headers, replies that are not a stream, a
 * server that does not answer, and the parsing of single lines.
 */
#include "internal/httpx/sse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/httpx/loopback_server_test.h"

namespace httpx {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;

// Lines the client has taken, shared with the server's handler so the server
// can send its next piece only once the previous one has been handed over.
struct Seen {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> lines;

  // Copies the line, because the view points into a buffer the reader reuses for the next one. The
  // true it returns is also the callback's answer to read on.
  bool Add(std::string_view l) {
    std::lock_guard<std::mutex> g(mu);
    lines.emplace_back(l);
    cv.notify_all();
    return true;
  }
  // Gives up after 10 s and returns false, so a client that hands nothing over fails the test
  // instead of hanging it. The count is a minimum, as one piece can complete several lines at
  // once.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(mu);
    return cv.wait_for(g, 10s, [&] { return lines.size() >= n; });
  }
};

// Serves `pieces` one after another; before piece i it waits until the client
// has handed over `wait_lines[i]` lines, so delivery while the stream is
// still open is what the test observes.
void ServeStepwise(LoopbackServer& srv, Seen& seen, std::vector<std::string> pieces, std::vector<size_t> wait_lines,
                   bool hold_at_end = false) {
  // The pieces and counts are captured by value because the handler runs on a server thread after
  // this function has returned.
  srv.server.Get(
      "/stream", [&srv, &seen, pieces, wait_lines, hold_at_end](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/event-stream", [&srv, &seen, pieces, wait_lines, hold_at_end](size_t, httplib::DataSink& sink) {
              for (size_t i = 0; i < pieces.size(); ++i) {
                // Returning false breaks the reply off. A piece with no entry in wait_lines goes
                // out without waiting.
                if (i < wait_lines.size() && !seen.WaitFor(wait_lines[i])) return false;
                if (!sink.write(pieces[i].data(), pieces[i].size())) return false;
              }
              // Keeps the connection open and silent, so the stream can end only from the client's
              // side or when the server is stopped.
              if (hold_at_end) srv.Hold(20s);
              sink.done();
              return true;
            });
      });
  srv.Start();
}

TEST(EventStreamTest, LinesArriveWhileTheStreamIsOpen) {
  LoopbackServer srv;
  Seen seen;
  // The second piece goes out only after the first line was handed over, and
  // a line split over two pieces is handed over whole.
  ServeStepwise(srv, seen, {"data: one\n", "data: t", "wo\r\n: note\n\n", "data: tail-without-newline"}, {0, 1, 1, 3});
  Client client(DefaultTransport());
  auto req = NewEventStreamRequest(srv.URL("/stream"), "k1");
  ASSERT_TRUE(req);
  auto resp =
      ReadStreamLines(core::Context::Background(), client, *req, {}, [&](std::string_view l) { return seen.Add(l); });
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(resp->status, 200);
  // Only the line feed is cut off, so the carriage return stays; the blank line arrives as an
  // empty one, and the tail without a line feed is dropped.
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"data: one", "data: two\r", ": note", ""}));
}

TEST(EventStreamTest, RequestHeaders) {
  LoopbackServer srv;
  std::string got;
  // The handler fills got before its reply goes out, and the test reads it only once that reply
  // has been read.
  srv.server.Get("/h", [&](const httplib::Request& q, httplib::Response& s) {
    got = q.get_header_value("Accept") + "|" + q.get_header_value("Cache-Control") + "|" +
          q.get_header_value("Authorization");
    s.set_content("data: x\n", "text/event-stream");
  });
  srv.Start();
  // With an empty key no Authorization header is sent, which shows as nothing after the second
  // bar.
  for (auto [key, want] : std::vector<std::pair<std::string, std::string>>{
           {"sekrit", "text/event-stream|no-cache|Bearer sekrit"}, {"", "text/event-stream|no-cache|"}}) {
    auto req = NewEventStreamRequest(srv.URL("/h"), key);
    ASSERT_TRUE(req);
    auto resp = ReadStreamLines(core::Context::Background(), Client(DefaultTransport()), *req, {},
                                [](std::string_view) { return true; });
    ASSERT_TRUE(resp) << resp.error().Text();
    EXPECT_EQ(got, want);
  }
}

TEST(EventStreamTest, HandlerClosesTheStream) {
  LoopbackServer srv;
  Seen seen;
  // All three lines come in one piece, so the third is already with the client when the callback
  // refuses to go on, and must still not be handed over.
  ServeStepwise(srv, seen, {"data: a\ndata: b\ndata: c\n"}, {0}, /*hold_at_end=*/true);
  auto req = NewEventStreamRequest(srv.URL("/stream"), "");
  ASSERT_TRUE(req);
  auto resp =
      ReadStreamLines(core::Context::Background(), Client(DefaultTransport()), *req, {}, [&](std::string_view l) {
        seen.Add(l);
        return l != "data: b";
      });
  // A stream closed by the callback counts as a success, not as a read failure.
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"data: a", "data: b"}));
}

TEST(EventStreamTest, SilentStreamEndsOnCancelAndOnIdleTimeOut) {
  struct Case {
    const char* name;
    bool cancel;
    std::chrono::nanoseconds idle;
    const core::Error& want;
  };
  const Case cases[] = {
      {"cancel", true, {}, core::ErrCanceled()},
      {"idle", false, 300ms, core::ErrDeadlineExceeded()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer srv;
    Seen seen;
    ServeStepwise(srv, seen, {"data: first\n"}, {0}, /*hold_at_end=*/true);
    auto [ctx, cancel] = core::Context::WithCancel(core::Context::Background());
    // Cancels only after the first line, so the failure falls after the reply has begun and must
    // carry StreamReadError. In the idle case the thread ends at once.
    std::thread canceller([&, cancel = cancel] {
      if (c.cancel && seen.WaitFor(1)) cancel();
    });
    auto req = NewEventStreamRequest(srv.URL("/stream"), "");
    ASSERT_TRUE(req);
    auto resp = ReadStreamLines(ctx, Client(DefaultTransport()), *req, {.idle_timeout = c.idle},
                                [&](std::string_view l) { return seen.Add(l); });
    canceller.join();
    ASSERT_FALSE(resp);
    EXPECT_TRUE(resp.error().Is(c.want)) << resp.error().Text();
    // The marker wraps the cause, so the error answers both to the cause above and to
    // StreamReadError.
    EXPECT_NE(resp.error().As<StreamReadError>(), nullptr) << resp.error().Text();
    EXPECT_EQ(seen.lines, std::vector<std::string>{"data: first"});
    // Releases the held handler and joins the server while the record it refers to still exists.
    srv.Stop();
  }
}

TEST(EventStreamTest, OverlongLinesAreSkippedAndTheStreamReadsOn) {
  LoopbackServer srv;
  Seen seen;
  // A line of exactly the bound is held; longer ones, in one piece or over
  // several, are skipped with their length.
  ServeStepwise(srv, seen,
                {"data: ok\n", std::string(64, 'x'), std::string(64, 'y') + "\nda",
                 "ta: next\n" + std::string(100, 'z'), "\n" + std::string(101, 'w') + "\ndata: last\n"},
                {0, 1, 1, 1, 2});
  auto req = NewEventStreamRequest(srv.URL("/stream"), "");
  ASSERT_TRUE(req);
  std::vector<size_t> skipped;
  auto resp = ReadStreamLines(core::Context::Background(), Client(DefaultTransport()), *req,
                              {.max_line = 100, .on_skipped = [&](size_t n) { skipped.push_back(n); }},
                              [&](std::string_view l) { return seen.Add(l); });
  ASSERT_TRUE(resp) << resp.error().Text();
  EXPECT_EQ(seen.lines, (std::vector<std::string>{"data: ok", "data: next", std::string(100, 'z'), "data: last"}));
  // The first count is 64 + 64 = 128: the 64 bytes already held when the bound of 100 was passed
  // are included. The line of 101 is refused within a single piece, while the 100 bytes of z just
  // fit.
  EXPECT_EQ(skipped, (std::vector<size_t>{128, 101}));
}

TEST(EventStreamTest, ReplyOtherThanTheStreamIsNotStreamed) {
  // Only a 200 is the stream: an error reply keeps its body for the message,
  // and another 2xx hands no line to the session before it is refused.
  for (int status : {401, 202}) {
    LoopbackServer srv;
    srv.server.Get("/stream", [status](const httplib::Request&, httplib::Response& s) {
      s.status = status;
      s.set_content("data: no\n", "text/plain");
    });
    srv.Start();
    auto req = NewEventStreamRequest(srv.URL("/stream"), "");
    ASSERT_TRUE(req);
    int lines = 0;
    auto resp = ReadStreamLines(core::Context::Background(), Client(DefaultTransport()), *req, {},
                                [&](std::string_view) { return ++lines, true; });
    // A status other than 200 is not an error here; the caller gets the head and judges it.
    ASSERT_TRUE(resp) << status << ": " << resp.error().Text();
    EXPECT_EQ(resp->status, status);
    if (status == 401) {
      EXPECT_EQ(resp->body, "data: no\n");
    }
    EXPECT_EQ(lines, 0) << status;
  }
}

TEST(EventStreamTest, ConnectFailureIsNotAReadFailure) {
  LoopbackServer srv;  // bound, never serving: the connection is taken but nothing answers
  int port = srv.port;
  srv.server.stop();
  auto req = NewEventStreamRequest("http://127.0.0.1:" + std::to_string(port) + "/stream", "");
  ASSERT_TRUE(req);
  // Nothing answers, so the idle time-out is what ends the call.
  auto resp = ReadStreamLines(core::Context::Background(), Client(DefaultTransport()), *req, {.idle_timeout = 300ms},
                              [](std::string_view) { return true; });
  ASSERT_FALSE(resp);
  // No body piece ever arrived, so the error comes back without the marker.
  EXPECT_EQ(resp.error().As<StreamReadError>(), nullptr) << resp.error().Text();
}

TEST(EventStreamTest, EventData) {
  // The trailing carriage return in the second case is what a CRLF stream leaves on a line.
  // Without the blank after the colon a data line does not match.
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"data: {\"type\":\"x\"}", "{\"type\":\"x\"}"},
      {"  data: {}\r", "{}"},
      {"data:{}", std::nullopt},
      {": keep-alive", std::nullopt},
      {"event: message", std::nullopt},
      {"id: 7", std::nullopt},
      {"", std::nullopt},
      {"\r", std::nullopt},
  };
  for (const auto& [line, want] : cases) EXPECT_EQ(EventData(line), want) << line;
}

}  // namespace
}  // namespace httpx
