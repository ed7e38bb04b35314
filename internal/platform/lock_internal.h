// The system halves of FileLock (lock_posix.cc, lock_windows.cc).
#pragma once

#include <cstdint>
#include <string>

#include "internal/core/error.h"

namespace platform::lockfile {

// The lock file opened (created owner-only when missing) for locking.
core::Result<std::intptr_t> Open(const std::string& path);
// Takes the exclusive lock without waiting: false when another holds it.
core::Result<bool> TryLock(std::intptr_t handle, const std::string& path);
void Close(std::intptr_t handle);

}  // namespace platform::lockfile
