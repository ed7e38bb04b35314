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

// While held (counted, from any thread), a signal that would end the process
// ends it only once the last hold is released, so that a lock file made or
// held, and the temporary file of the write it guards, are removed first.
// Nothing on Windows, where the lock makes no file.
void HoldEndingSignals();
void ReleaseEndingSignals();

// One hold, released at the latest when it goes.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() { Begin(); }
  ~EndingSignalsHeld() { End(); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  void Begin() {
    if (!on_) HoldEndingSignals();
    on_ = true;
  }
  void End() {
    if (on_) ReleaseEndingSignals();
    on_ = false;
  }
  // The hold passes to whoever releases it later.
  void HandOver() { on_ = false; }

 private:
  bool on_ = false;
};

}  // namespace platform::lockfile
