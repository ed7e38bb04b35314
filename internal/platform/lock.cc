#include "internal/platform/lock.h"

#include "internal/platform/lock_internal.h"

namespace platform {

FileLock::~FileLock() { Release(); }

FileLock::FileLock(FileLock&& other) noexcept : handle_(other.handle_), path_(std::move(other.path_)) {
  other.handle_ = kNone;
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    handle_ = other.handle_;
    path_ = std::move(other.path_);
    other.handle_ = kNone;
  }
  return *this;
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  lockfile::Unlock(handle_, path_);
  handle_ = kNone;
  // Last, so that a signal held back meanwhile ends the process only now.
  lockfile::ReleaseEndingSignals();
}

const core::Error& ErrLockBusy() {
  static const core::Error e = core::Error::New("locked by another process");
  return e;
}

core::Result<FileLock> LockExclusive(const core::Context& ctx, const std::string& lock_path,
                                     std::chrono::milliseconds wait) {
  // Neither system waits for a lock with a time limit or a cancellation;
  // polling does, and a writer holds the lock for milliseconds.
  const auto deadline = core::Context::Clock::now() + wait;
  for (;;) {
    if (auto e = ctx.Err()) return core::Fail(*e);
    // From the moment the name may be made until the lock ends, a signal
    // that ends the process waits, so that it leaves no file of ours behind.
    lockfile::EndingSignalsHeld held;
    auto handle = lockfile::Open(lock_path);
    if (!handle) return core::Fail(handle.error());
    for (;;) {
      auto got = lockfile::TryLock(*handle, lock_path);
      if (!got) {
        lockfile::Close(*handle);
        return core::Fail(got.error());
      }
      if (*got) break;
      // Another holds it and will remove it: waiting needs no hold, and a
      // hang-up then ends the wait as it always did.
      held.End();
      if (core::Context::Clock::now() >= deadline) {
        lockfile::Close(*handle);
        return core::Fail(core::WrapText(ErrLockBusy(), "lock " + lock_path + ": locked by another process"));
      }
      if (!ctx.Sleep(std::chrono::milliseconds(5))) {
        lockfile::Close(*handle);
        return core::Fail(ctx.Err().value_or(core::ErrCanceled()));
      }
      held.Begin();
    }
    if (lockfile::StillNamed(*handle, lock_path)) {
      FileLock lock;
      lock.handle_ = *handle;
      lock.path_ = lock_path;
      held.HandOver();
      return lock;
    }
    // Its holder removed it as it let go; the lock is whatever the name
    // holds now.
    lockfile::Close(*handle);
    if (core::Context::Clock::now() >= deadline)
      return core::Fail(core::WrapText(ErrLockBusy(), "lock " + lock_path + ": locked by another process"));
  }
}

}  // namespace platform
