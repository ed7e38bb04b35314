// The environment read and written by wide names, so values in any script
// arrive as UTF-8. The C runtime's copy is kept in step (libraries read it).
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"
#include "internal/platform/windows_internal.h"

namespace platform {
using shared::EnvMutex;
using shared::ValidEnvName;

std::optional<std::string> LookupEnv(const std::string& name) {
  if (!ValidEnvName(name)) return std::nullopt;
  std::lock_guard<std::mutex> l(EnvMutex());
  std::wstring wname = win::Wide(name);
  std::wstring buf(256, L'\0');
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(wname.c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) {
      buf.resize(n);
      return win::Narrow(buf);
    }
    buf.resize(n);
  }
}

core::Status Setenv(const std::string& name, const std::string& value) {
  if (!ValidEnvName(name) || value.find('\0') != std::string::npos) {
    return core::Fail(MakeOSError("setenv", name, EINVAL));
  }
  std::lock_guard<std::mutex> l(EnvMutex());
  std::wstring wname = win::Wide(name), wvalue = win::Wide(value);
  // The C runtime's copy first: it cannot hold an empty value, so its entry
  // goes (the old value must not stay for the libraries that read it), and
  // it passes the removal on to the system, whose value is set after it.
  _wputenv_s(wname.c_str(), wvalue.c_str());
  if (!SetEnvironmentVariableW(wname.c_str(), wvalue.c_str())) return core::Fail(win::LastError("setenv", name));
  return core::Ok();
}

core::Status Unsetenv(const std::string& name) {
  if (!ValidEnvName(name)) return core::Fail(MakeOSError("unsetenv", name, EINVAL));
  std::lock_guard<std::mutex> l(EnvMutex());
  std::wstring wname = win::Wide(name);
  if (!SetEnvironmentVariableW(wname.c_str(), nullptr) && GetLastError() != ERROR_ENVVAR_NOT_FOUND)
    return core::Fail(win::LastError("unsetenv", name));
  _wputenv_s(wname.c_str(), L"");
  return core::Ok();
}

std::vector<std::pair<std::string, std::string>> Environ() {
  std::lock_guard<std::mutex> l(EnvMutex());
  std::vector<std::pair<std::string, std::string>> out;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return out;
  for (const wchar_t* e = block; *e != L'\0';) {
    std::wstring_view kv(e);
    e += kv.size() + 1;
    // Entries such as "=C:=C:\work" keep the per-drive folders; not variables.
    auto eq = kv.find(L'=', 1);
    if (kv.front() == L'=' || eq == std::wstring_view::npos) continue;
    out.emplace_back(win::Narrow(kv.substr(0, eq)), win::Narrow(kv.substr(eq + 1)));
  }
  FreeEnvironmentStringsW(block);
  return out;
}

namespace win {

std::vector<std::pair<std::string, std::string>> FoldNames(std::vector<std::pair<std::string, std::string>> vars) {
  std::vector<std::pair<std::string, std::string>> out;
  std::set<std::wstring> seen;
  for (auto& [name, value] : vars) {
    std::wstring wide = Wide(name);
    // The system compares names by their upper-case letters, beyond ASCII too.
    if (!wide.empty()) {
      std::wstring upper(wide.size(), L'\0');
      int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                            upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
      if (n == static_cast<int>(wide.size())) wide = std::move(upper);
    }
    if (!seen.insert(wide).second) continue;
    out.emplace_back(Narrow(wide), std::move(value));
  }
  return out;
}

}  // namespace win

std::vector<std::pair<std::string, std::string>> EnvironForLookup() { return win::FoldNames(Environ()); }

}  // namespace platform
