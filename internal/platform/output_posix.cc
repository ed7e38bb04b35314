// Standard output and error on POSIX, written to their descriptors directly.
// A pipe, FIFO, socket or terminal is written only once it takes bytes, at
// most PIPE_BUF of them at a time: a write that small into a pipe that polled
// writable never blocks, so the writer waits in poll, where a signal reaches
// it, and never inside write(). Regular files are written whole. Standard
// output that is no terminal is written in blocks (shared::HeldOutput).
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <mutex>

#include "internal/platform/platform.h"
#include "internal/platform/posix_internal.h"
#include "internal/platform/shared.h"

namespace platform {
namespace {

bool IsRegular(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// How long a reader gets to take the next piece once a signal has come:
// one that reads still gets what was printed, one that never reads does not
// hold up the run's end.
constexpr int kEndingPatienceMs = 500;

// The first `n` bytes of `text` or fewer, ending at a line end where one
// lies among them, so a write that is stopped between pieces leaves no line
// cut.
std::size_t Piece(std::string_view text, std::size_t n) {
  if (n >= text.size()) return text.size();
  const std::size_t lines = shared::WholeLines(text.substr(0, n));
  return lines > 0 ? lines : n;
}

core::Status WriteAll(int fd, std::string_view text, bool regular) {
  const std::size_t chunk = regular ? std::size_t{1} << 30 : PIPE_BUF;
  int patience = -1;  // none: wait for the reader
  while (!text.empty()) {
    if (!regular) {
      int error = 0;
      switch (posix::WaitWritable(fd, &error, patience)) {
        case posix::WriteWait::kWritable: break;
        case posix::WriteWait::kInterrupted:
          if (patience < 0) {
            patience = kEndingPatienceMs;
            continue;
          }
          return core::Fail(ErrInterrupted());
        case posix::WriteWait::kFailed: return core::Fail(StdWriteFailure(error));
      }
    }
    ssize_t n = write(fd, text.data(), regular ? std::min(text.size(), chunk) : Piece(text, chunk));
    if (n > 0) {
      text.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    // EAGAIN: another writer of the same pipe took the room poll saw.
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return core::Fail(StdWriteFailure(n < 0 ? errno : EIO));
  }
  return core::Ok();
}

// What standard output is, asked once: the descriptor stays what it was at
// start for the whole run.
struct OutKind {
  bool terminal;
  bool regular;
};
const OutKind& StdoutKind() {
  static const OutKind k{IsTerminal(1), IsRegular(1)};
  return k;
}

core::Status WriteStdout(std::string_view bytes) { return WriteAll(1, bytes, StdoutKind().regular); }

// Set once standard output has been written: a signal's handler must make
// nothing.
std::atomic<shared::HeldOutput*> g_held = nullptr;

shared::HeldOutput& Held() {
  static shared::HeldOutput& h = [] -> shared::HeldOutput& {
    auto& made = shared::HeldStdout();
    made.write = WriteStdout;
    made.signalled = posix::SignalArrived;
    g_held = &made;
    return made;
  }();
  return h;
}

}  // namespace

core::Status WriteStd(int fd, std::string_view text) {
  std::FILE* f = fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (f == nullptr) return core::Fail(StdWriteFailure(EBADF));
  // A stream closed at start is never written, whatever holds its place:
  // output for it is lost, which the run must say; a closed standard error
  // just takes what it is given.
  if (posix::ClosedAtStart(fd)) return fd == 1 ? core::Fail(StdWriteFailure(EBADF)) : core::Ok();
  if (fd == 1) {
    shared::HeldOutput& h = Held();
    std::lock_guard<std::timed_mutex> lock(h.mu);
    // Whatever the C library holds for the stream goes first.
    std::fflush(f);
    if (StdoutKind().terminal) {
      if (auto st = shared::FlushHeld(h); !st) return st;
      return WriteStdout(text);
    }
    return shared::HoldOrWrite(h, text);
  }
  // What standard output holds goes first, so the two keep their order
  // where they meet.
  if (!posix::ClosedAtStart(1)) shared::FlushHeldKeeping(Held());
  // Its own lock, so an error line is not held up behind a standard output
  // that nobody reads.
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::fflush(f);
  return WriteAll(fd, text, IsRegular(fd));
}

core::Status FlushStd() {
  if (posix::ClosedAtStart(1)) return core::Ok();
  shared::HeldOutput& h = Held();
  std::lock_guard<std::timed_mutex> lock(h.mu);
  return shared::FlushHeld(h);
}

void FlushStdKeeping() {
  if (!posix::ClosedAtStart(1)) shared::FlushHeldKeeping(Held());
}

void WatchHeldFailure(std::function<void()> failed) { shared::WatchFailure(Held(), std::move(failed)); }

bool StdIsTerminal(int fd) {
  if (fd == 1) return StdoutKind().terminal;
  if (fd == 2) {
    static const bool err = IsTerminal(2);
    return err;
  }
  return IsTerminal(fd);
}

namespace posix {

void FlushHeldAtSignal() {
  shared::HeldOutput* held = g_held.load();
  // A thread stopped inside a write keeps what it holds.
  if (held == nullptr || !held->mu.try_lock()) return;
  shared::HeldOutput& h = *held;
  // Whole lines only, in pieces that end at line ends: the process is on
  // its way out and leaves no line cut.
  std::string_view rest = std::string_view(h.bytes).substr(0, shared::WholeLines(h.bytes));
  const bool regular = StdoutKind().regular;
  while (!rest.empty()) {
    // Only what the stream takes now.
    struct pollfd p{1, POLLOUT, 0};
    if (!regular && (poll(&p, 1, 0) != 1 || (p.revents & POLLOUT) == 0)) break;
    ssize_t n = write(1, rest.data(), regular ? rest.size() : Piece(rest, PIPE_BUF));
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  h.bytes.clear();
  h.mu.unlock();
}

}  // namespace posix
}  // namespace platform
