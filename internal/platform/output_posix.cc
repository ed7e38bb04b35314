// Standard output and error on POSIX, written to their descriptors directly.
// A pipe, FIFO, socket or terminal is written only once it takes bytes, at
// most PIPE_BUF of them at a time: a write that small into a pipe that polled
// writable never blocks, so the writer waits in poll, where a signal reaches
// it, and never inside write(). Regular files are written whole.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "internal/platform/platform.h"
#include "internal/platform/posix_internal.h"

namespace platform {

core::Status WriteStd(int fd, std::string_view text) {
  std::FILE* f = fd == 1 ? stdout : fd == 2 ? stderr : nullptr;
  if (f == nullptr) return core::Fail(StdWriteFailure(EBADF));
  // A stream closed at start is never written, whatever holds its place:
  // output for it is lost, which the run must say; a closed standard error
  // just takes what it is given.
  if (posix::ClosedAtStart(fd)) return fd == 1 ? core::Fail(StdWriteFailure(EBADF)) : core::Ok();
  // One lock per stream, so an error line is not held up behind a standard
  // output that nobody reads.
  static std::mutex mu[2];
  std::lock_guard<std::mutex> lock(mu[fd - 1]);
  // Whatever the C library holds for the stream goes first.
  std::fflush(f);
  struct stat st{};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  const std::size_t chunk = regular ? std::size_t{1} << 30 : PIPE_BUF;
  while (!text.empty()) {
    if (!regular) {
      int error = 0;
      switch (posix::WaitWritable(fd, &error)) {
        case posix::WriteWait::kWritable: break;
        case posix::WriteWait::kInterrupted: return core::Fail(ErrInterrupted());
        case posix::WriteWait::kFailed: return core::Fail(StdWriteFailure(error));
      }
    }
    ssize_t n = write(fd, text.data(), std::min(text.size(), chunk));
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

bool StdIsTerminal(int fd) { return IsTerminal(fd); }

}  // namespace platform
