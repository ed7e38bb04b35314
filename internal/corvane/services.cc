#include "internal/corvane/services.h"

#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/utils.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/models.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/tamsel.h"

namespace corvane {
namespace {

// Its address is the context key; nothing outside this file can name it.
const char servicesKey = 0;

}  // namespace

std::vector<std::string> DebugLog;


const core::Error& ErrNotLoggedIn() {
  static const core::Error e =
      core::Error::New("not logged in - run 'corvane login' to connect to a Corvane deployment");
  return e;
}

std::shared_ptr<httpx::Transport> newBearerTransport(std::string apiKey) {
  return std::make_shared<httpx::BearerTransport>(httpx::DefaultTransport(), std::move(apiKey));
}

std::shared_ptr<httpx::Client> newHTTPClient(const ClientConfig& cfg) {
  return std::make_shared<httpx::Client>(newBearerTransport(cfg.APIKey), cfg.Timeout);
}

ClientFactory NewClientFactory(std::shared_ptr<const config::Config> cfg) { return ClientFactory(std::move(cfg)); }

ClientConfig ClientFactory::For(std::string baseURL) const {
  ClientConfig c;
  c.BaseURL = std::move(baseURL);
  c.Timeout = cfg_->Timeout;
  c.RetryAttempts = cfg_->RetryAttempts;
  c.RetryDelay = cfg_->RetryDelay;
  c.Debug = cfg_->Debug;
  c.APIKey = cfg_->APIKey;
  return c;
}

std::shared_ptr<TamselClient> ClientFactory::Tamsel() const {
  auto t = NewTamselClient(For(cfg_->TamselURL));
  t->pindarURL = cfg_->PindarURL;
  t->llm = newSorbelGenClient(cfg_->SorbelURL, cfg_->APIKey, cfg_->Timeout, cfg_->Debug);
  return t;
}

std::shared_ptr<TamselClient> NewTamselClient(ClientConfig cfg) {
  auto t = std::make_shared<TamselClient>();
  t->baseURL = cfg.BaseURL;
  t->http = newHTTPClient(cfg);
  auto gc = clients::tamsel::NewConfiguration();
  gc->Servers = clients::tamsel::ServerConfigurations{{cfg.BaseURL, "Tamsel API", {}}};
  gc->Debug = cfg.Debug;
  gc->HTTPClient = t->http;
  t->api = clients::tamsel::NewAPIClient(gc);
  return t;
}

std::shared_ptr<Services> NewServices(std::shared_ptr<const config::Config> cfg) {
  if (!cfg) cfg = std::make_shared<const config::Config>();
  ClientFactory f = NewClientFactory(cfg);
  auto s = std::make_shared<Services>();
  s->Tamsel = f.Tamsel();
  s->Mirel = f.Mirel();
  s->Agents = f.Agents();
  s->Maintain = f.Maintain();
  s->LLM = f.LLM();
  s->Config = std::move(cfg);
  return s;
}

core::Context WithServices(const core::Context& ctx, std::shared_ptr<const Services> services) {
  return ctx.WithValue(&servicesKey, std::move(services));
}

core::Result<std::shared_ptr<const Services>> ServicesFrom(const core::Context& ctx) {
  auto v = std::static_pointer_cast<const Services>(ctx.Value(&servicesKey));
  if (!v) return core::Fail(ErrNotLoggedIn());
  return v;
}

}  // namespace corvane
