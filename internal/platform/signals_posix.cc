// Interrupt and terminate signals reach contexts through a self-pipe: the
// handler only writes one byte (async-signal-safe), and a watcher thread
// does the cancelling in normal code.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>
#include <thread>

#include "internal/platform/platform.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

int g_write_fd = -1;  // set once, before any handler is installed

extern "C" void OnNotifySignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t r = write(g_write_fd, &b, 1);
  (void)r;
  errno = saved;
}

// Never destroyed: the watcher thread outlives static destruction at exit.
struct Hub {
  std::mutex mu;
  std::map<unsigned long, std::function<void()>> subs;
  unsigned long next_id = 1;
  bool installed = false;
  struct sigaction old[2];
  int read_fd = -1;

  void Install() {
    struct sigaction sa{};
    sa.sa_handler = OnNotifySignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &sa, &old[i]);
    installed = true;
  }

  void Uninstall() {
    if (!installed) return;
    for (int i = 0; i < 2; ++i) sigaction(kSignals[i], &old[i], nullptr);
    installed = false;
  }

  void Watch() {
    for (;;) {
      unsigned char b;
      ssize_t n = read(read_fd, &b, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      std::map<unsigned long, std::function<void()>> fire;
      {
        std::lock_guard<std::mutex> l(mu);
        // Back to the previous handling first, so a second signal ends a
        // program that does not react to the cancellation.
        Uninstall();
        fire.swap(subs);
      }
      for (auto& [id, cancel] : fire) cancel();
    }
  }
};

Hub& TheHub() {
  static Hub* hub = [] {
    auto* h = new Hub;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      fcntl(fds[1], F_SETFL, O_NONBLOCK);  // a full pipe must never block the handler
      h->read_fd = fds[0];
      g_write_fd = fds[1];
      std::thread([h] { h->Watch(); }).detach();
    }
    return h;
  }();
  return *hub;
}

}  // namespace

std::pair<core::Context, std::function<void()>> NotifyContext(const core::Context& parent) {
  auto [ctx, cancel] = core::Context::WithCancel(parent);
  Hub& hub = TheHub();
  unsigned long id = 0;
  {
    std::lock_guard<std::mutex> l(hub.mu);
    if (g_write_fd >= 0) {
      id = hub.next_id++;
      hub.subs.emplace(id, cancel);
      if (!hub.installed) hub.Install();
    }
  }
  auto stop = [id, cancel] {
    Hub& h = TheHub();
    {
      std::lock_guard<std::mutex> l(h.mu);
      if (h.subs.erase(id) > 0 && h.subs.empty()) h.Uninstall();
    }
    cancel();
  };
  return {ctx, stop};
}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {
// A hang-up (the terminal window closed, the session ended) is noted for the
// caller instead of ending the process on, say, the alternate screen.
volatile sig_atomic_t g_hung_up = 0;
struct sigaction g_hang_up_previous{};

extern "C" void OnHangUp(int) { g_hung_up = 1; }
}  // namespace

HangUpWatch::HangUpWatch() {
  g_hung_up = 0;
  struct sigaction sa{};
  sa.sa_handler = OnHangUp;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, &g_hang_up_previous);
  if (!(g_hang_up_previous.sa_flags & SA_SIGINFO) && g_hang_up_previous.sa_handler == SIG_IGN)
    sigaction(SIGHUP, &g_hang_up_previous, nullptr);
}

HangUpWatch::~HangUpWatch() { sigaction(SIGHUP, &g_hang_up_previous, nullptr); }

bool HangUpWatch::HungUp() const { return g_hung_up != 0; }

}  // namespace platform
