#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "internal/platform/lock_internal.h"
#include "internal/platform/platform.h"

namespace platform::lockfile {

core::Result<std::intptr_t> Open(const std::string& path) {
  // O_NOFOLLOW: a link planted at the lock's name must not make us create a
  // file elsewhere.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) return core::Fail(MakeOSError("open", path, errno));
  return fd;
}

core::Result<bool> TryLock(std::intptr_t handle, const std::string& path) {
  while (flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return false;
    return core::Fail(MakeOSError("lock", path, errno));
  }
  return true;
}

void Close(std::intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace platform::lockfile
