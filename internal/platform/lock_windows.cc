// A named mutex stands for the lock file: Windows cannot remove a file that
// others hold open the way POSIX unlinks it, and a mutex leaves nothing on
// disk. It is abandoned to the next waiter when its holder dies.
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

#include "internal/platform/lock_internal.h"
#include "internal/platform/platform.h"
#include "internal/platform/windows_internal.h"

namespace platform::lockfile {
namespace {

struct Record {
  HANDLE mutex;
  std::wstring name;
};

// A mutex is its owning thread's again when that thread waits on it; the
// names this process holds keep a second lock in it waiting, as a second
// lock of a file would.
struct Held {
  std::mutex mu;
  std::set<std::wstring> names;
};

Held& TheHeld() {
  static Held* held = new Held;
  return *held;
}

Record* Of(std::intptr_t handle) { return reinterpret_cast<Record*>(handle); }

}  // namespace

core::Result<std::intptr_t> Open(const std::string& path) {
  const std::string full = win::FullPath(path);
  if (full.empty()) return core::Fail(win::LastError("open", path));
  const auto slash = full.find_last_of("\\/");
  if (slash == std::string::npos) return core::Fail(MakeOSError("open", path, ENOENT));
  // A drive's root keeps its separator.
  const std::string dir = full.substr(0, slash == 2 && full[1] == ':' ? 3 : slash);
  std::wstring leaf = win::Wide(full.substr(slash + 1));
  // The folder by its identity, so that every spelling of it (case, short
  // names, a link) comes to one name; the file's name as the system folds it.
  HANDLE d =
      CreateFileW(win::Wide(dir).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (d == INVALID_HANDLE_VALUE) return core::Fail(win::LastError("open", path));
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(d, &info) != 0;
  const DWORD code = GetLastError();
  CloseHandle(d);
  if (!ok) return core::Fail(MakeOSError("open", path, win::ErrnoOf(code)));
  if (!leaf.empty()) CharUpperBuffW(leaf.data(), static_cast<DWORD>(leaf.size()));
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  for (wchar_t c : leaf) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 1099511628211ull;
  }
  wchar_t name[96];
  std::swprintf(name, sizeof name / sizeof name[0], L"Local\\corvane-lock-%08lx-%08lx%08lx-%016llx",
                static_cast<unsigned long>(info.dwVolumeSerialNumber), static_cast<unsigned long>(info.nFileIndexHigh),
                static_cast<unsigned long>(info.nFileIndexLow), static_cast<unsigned long long>(hash));
  HANDLE m = CreateMutexW(nullptr, FALSE, name);
  if (m == nullptr) return core::Fail(win::LastError("open", path));
  return reinterpret_cast<std::intptr_t>(new Record{m, name});
}

core::Result<bool> TryLock(std::intptr_t handle, const std::string& path) {
  Record* rec = Of(handle);
  Held& held = TheHeld();
  {
    std::lock_guard<std::mutex> l(held.mu);
    if (held.names.contains(rec->name)) return false;
  }
  const DWORD r = WaitForSingleObject(rec->mutex, 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) {
    std::lock_guard<std::mutex> l(held.mu);
    held.names.insert(rec->name);
    return true;
  }
  if (r == WAIT_TIMEOUT) return false;
  return core::Fail(MakeOSError("lock", path, win::ErrnoOf(GetLastError())));
}

bool StillNamed(std::intptr_t, const std::string&) { return true; }

void Unlock(std::intptr_t handle, const std::string&) {
  Record* rec = Of(handle);
  {
    Held& held = TheHeld();
    std::lock_guard<std::mutex> l(held.mu);
    held.names.erase(rec->name);
  }
  ReleaseMutex(rec->mutex);
  Close(handle);
}

void Close(std::intptr_t handle) {
  Record* rec = Of(handle);
  CloseHandle(rec->mutex);
  delete rec;
}

}  // namespace platform::lockfile
