// A cpp-httplib server on 127.0.0.1 for tests, on a free port, stopped and
// joined on destruction. Handlers that must hang use Hold(), which the
// destructor releases so teardown never waits long.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace httpx::testing {

class LoopbackServer {
 public:
  LoopbackServer() {
    server.set_keep_alive_timeout(1);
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

}  // namespace httpx::testing
