#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool StillNamed(std::intptr_t handle, const std::string& path) {
  struct stat held{}, named{};
  if (fstat(static_cast<int>(handle), &held) != 0 || lstat(path.c_str(), &named) != 0) return false;
  return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

void Unlock(std::intptr_t handle, const std::string& path) {
  // Removed while still locked: a waiter that then gets the lock finds the
  // name gone and starts over, rather than holding a file nobody else sees.
  if (StillNamed(handle, path)) unlink(path.c_str());
  close(static_cast<int>(handle));
}

void Close(std::intptr_t handle) { close(static_cast<int>(handle)); }

}  // namespace platform::lockfile
