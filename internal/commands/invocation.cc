// What an invocation gives a command: the services once the configuration holds, and why it does not.
#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/corvane/services.h"
#include "internal/platform/platform.h"

namespace commands {

bool Invocation::JSON() const { return out.JSONOutput(); }

std::string Invocation::ConfigFile() const {
  return global.config_file.empty() ? config::EnvPath(env) : global.config_file;
}

std::string Invocation::Path(const std::string& path) const { return config::Resolve(env, path); }

std::string Invocation::Getenv(const std::string& name) const {
  auto it = env.vars.find(name);
  return it == env.vars.end() ? std::string() : it->second;
}

std::string Invocation::LoginCommand() const {
  return global.config_file.empty() ? "corvane login" : "corvane --config " + global.config_file + " login";
}

std::optional<std::string> Invocation::NoSettingsFound() const {
  if (!global.config_file.empty()) return std::nullopt;
  const auto& known = config::KnownVariables();
  if (std::any_of(known.begin(), known.end(), [&](const std::string& name) { return env.vars.contains(name); }))
    return std::nullopt;
  const std::string file = config::EnvPath(env);
  auto settings = config::ReadSettings(env, file);
  if (!settings || !settings->empty()) return std::nullopt;
  auto exists = platform::IsRegularFile(Path(file));
  std::string where = Path(file) + (exists && *exists ? " holds no corvane settings" : " does not exist");
  if (config::ForeignDotEnv(env) && file != ".env") where = Path(".env") + " holds no corvane settings, and " + where;
  return where;
}

namespace {

// Why no key reached the run, when something other than a missing login
// explains it: an empty CORVANE_API_KEY in the environment hides the files'
// keys, and a --config file with a deployment of its own takes no key from
// elsewhere.
std::optional<std::string> NoKeyReason(const Invocation& inv) {
  if (auto it = inv.env.vars.find("CORVANE_API_KEY"); it != inv.env.vars.end())
    return "CORVANE_API_KEY is set in the environment but holds no key, which hides any key stored in a "
           "configuration file; unset it or set it to your key";
  const std::string& file = inv.global.config_file;
  if (file.empty()) return std::nullopt;
  auto settings = config::ReadSettings(inv.env, file);
  if (!settings) return std::nullopt;
  bool deployment = std::any_of(settings->begin(), settings->end(), [](const auto& kv) {
    return config::IsDeploymentVariable(kv.first) && kv.first != "CORVANE_API_KEY" && !kv.second.empty();
  });
  if (!deployment) return std::nullopt;
  return file + " has a deployment but no API key; run '" + inv.LoginCommand() + "'";
}

// A configuration that lacks only what login writes is no error of the
// user's: they have not logged in yet. Anything else names its problem.
core::Error ConfigProblem(const Invocation& inv, const core::Error& err) {
  const auto* v = err.As<config::ValidationErrors>();
  if (v == nullptr) return err;
  for (const auto& item : v->Items()) {
    if (!item.Missing) {
      return core::Error::New("configuration error: " + item.Text());
    }
  }
  if (v->NotSet("CORVANE_API_KEY")) {
    if (auto reason = NoKeyReason(inv)) return core::WrapText(corvane::ErrNotLoggedIn(), "not logged in - " + *reason);
    if (auto where = inv.NoSettingsFound())
      return core::WrapText(corvane::ErrNotLoggedIn(), "not logged in - " + *where + "; run '" + inv.LoginCommand() +
                                                           "' to connect to a Corvane deployment");
  }
  return corvane::ErrNotLoggedIn();
}

}  // namespace

core::Result<const corvane::Services*> Invocation::Services() const {
  if (!built_services) {
    if (!config.cfg) return core::Fail(config.err ? ConfigProblem(*this, *config.err) : corvane::ErrNotLoggedIn());
    built_services = corvane::NewServices(std::make_shared<const config::Config>(*config.cfg));
  }
  return built_services.get();
}

core::Status CallWithServices(Invocation& inv, const std::function<core::Status(const corvane::Services&)>& call) {
  auto svc = inv.Services();
  if (!svc) return std::unexpected(svc.error());
  return call(**svc);
}

}  // namespace commands
