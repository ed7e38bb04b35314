#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"

namespace platform {
namespace {

// Waits until `fd` is readable, checking the context every 100 ms.
core::Status WaitReadable(const core::Context& ctx, int fd, const volatile sig_atomic_t* abort_flag = nullptr) {
  for (;;) {
    if (auto e = ctx.Err()) return core::Fail(*e);
    if (abort_flag && *abort_flag) return core::Fail(ErrInterrupted());
    struct pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0) {
      if (errno == EINTR) continue;
      return core::Fail(MakeOSError("read", "", errno));
    }
    if (r > 0) return core::Ok();
  }
}

// State shared with the signal handler that restores the terminal when a
// terminate or hang-up signal arrives during a masked read.
constexpr int kRestoreSignals[] = {SIGTERM, SIGHUP};
struct termios g_saved_modes;
volatile sig_atomic_t g_restore_fd = -1;
volatile sig_atomic_t g_restore_signalled = 0;
struct sigaction g_prev_actions[2];
std::mutex g_masked_mu;  // one masked read at a time

extern "C" void OnRestoreSignal(int sig) {
  int saved = errno;
  if (g_restore_fd >= 0) tcsetattr(g_restore_fd, TCSANOW, &g_saved_modes);
  g_restore_signalled = 1;
  int i = sig == kRestoreSignals[0] ? 0 : 1;
  const struct sigaction& prev = g_prev_actions[i];
  if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_IGN) {
    // ignored before: stay ignored
  } else if (!(prev.sa_flags & SA_SIGINFO) && prev.sa_handler == SIG_DFL) {
    // Default action once this handler returns (the signal is blocked until then).
    sigaction(sig, &prev, nullptr);
    raise(sig);
  } else if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) prev.sa_sigaction(sig, nullptr, nullptr);
  } else if (prev.sa_handler) {
    prev.sa_handler(sig);
  }
  errno = saved;
}

class ModeGuard {
 public:
  ModeGuard(int fd, const struct termios& saved) : fd_(fd) {
    g_saved_modes = saved;
    g_restore_signalled = 0;
    g_restore_fd = fd;
    struct sigaction sa{};
    sa.sa_handler = OnRestoreSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < 2; ++i) sigaction(kRestoreSignals[i], &sa, &g_prev_actions[i]);
  }
  ~ModeGuard() {
    tcsetattr(fd_, TCSANOW, &g_saved_modes);
    for (int i = 0; i < 2; ++i) {
      // Put the previous handling back only if nobody replaced ours meanwhile
      // (a signal may already have reinstated the default).
      struct sigaction cur;
      if (sigaction(kRestoreSignals[i], nullptr, &cur) == 0 && !(cur.sa_flags & SA_SIGINFO) &&
          cur.sa_handler == OnRestoreSignal) {
        sigaction(kRestoreSignals[i], &g_prev_actions[i], nullptr);
      }
    }
    g_restore_fd = -1;
  }
  ModeGuard(const ModeGuard&) = delete;
  ModeGuard& operator=(const ModeGuard&) = delete;

 private:
  int fd_;
};

// Whether `fd` has input within `ms` milliseconds; a failed wait counts as
// input, for the read after it to report.
bool ReadableWithin(int fd, int ms) {
  struct pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) != 0;
}

void WriteText(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

bool IsTerminal(int fd) { return isatty(fd) == 1; }

bool TerminalInputEnded(int fd) {
  struct pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, 0);
  if (r < 0) return errno != EINTR && errno != EAGAIN;
  if (r == 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  // Readable with nothing queued: the end of input.
  int queued = 0;
  return (p.revents & POLLIN) && ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
}

core::Result<TermSize> TerminalSize(int fd) {
  struct winsize ws{};
  if (ioctl(fd, TIOCGWINSZ, &ws) != 0) {
    if (errno == ENOTTY) return core::Fail(ErrNotTerminal());
    return core::Fail(MakeOSError("ioctl", "", errno));
  }
  return TermSize{ws.ws_col, ws.ws_row};
}

core::Result<std::string> ReadLine(const core::Context& ctx, int fd, std::size_t max) {
  return shared::ReadLineFrom(
      [&]() -> core::Result<std::optional<char>> {
        for (;;) {
          if (auto s = WaitReadable(ctx, fd); !s) return core::Fail(s.error());
          char c;
          ssize_t n = read(fd, &c, 1);
          if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return core::Fail(MakeOSError("read", "", errno));
          }
          if (n == 0) return std::nullopt;
          return c;
        }
      },
      max, IsTerminal(fd));
}

core::Result<std::string> ReadAll(const core::Context& ctx, int fd, std::size_t max) {
  std::string out;
  char buf[65536];
  for (;;) {
    if (auto s = WaitReadable(ctx, fd); !s) return core::Fail(s.error());
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return core::Fail(MakeOSError("read", "", errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max) return core::Fail(ErrTooLarge());
  }
}

core::Result<std::string> ReadMaskedLine(const core::Context& ctx, const MaskedReadOptions& opts) {
  if (!IsTerminal(opts.in_fd)) return core::Fail(ErrNotTerminal());
  std::lock_guard<std::mutex> one_at_a_time(g_masked_mu);
  struct termios saved;
  if (tcgetattr(opts.in_fd, &saved) != 0) return core::Fail(MakeOSError("tcgetattr", "", errno));

  ModeGuard guard(opts.in_fd, saved);
  struct termios raw = saved;
  // No echo, byte at a time, and Ctrl-C as a byte: we see it and restore the
  // terminal ourselves instead of dying with echo switched off.
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(opts.in_fd, TCSANOW, &raw) != 0) return core::Fail(MakeOSError("tcsetattr", "", errno));

  WriteText(opts.out_fd, opts.prompt);
  shared::Placeholder example(opts.placeholder);
  WriteText(opts.out_fd, example.Text());
  shared::QuestionKeys keys(opts.mask, opts.show_typed);
  std::string echo;
  for (;;) {
    // The rest of a key's sequence comes at once; an ESC left alone was the
    // Escape key.
    if (keys.Waiting() && !ReadableWithin(opts.in_fd, shared::kEscapeSequenceGapMs)) keys.Pause();
    auto ready = WaitReadable(ctx, opts.in_fd, &g_restore_signalled);
    // However the question ends, its example goes with it.
    if (!ready) {
      WriteText(opts.out_fd, example.Erase() + "\n");
      return core::Fail(ready.error());
    }
    unsigned char c;
    ssize_t n = read(opts.in_fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      int e = errno;
      WriteText(opts.out_fd, example.Erase() + "\n");
      return core::Fail(MakeOSError("read", "", e));
    }
    // The end of input (the terminal went away) ends the question however
    // much was typed, as Ctrl-D on an empty line does.
    if (n == 0) {
      WriteText(opts.out_fd, example.Erase() + "\n");
      return core::Fail(ErrEOF());
    }
    echo = example.Erase();
    const auto step = keys.Feed(c, echo);
    WriteText(opts.out_fd, echo);
    switch (step) {
      case shared::QuestionKeys::Step::kMore: continue;
      case shared::QuestionKeys::Step::kAnswered: WriteText(opts.out_fd, "\n"); return keys.Line();
      case shared::QuestionKeys::Step::kEnded: WriteText(opts.out_fd, "\n"); return core::Fail(ErrEOF());
      case shared::QuestionKeys::Step::kInterrupted: WriteText(opts.out_fd, "\n"); return core::Fail(ErrInterrupted());
    }
  }
}

}  // namespace platform
