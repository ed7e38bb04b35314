// Servers on 127.0.0.1 for tests, on a free port, stopped and joined on
// destruction: a cpp-httplib server, and one that answers with raw bytes.
// httplib.h brings the system's socket calls, POSIX or Winsock.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace httpx::testing {

// A port on 127.0.0.1 that nothing serves: bound without listening, then
// closed. Asserts that the bind worked.
inline int UnusedLoopbackPort() {
  socket_t fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(fd, INVALID_SOCKET);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  httplib::detail::close_socket(fd);
  return ntohs(a.sin_port);
}

// Handlers that must hang use Hold(), which the destructor releases so
// teardown never waits long.
class LoopbackServer {
 public:
  LoopbackServer() {
    server.set_keep_alive_timeout(1);
    // Long exchanges can stall for seconds on a busy machine; the library's
    // 5 s would cut them.
    server.set_read_timeout(30, 0);
    server.set_write_timeout(30, 0);
    port = server.bind_to_any_port("127.0.0.1");
  }
  ~LoopbackServer() { Stop(); }

  // Starts serving; call after registering handlers.
  void Start() {
    thread_ = std::thread([this] { server.listen_after_bind(); });
    for (int i = 0; i < 500 && !server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> l(mu_);
      released_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }

  // Blocks a handler for up to `max`, or until the server stops.
  void Hold(std::chrono::milliseconds max) {
    std::unique_lock<std::mutex> l(mu_);
    cv_.wait_for(l, max, [this] { return released_; });
  }

  std::string URL(const std::string& path = "") const { return "http://127.0.0.1:" + std::to_string(port) + path; }

  httplib::Server server;
  int port = 0;

 private:
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// Answers every connection, one after another, with exactly the bytes given
// (the reply should say "Connection: close"), to send what cpp-httplib would
// not: odd status lines, odd header lines.
class RawServer {
 public:
  explicit RawServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ == INVALID_SOCKET) return;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 8);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        socket_t c = accept(fd_, nullptr, nullptr);
        if (c == INVALID_SOCKET) return;
        std::string got;
        char buf[1024];
        while (got.find("\r\n\r\n") == std::string::npos) {
          auto n = httplib::detail::read_socket(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<size_t>(n));
        }
        auto w = httplib::detail::send_socket(c, reply_.data(), reply_.size(), 0);
        (void)w;
        httplib::detail::close_socket(c);
      }
    });
  }
  ~RawServer() {
    if (fd_ == INVALID_SOCKET) return;
    // Wakes the accept: a shut listening socket on POSIX, a closed one on Windows.
#ifdef _WIN32
    shutdown(fd_, SD_BOTH);
#else
    shutdown(fd_, SHUT_RDWR);
#endif
    httplib::detail::close_socket(fd_);
    thread_.join();
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string URL(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  std::string reply_;
  socket_t fd_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace httpx::testing
