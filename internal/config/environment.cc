#include <stdlib.h>

#include <mutex>

#include "internal/config/config.h"
#include "internal/platform/platform.h"

extern char** environ;

namespace config {

Environment Environment::FromProcess() {
  Environment e;
  for (auto& [k, v] : platform::Environ()) e.vars[k] = v;
  if (auto wd = platform::Getwd()) e.workdir = *wd;
  return e;
}

std::string Resolve(const Environment& env, const std::string& path) {
  if (path.empty() || path.front() == '/' || env.workdir.empty()) return path;
  return env.workdir + "/" + path;
}

std::string EnvPath(const Environment& env) {
  if (auto regular = platform::IsRegularFile(Resolve(env, ".env")); regular && *regular) return ".env";
  auto var = [&](const char* name) {
    auto it = env.vars.find(name);
    return it == env.vars.end() ? std::string() : it->second;
  };
  std::string dir = var("XDG_CONFIG_HOME");
  if (dir.empty() && !var("HOME").empty()) dir = var("HOME") + "/.config";
  if (!dir.empty()) return dir + "/corvane/.env";
  return ".env";
}

// Interim: the loader still reads the process environment.
core::Result<Config> LoadFrom(const std::string& path, const Environment& env) {
  static std::mutex mu;
  std::lock_guard<std::mutex> lock(mu);
  std::vector<std::string> saved;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) saved.emplace_back(*e);
  clearenv();
  for (const auto& [k, v] : env.vars) setenv(k.c_str(), v.c_str(), 1);
  auto r = LoadFrom(Resolve(env, path.empty() ? EnvPath(env) : path));
  clearenv();
  for (const auto& e : saved) {
    auto eq = e.find('=');
    if (eq != std::string::npos && eq > 0) setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
  }
  return r;
}

}  // namespace config
