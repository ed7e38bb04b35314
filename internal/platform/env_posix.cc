#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal/platform/platform.h"

extern char** environ;

namespace platform {
namespace {
// The C environment functions are not thread-safe; our own callers at least
// do not race each other.
std::mutex& EnvMutex() {
  static std::mutex mu;
  return mu;
}

bool ValidName(const std::string& name) {
  return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}
}  // namespace

std::optional<std::string> LookupEnv(const std::string& name) {
  std::lock_guard<std::mutex> l(EnvMutex());
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::string Getenv(const std::string& name) { return LookupEnv(name).value_or(""); }

core::Status Setenv(const std::string& name, const std::string& value) {
  if (!ValidName(name) || value.find('\0') != std::string::npos) {
    return core::Fail(MakeOSError("setenv", name, EINVAL));
  }
  std::lock_guard<std::mutex> l(EnvMutex());
  if (setenv(name.c_str(), value.c_str(), 1) != 0) return core::Fail(MakeOSError("setenv", name, errno));
  return core::Ok();
}

core::Status Unsetenv(const std::string& name) {
  if (!ValidName(name)) return core::Fail(MakeOSError("unsetenv", name, EINVAL));
  std::lock_guard<std::mutex> l(EnvMutex());
  if (unsetenv(name.c_str()) != 0) return core::Fail(MakeOSError("unsetenv", name, errno));
  return core::Ok();
}

std::vector<std::pair<std::string, std::string>> Environ() {
  std::lock_guard<std::mutex> l(EnvMutex());
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return out;
}

}  // namespace platform
