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

// Events whose payloads carry secrets at several depths (the key the run
// sends, a bearer value, secret-named members, a URL's password) beside
// free text under a secret word, and the secret texts none of what a debug
// run prints may show.
inline std::vector<std::string> SecretEvents(const std::string& key) {
  using nlohmann::json;
  return {
      StreamEvent("auth.check", {{"auth", "Bearer " + key}}),
      StreamEvent("tool.start", {{"name", "call_api"},
                                 {"input", {{"api_key", "sk-live-111111"}, {"headers", {{"token", "tok-222222"}}}}}}),
      StreamEvent("deep", {{"a", {{"b", json::array({{{"secret", "sec-333333"}}, {{"Credentials", {{"x", 1}}}}})}}}}),
      StreamEvent("login", {{"user", {{"password", "pw-444444"}}}, {"other", "Bearer tok-555555"}}),
      StreamEvent("clone", {{"url", "https://bot:pass-666666@git.example.com/r.git"}}),
      // Names of any spelling, headers of any scheme, and secrets in texts.
      StreamEvent("git.auth", {{"repos", json::array({{{"github_token", "ghp-777777"}}})},
                               {"headers", {{"Authorization", "Basic YmFz-888888"}, {"Cookie", "sid=ck-999999"}}}}),
      StreamEvent("tool.output", {{"text", "DB_PASSWORD=dbpw-121212 HOST=db"},
                                  {"json", "{\"sessionToken\":\"st-131313\"}"},
                                  {"next", "https%3A%2F%2Fbot%3Aenc-141414%40git.example.com"}}),
      StreamEvent("usage", {{"author", "ann"}, {"tokens_used", 12}}),
  };
}
inline const std::vector<std::string> kSecretTexts = {"sk-live-111111", "tok-222222", "sec-333333",  "\"x\":1",
                                                      "pw-444444",      "tok-555555", "pass-666666", "ghp-777777",
                                                      "888888",         "ck-999999",  "st-131313",   "enc-141414"};
// What the debug lines of SecretEvents show in their place.
inline const std::vector<std::string> kMaskedTexts = {
    "[DEBUG] Event: auth.check | Payload: {\"auth\":\"[REDACTED]\"}\n", "\"api_key\":\"[REDACTED]\"",
    "\"token\":\"[REDACTED]\"", "\"secret\":\"[REDACTED]\"", "\"Credentials\":\"[REDACTED]\"",
    "\"password\":\"[REDACTED]\"", "\"other\":\"Bearer [REDACTED]\"", "https://bot:xxxxx@git.example.com/r.git",
    "\"github_token\":\"[REDACTED]\"", "{\"Authorization\":\"[REDACTED]\",\"Cookie\":\"[REDACTED]\"}",
    // A member's text is free text: shown as the service wrote it.
    "\"text\":\"DB_PASSWORD=dbpw-121212 HOST=db\"", "{\\\"sessionToken\\\":\\\"[REDACTED]\\\"}",
    "https%3A%2F%2Fbot%3Axxxxx%40git.example.com",
    "[DEBUG] Event: usage | Payload: {\"author\":\"ann\",\"tokens_used\":12}\n"};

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
