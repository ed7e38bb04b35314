// A service's event stream served piece by piece from a script, so the live
// sessions' tests see events arrive over time. In a script, kStreamWait waits
// until the test calls Release() (at most 10 s) and kStreamHold keeps the
// stream open and silent until the server stops.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "internal/httpx/loopback_server_test.h"

namespace testkit {

inline const std::string kStreamWait = "<wait>";
inline const std::string kStreamHold = "<hold>";

// One event as the services write it: a "data: " line and a blank line.
inline std::string StreamEvent(const std::string& type, const nlohmann::json& payload = nullptr) {
  nlohmann::json e = {{"type", type}};
  if (!payload.is_null()) e["payload"] = payload;
  return "data: " + e.dump() + "\n\n";
}

class ScriptedStream {
 public:
  explicit ScriptedStream(httpx::testing::LoopbackServer& srv) : srv_(srv) {}

  // Answers with `script` as a chunked event stream.
  void Serve(httplib::Response& r, std::vector<std::string> script) {
    r.set_chunked_content_provider("text/event-stream",
                                   [this, script = std::move(script)](size_t, httplib::DataSink& sink) {
                                     for (const auto& piece : script) {
                                       if (piece == kStreamWait) {
                                         std::unique_lock<std::mutex> l(mu_);
                                         if (!cv_.wait_for(l, std::chrono::seconds(10), [this] { return released_; }))
                                           return false;
                                         continue;
                                       }
                                       if (piece == kStreamHold) {
                                         srv_.Hold(std::chrono::seconds(30));
                                         return false;
                                       }
                                       if (!sink.write(piece.data(), piece.size())) return false;
                                     }
                                     sink.done();
                                     return true;
                                   });
  }

  void Release() {
    {
      std::lock_guard<std::mutex> l(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

 private:
  httpx::testing::LoopbackServer& srv_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

}  // namespace testkit
