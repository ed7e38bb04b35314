// An exclusive lock between processes that change one file, named by a lock
// path beside it, so that the file itself can be replaced by a rename while
// the lock is held. Nothing stays at the lock path once the lock ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "internal/core/context.h"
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
  friend core::Result<FileLock> LockExclusive(const core::Context& ctx, const std::string& lock_path,
                                              std::chrono::milliseconds wait);
  static constexpr std::intptr_t kNone = -1;
  void Release();
  std::intptr_t handle_ = kNone;  // a descriptor, on Windows the lock's own record
  std::string path_;
};

// The identity of a lock that another holder kept for the whole wait.
const core::Error& ErrLockBusy();

// Takes the exclusive lock of `lock_path`. On POSIX that is a flock on a
// file of that name, created owner-only for the holder and removed by it
// before it lets go; a waiter that then finds the name gone or naming
// another file starts over on what the name holds now, so two holders never
// lock different files. On Windows it is a named mutex of the session, named
// by the folder's identity and the file's name, and no file is made.
// Waits at most `wait` for another holder, then fails with an error that
// Is(ErrLockBusy()); the end of `ctx` ends the wait at once with ctx's
// error. A lock file that cannot be opened fails with the system's error
// ("open <lock_path>: permission denied"), a missing folder with one that
// Is(ErrNotExist()).
core::Result<FileLock> LockExclusive(const core::Context& ctx, const std::string& lock_path,
                                     std::chrono::milliseconds wait);

}  // namespace platform
