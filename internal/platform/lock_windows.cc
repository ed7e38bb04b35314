#include "internal/platform/lock_internal.h"
#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform::lockfile {

core::Result<std::intptr_t> Open(const std::string& path) {
  win::OwnerOnly owner_only;
  if (auto s = owner_only.Build(false); !s) return core::Fail(core::Wrap(s.error(), "open " + path));
  // Shared for reading, writing and deleting: only the locked byte excludes,
  // so a holder never makes the file itself unopenable.
  HANDLE h = CreateFileW(win::Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, owner_only.attrs(), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return core::Fail(win::LastError("open", path));
  return reinterpret_cast<std::intptr_t>(h);
}

core::Result<bool> TryLock(std::intptr_t handle, const std::string& path) {
  OVERLAPPED at{};
  if (LockFileEx(reinterpret_cast<HANDLE>(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
    return true;
  const DWORD code = GetLastError();
  if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return false;
  return core::Fail(MakeOSError("lock", path, win::ErrnoOf(code)));
}

void Close(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace platform::lockfile
