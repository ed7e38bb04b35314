// An exclusive lock between processes that change one file: held on a lock
// file of its own beside it, so that the file itself can be replaced by a
// rename while the lock is held.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/core/error.h"

namespace platform {

// The lock's owner; the lock ends with it (or with the process).
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return handle_ != kNone; }

 private:
  friend core::Result<FileLock> LockExclusive(const std::string& lock_path, std::chrono::milliseconds wait);
  static constexpr std::intptr_t kNone = -1;
  void Release();
  std::intptr_t handle_ = kNone;  // a descriptor, on Windows a handle
};

// The identity of a lock that another holder kept for the whole wait.
const core::Error& ErrLockBusy();

// Takes the exclusive lock of `lock_path` (flock on POSIX, LockFileEx on
// Windows), creating that file owner-only when it is missing; it is never
// removed, since removing it would let two writers lock different files.
// Waits at most `wait` for another holder, then fails with an error that
// Is(ErrLockBusy()); a lock file that cannot be opened fails with the
// system's error ("open <lock_path>: permission denied").
core::Result<FileLock> LockExclusive(const std::string& lock_path, std::chrono::milliseconds wait);

}  // namespace platform
