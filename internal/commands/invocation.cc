#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/corvane/services.h"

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

namespace {

// A configuration that lacks only what login writes is no error of the
// user's: they have not logged in yet. Anything else names its problem.
core::Error ConfigProblem(const core::Error& err) {
  const auto* v = err.As<config::ValidationErrors>();
  if (v == nullptr) return err;
  for (const auto& item : v->Items()) {
    if (!item.Missing) {
      return core::Error::New("configuration error: " + item.Text());
    }
  }
  return corvane::ErrNotLoggedIn();
}

}  // namespace

core::Result<const corvane::Services*> Invocation::Services() const {
  if (!built_services) {
    if (!config.cfg) return core::Fail(config.err ? ConfigProblem(*config.err) : corvane::ErrNotLoggedIn());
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
