// A stand-alone fake deployment for benchmarks: prints its port on one line,
// then answers every path with 200 and a small JSON body, and the current
// user look-up below any service prefix with {"_id":"u1"}. Ends on SIGINT or
// SIGTERM (on Windows: Ctrl-C).
#include <csignal>
#include <cstdio>

#include "tests/testkit/fake_deployment.h"

#ifdef _WIN32
#include <atomic>
#include <chrono>
#include <thread>

namespace {
std::atomic<bool> stop{false};
void OnStop(int) { stop = true; }
}  // namespace

// The C runtime runs the handler on a thread of its own; nothing else here
// sees the signal.
struct StopSignals {
  StopSignals() {
    std::signal(SIGINT, OnStop);
    std::signal(SIGTERM, OnStop);
  }
  void Wait() {
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};
#else
#include <pthread.h>
#include <signal.h>

struct StopSignals {
  sigset_t set;
  StopSignals() {
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before the server threads start, so only sigwait sees them.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
  }
  void Wait() {
    int sig = 0;
    sigwait(&set, &sig);
  }
};
#endif

int main() {
  StopSignals signals;

  testkit::FakeDeployment fake;
  fake.SetDefault(testkit::Reply::Json(200, {{"status", "ok"}}));
  fake.OnRegex("*", ".*/api/users/me", testkit::Reply::Json(200, {{"_id", "u1"}}));
  if (auto s = fake.Start(); !s) {
    std::fprintf(stderr, "%s\n", s.error().Text().c_str());
    return 1;
  }
  std::printf("%d\n", fake.port());
  std::fflush(stdout);

  signals.Wait();
  fake.Stop();
  return 0;
}
