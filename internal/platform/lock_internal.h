// The system halves of FileLock (lock_posix.cc, lock_windows.cc).
#pragma once

#include <cstdint>
#include <string>

#include "internal/core/error.h"

namespace platform::lockfile {

// What names the lock, opened (a POSIX lock file is created owner-only when
// missing) for locking.
core::Result<std::intptr_t> Open(const std::string& path);
// Takes the exclusive lock without waiting: false when another holds it.
core::Result<bool> TryLock(std::intptr_t handle, const std::string& path);
// Whether the lock just taken is still the one `path` names: false when its
// holder removed it meanwhile (the handle is then closed and opened anew).
bool StillNamed(std::intptr_t handle, const std::string& path);
// Ends a lock held, leaving nothing at `path`.
void Unlock(std::intptr_t handle, const std::string& path);
// Closes a handle whose lock is not held.
void Close(std::intptr_t handle);

}  // namespace platform::lockfile
