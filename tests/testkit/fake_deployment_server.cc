// A stand-alone fake deployment for benchmarks: prints its port on one line,
// then answers every path with 200 and a small JSON body, and the current
// user look-up below any service prefix with {"_id":"u1"}. Ends on SIGINT or
// SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "tests/testkit/fake_deployment.h"

int main() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  // Blocked before the server threads start, so only sigwait sees them.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  testkit::FakeDeployment fake;
  fake.SetDefault(testkit::Reply::Json(200, {{"status", "ok"}}));
  fake.OnRegex("*", ".*/api/users/me", testkit::Reply::Json(200, {{"_id", "u1"}}));
  if (auto s = fake.Start(); !s) {
    std::fprintf(stderr, "%s\n", s.error().Text().c_str());
    return 1;
  }
  std::printf("%d\n", fake.port());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&set, &sig);
  fake.Stop();
  return 0;
}
