/*
 * Reads, changes and lists the process environment through the C library. Each access holds the
 * one lock from EnvMutex, because setenv and unsetenv may move or free strings that a reader still
 * has a pointer to. Readers therefore get copies, and the two setters check their input before
 * they lock.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "internal/platform/platform.h"
#include "internal/platform/shared.h"

extern char** environ;

namespace platform {
using shared::EnvMutex;
using shared::ValidEnvName;

std::optional<std::string> LookupEnv(const std::string& name) {
  std::lock_guard<std::mutex> l(EnvMutex());
  const char* v = std::getenv(name.c_str());
  if (v == nullptr) return std::nullopt;
  // Copied while the lock is held. A variable set to nothing gives an empty string, which differs
  // from nullopt.
  return std::string(v);
}

core::Status Setenv(const std::string& name, const std::string& value) {
  // A value with an inner NUL would be cut there by c_str(), so it is refused with EINVAL.
  if (!ValidEnvName(name) || value.find('\0') != std::string::npos) {
    return core::Fail(MakeOSError("setenv", name, EINVAL));
  }
  std::lock_guard<std::mutex> l(EnvMutex());
  if (setenv(name.c_str(), value.c_str(), 1) != 0) return core::Fail(MakeOSError("setenv", name, errno));
  return core::Ok();
}

core::Status Unsetenv(const std::string& name) {
  if (!ValidEnvName(name)) return core::Fail(MakeOSError("unsetenv", name, EINVAL));
  std::lock_guard<std::mutex> l(EnvMutex());
  if (unsetenv(name.c_str()) != 0) return core::Fail(MakeOSError("unsetenv", name, errno));
  return core::Ok();
}

std::vector<std::pair<std::string, std::string>> Environ() {
  std::lock_guard<std::mutex> l(EnvMutex());
  std::vector<std::pair<std::string, std::string>> out;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view kv(*e);
    // Splits at the first "=", so "A=b=c" gives "A" and "b=c".
    auto eq = kv.find('=');
    if (eq == std::string_view::npos) continue;
    out.emplace_back(std::string(kv.substr(0, eq)), std::string(kv.substr(eq + 1)));
  }
  return out;
}

// Names match exactly here; the first of two equal ones is what getenv finds.
std::vector<std::pair<std::string, std::string>> EnvironForLookup() { return Environ(); }

}  // namespace platform
