#include "internal/platform/lock.h"

#include <thread>

#include "internal/platform/lock_internal.h"

namespace platform {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNone; }

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    other.handle_ = kNone;
  }
  return *this;
}

void FileLock::Release() {
  // Closing the lock file ends the lock.
  if (handle_ != kNone) lockfile::Close(handle_);
  handle_ = kNone;
}

const core::Error& ErrLockBusy() {
  static const core::Error e = core::Error::New("locked by another process");
  return e;
}

core::Result<FileLock> LockExclusive(const std::string& lock_path, std::chrono::milliseconds wait) {
  auto handle = lockfile::Open(lock_path);
  if (!handle) return core::Fail(handle.error());
  FileLock lock;
  lock.handle_ = *handle;
  // Neither system waits for a lock with a time limit; polling does, and a
  // writer holds the lock for milliseconds.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    auto got = lockfile::TryLock(lock.handle_, lock_path);
    if (!got) return core::Fail(got.error());
    if (*got) return lock;
    if (std::chrono::steady_clock::now() >= deadline)
      return core::Fail(core::WrapText(ErrLockBusy(), "lock " + lock_path + ": locked by another process"));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace platform
