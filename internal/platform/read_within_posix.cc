// Reading a file that may be a pipe or a FIFO, which can wait for a writer
// without end. The signal handlers keep SA_RESTART, so a blocking open or
// read would go on after Ctrl-C; instead the open does not wait, and each
// read waits in poll beside the signal level, which a signal ends.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/platform/platform.h"
#include "internal/platform/posix_internal.h"

namespace platform {
namespace {

// Until `fd` has bytes or its end to read. The context is looked at every
// 100 ms too, for an end that is not a signal's.
core::Status WaitToRead(const core::Context& ctx, int fd, const std::string& path) {
  const int level = posix::SignalLevelFd();
  for (;;) {
    if (auto e = ctx.Err()) return core::Fail(*e);
    struct pollfd p[2] = {{fd, POLLIN, 0}, {level, POLLIN, 0}};
    int r = poll(p, level >= 0 ? 2 : 1, 100);
    if (r < 0) {
      if (errno == EINTR) continue;
      return core::Fail(MakeOSError("read", path, errno));
    }
    // The watcher thread may not have cancelled the context yet.
    if (level >= 0 && (p[1].revents & POLLIN)) return core::Fail(ctx.Err().value_or(core::ErrCanceled()));
    if (p[0].revents != 0) return core::Ok();
  }
}

}  // namespace

core::Result<std::string> ReadFileWithin(const core::Context& ctx, const std::string& path, std::size_t limit) {
  // A FIFO opened this way has no writer yet; poll waits for one.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return core::Fail(MakeOSError("open", path, errno));
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) return core::Fail(MakeOSError("stat", path, errno));
  const bool may_wait = !S_ISREG(st.st_mode);
  std::string out;
  char buf[65536];
  for (;;) {
    if (may_wait) {
      if (auto w = WaitToRead(ctx, fd, path); !w) return core::Fail(w.error());
    } else if (auto e = ctx.Err()) {
      return core::Fail(*e);
    }
    // One byte past the limit is enough to tell that the file is too long.
    std::size_t room = limit - out.size();
    std::size_t want = room < sizeof buf ? room + 1 : sizeof buf;
    ssize_t n = read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return core::Fail(MakeOSError("read", path, errno));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > limit)
      return core::Fail(
          core::WrapText(ErrTooLarge(), "read " + path + ": larger than " + std::to_string(limit) + " bytes"));
  }
}

}  // namespace platform
