// The event-stream line reader on an arbitrary body, delivered in pieces cut
// where the input says. The lines handed over, each with its line feed back,
// are the body up to its last line feed; a line over the limit fails the
// stream instead.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/httpx/sse.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "event stream oracle: %s\n", what);
  std::abort();
}

// Hands the body to the reader in the given pieces, as a 200 reply.
class PieceTransport final : public httpx::Transport {
 public:
  explicit PieceTransport(std::vector<std::string_view> pieces) : pieces_(std::move(pieces)) {}
  core::Result<httpx::Response> RoundTrip(const core::Context&, httpx::Request& req) override {
    httpx::Response head;
    head.status = 200;
    head.status_text = "200 OK";
    for (auto piece : pieces_)
      if (!req.on_body(head, piece)) break;
    return head;
  }

 private:
  std::vector<std::string_view> pieces_;
};

}  // namespace

// Input: one byte for the line limit, one for the piece size, then the body.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t max_line = 1 + data[0] % 64;
  const size_t piece = 1 + data[1] % 16;
  std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);
  std::vector<std::string_view> pieces;
  for (size_t i = 0; i < body.size(); i += piece) pieces.push_back(body.substr(i, piece));

  auto req = httpx::NewEventStreamRequest("http://stream.invalid/events", "");
  if (!req) Fail("no request");
  httpx::Client client(std::make_shared<PieceTransport>(pieces));
  std::string got;
  std::vector<size_t> skipped;
  auto resp = httpx::ReadStreamLines(core::Context::Background(), client, *req,
                                     {.max_line = max_line, .on_skipped = [&](size_t n) { skipped.push_back(n); }},
                                     [&](std::string_view line) {
                                       if (line.find('\n') != std::string_view::npos) Fail("a line holds a line feed");
                                       got.append(line).push_back('\n');
                                       return true;
                                     });
  if (!resp) Fail("the stream failed");

  // Every complete line within the limit is handed over in order, and each
  // longer one is skipped with its length; the unterminated rest is neither.
  std::string want;
  std::vector<size_t> want_skipped;
  for (size_t start = 0; start < body.size();) {
    size_t nl = body.find('\n', start);
    if (nl == std::string_view::npos) break;
    if (nl - start > max_line) {
      want_skipped.push_back(nl - start);
    } else {
      want.append(body.substr(start, nl - start)).push_back('\n');
    }
    start = nl + 1;
  }
  if (got != want) Fail("the lines differ from the body's lines within the limit");
  if (skipped != want_skipped) Fail("the skipped lengths differ from the long lines'");
  return 0;
}
