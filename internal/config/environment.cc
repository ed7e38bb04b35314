// What a load reads: the variables and working folder it is given, and the
// configuration files it layers over them.
#include <algorithm>
#include <optional>

#include "internal/config/config.h"
#include "internal/config/dotenv.h"
#include "internal/config/envfile.h"
#include "internal/platform/platform.h"

namespace config {

Environment Environment::FromProcess() {
  Environment env;
  // Named as the system matches names (on Windows without regard to case),
  // so every exact lookup in vars finds what the system would.
  for (auto& [k, v] : platform::EnvironForLookup()) env.vars.emplace(std::move(k), std::move(v));
  if (auto wd = platform::Getwd()) env.workdir = *wd;
  return env;
}

std::string Resolve(const Environment& env, const std::string& path) {
  // The system's rules, not a plain join: on Windows "\x" and "C:x" name
  // files outside the working folder.
  return platform::ResolvePath(env.workdir, path);
}

std::string EnvPath(const Environment& env) {
  // Only a file (or a link to one) counts; a folder named .env is no
  // configuration and must not shadow the user's file, nor may a FIFO hang
  // the program.
  if (auto regular = platform::IsRegularFile(Resolve(env, ".env")); regular && *regular) {
    // One that cannot be read is named by the run that reads it.
    auto settings = ReadSettings(env, ".env");
    if (!settings || !settings->empty()) return ".env";
  }
  return UserEnvPath(env).value_or(".env");
}

bool ForeignDotEnv(const Environment& env) {
  auto regular = platform::IsRegularFile(Resolve(env, ".env"));
  if (!regular || !*regular) return false;
  auto settings = ReadSettings(env, ".env");
  return settings && settings->empty();
}

std::optional<std::string> UserEnvPath(const Environment& env) {
  auto lookup = [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.vars.find(name);
    if (it == env.vars.end()) return std::nullopt;
    return it->second;
  };
  auto dir = platform::UserConfigDirIn(lookup);
  if (dir && !dir->empty()) {
    const std::string sep(1, platform::PathSeparator());
    return *dir + sep + "corvane" + sep + ".env";
  }
  return std::nullopt;
}

// Only the program's own variables are taken from the file, so a stray .env
// in a working directory cannot set anything else.
core::Result<EnvEntries> ReadSettings(const Environment& env, const std::string& path) {
  auto content = ReadEnvFile(Resolve(env, path));
  if (!content) {
    if (content.error().As<UTF16File>()) return core::Fail(UTF16FileError(path));
    return core::Fail(core::Wrap(content.error(), "failed to read " + path));
  }
  EnvEntries settings;
  if (!content->has_value()) return settings;
  const auto& known = KnownVariables();
  for (auto& entry : ParseDotenv(**content)) {
    if (std::find(known.begin(), known.end(), entry.first) == known.end()) continue;
    if (entry.first == "CORVANE_API_KEY") entry.second = std::string(RealKey(entry.second));
    settings.push_back(std::move(entry));
  }
  return settings;
}

bool SetsPlaceholderKey(const Environment& env, const std::string& path) {
  auto content = ReadEnvFile(Resolve(env, path));
  if (!content || !content->has_value()) return false;
  // The first setting is the one a load keeps.
  for (const auto& entry : ParseDotenv(**content))
    if (entry.first == "CORVANE_API_KEY") return entry.second == kPlaceholderAPIKey;
  return false;
}

core::Status FillFromFile(Environment& env, const std::string& path) {
  auto settings = ReadSettings(env, path);
  if (!settings) return core::Fail(settings.error());
  for (auto& [key, value] : *settings) env.vars.emplace(std::move(key), std::move(value));
  return core::Ok();
}

}  // namespace config
