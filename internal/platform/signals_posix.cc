// Interrupt and terminate signals reach contexts through a self-pipe: the
// handler only writes one byte (async-signal-safe), and a watcher thread
// does the cancelling in normal code. The handler also marks a second pipe
// that nobody drains while a subscription lasts, so a writer waiting on a
// stream can poll for "a signal has arrived" as a level. The handlers keep
// SA_RESTART (the HTTP layer and the readers rely on it); a writer never
// sits in a write that could block, so it needs no EINTR.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "internal/platform/lock_internal.h"
#include "internal/platform/platform.h"
#include "internal/platform/posix_internal.h"

namespace platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

int g_write_fd = -1;  // set once, before any handler is installed
int g_level_fd = -1;  // the same, for the level pipe's write end
std::atomic<int> g_level_read_fd = -1;

extern "C" void OnNotifySignal(int sig) {
  int saved = errno;
  unsigned char b = static_cast<unsigned char>(sig);
  ssize_t r = write(g_write_fd, &b, 1);
  r = write(g_level_fd, &b, 1);
  (void)r;
  errno = saved;
}

// Forgets signals of subscriptions that are all released.
void DrainLevel() {
  int fd = g_level_read_fd.load();
  if (fd < 0) return;
  unsigned char buf[256];
  while (read(fd, buf, sizeof buf) > 0) {
  }
}

// Never destroyed: the watcher thread outlives static destruction at exit.
struct Hub {
  std::mutex mu;
  std::map<unsigned long, std::function<void()>> subs;
  unsigned long next_id = 1;
  bool installed = false;
  bool mine[2] = {false, false};  // which of kSignals has our handler
  struct sigaction old[2];
  int read_fd = -1;

  void Install() {
    struct sigaction sa{};
    sa.sa_handler = OnNotifySignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 2; ++i) {
      // A signal ignored by whoever started us stays ignored, as a
      // background job of a shell script must outlive the terminal's Ctrl-C.
      sigaction(kSignals[i], nullptr, &old[i]);
      mine[i] = (old[i].sa_flags & SA_SIGINFO) || old[i].sa_handler != SIG_IGN;
      if (mine[i]) sigaction(kSignals[i], &sa, nullptr);
    }
    installed = true;
  }

  void Uninstall() {
    if (!installed) return;
    for (int i = 0; i < 2; ++i)
      if (mine[i]) sigaction(kSignals[i], &old[i], nullptr);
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
    // The pipes must not take the place of a standard stream.
    posix::HoldStandardStreams();
    int fds[2], level[2];
    // A full pipe must never block the handler; the level is drained
    // without waiting.
    if (pipe2(fds, O_CLOEXEC) == 0 && pipe2(level, O_CLOEXEC | O_NONBLOCK) == 0) {
      fcntl(fds[1], F_SETFL, O_NONBLOCK);
      h->read_fd = fds[0];
      try {
        std::thread([h] { h->Watch(); }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: nothing subscribes, and the signals end the
        // process as they did before.
        for (int fd : {fds[0], fds[1], level[0], level[1]}) close(fd);
        h->read_fd = -1;
        return h;
      }
      g_write_fd = fds[1];
      g_level_fd = level[1];
      g_level_read_fd = level[0];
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
      if (h.subs.empty()) DrainLevel();
    }
    cancel();
  };
  return {ctx, stop};
}

namespace posix {

WriteWait WaitWritable(int fd, int* error, int patience_ms) {
  const int level = patience_ms >= 0 ? -1 : g_level_read_fd.load();
  for (;;) {
    struct pollfd p[2] = {{fd, POLLOUT, 0}, {level, POLLIN, 0}};
    int r = poll(p, level >= 0 ? 2 : 1, patience_ms);
    if (r < 0) {
      if (errno == EINTR) continue;
      *error = errno;
      return WriteWait::kFailed;
    }
    if (r == 0) return WriteWait::kInterrupted;
    // An error or hang-up is the write's to name.
    if (p[0].revents != 0) return WriteWait::kWritable;
    if (level >= 0 && (p[1].revents & POLLIN)) return WriteWait::kInterrupted;
  }
}

bool SignalArrived() {
  const int level = g_level_read_fd.load();
  if (level < 0) return false;
  struct pollfd p{level, POLLIN, 0};
  return poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0;
}

int SignalLevelFd() { return g_level_read_fd.load(); }

}  // namespace posix

void DropInterruptsWhileEnding() {}

// A signal ends a blocked write here, and a second one the process.
void EndInterruptedRunWithin(std::chrono::milliseconds, std::string) {}

void IgnoreFileSizeSignal() { signal(SIGXFSZ, SIG_IGN); }

namespace {
// Counted holds of the configuration writers, and a signal that came while
// one was held.
std::atomic<int> g_writes_held = 0;
std::atomic<int> g_held_back = 0;

void EndBy(int sig) {
  struct sigaction sa{};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  posix::FlushHeldAtSignal();
  // Inside the handler the signal is blocked until it returns, and then ends
  // the process; elsewhere it ends it here.
  raise(sig);
}

void EndIfHeldBack() {
  if (int sig = g_held_back.exchange(0); sig != 0) EndBy(sig);
}

// Either this or the last release sees the other's store, so a signal that
// meets a release is never lost.
extern "C" void OnEndingSignal(int sig) {
  int saved = errno;
  g_held_back.store(sig);
  if (g_writes_held.load() == 0) EndIfHeldBack();
  errno = saved;
}
}  // namespace

void HoldBackEndingSignalsInWrites() {
  for (int sig : {SIGHUP, SIGINT, SIGTERM}) {
    struct sigaction old{};
    if (sigaction(sig, nullptr, &old) != 0) continue;
    // Only the default ending is replaced: what whoever started us ignored
    // or handled stays so. The interrupt hub and the hang-up watch put this
    // back when they let go, as they would the default.
    if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa{};
    sa.sa_handler = OnEndingSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(sig, &sa, nullptr);
  }
}

namespace lockfile {
void HoldEndingSignals() { g_writes_held.fetch_add(1); }
void ReleaseEndingSignals() {
  if (g_writes_held.fetch_sub(1) == 1) EndIfHeldBack();
}
}  // namespace lockfile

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

namespace {
volatile sig_atomic_t g_quit = 0;
struct sigaction g_quit_previous{};

extern "C" void OnQuit(int) { g_quit = 1; }
}  // namespace

QuitWatch::QuitWatch() {
  g_quit = 0;
  struct sigaction sa{};
  sa.sa_handler = OnQuit;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGQUIT, &sa, &g_quit_previous);
  if ((g_quit_previous.sa_flags & SA_SIGINFO) || g_quit_previous.sa_handler != SIG_DFL)
    sigaction(SIGQUIT, &g_quit_previous, nullptr);
}

QuitWatch::~QuitWatch() { sigaction(SIGQUIT, &g_quit_previous, nullptr); }

bool QuitWatch::Quit() const { return g_quit != 0; }

void QuitWatch::EndAsSignalled() {
  if (g_quit == 0) return;
  sigaction(SIGQUIT, &g_quit_previous, nullptr);
  sigset_t quit;
  sigemptyset(&quit);
  sigaddset(&quit, SIGQUIT);
  pthread_sigmask(SIG_UNBLOCK, &quit, nullptr);
  raise(SIGQUIT);
}

bool SuspendJob() {
  struct sigaction current{};
  if (sigaction(SIGTSTP, nullptr, &current) != 0) return false;
  if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) return false;
  return raise(SIGTSTP) == 0;
}

}  // namespace platform
