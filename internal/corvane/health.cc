#include "internal/corvane/health.h"

#include <chrono>
#include <memory>

#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/httpx.h"

namespace corvane {
namespace {

ServiceHealth Probe(const core::Context& ctx, std::string name, std::string url, const std::string& key) {
  ServiceHealth s{std::move(name), std::move(url)};
  auto req = httpx::NewRequest("GET", s.URL);
  if (!req) {
    s.Error = req.error().Text();
    return s;
  }
  httpx::Client client(std::make_shared<httpx::BearerTransport>(httpx::DefaultTransport(), key),
                       std::chrono::seconds(5));
  auto resp = client.Do(ctx, *req);
  if (!resp) {
    s.Error = resp.error().Text();
    return s;
  }
  s.Reachable = true;
  s.HTTPStatus = resp->status;
  return s;
}

}  // namespace

std::vector<ServiceHealth> ProbeServices(const core::Context& ctx, const config::Config& cfg) {
  std::vector<ServiceHealth> out;
  for (const auto& svc : config::Services()) {
    out.push_back(Probe(ctx, std::string(svc.name), cfg.*svc.url, cfg.APIKey));
    if (ctx.Done()) break;
  }
  return out;
}

core::Status CheckDeployment(const core::Context& ctx, const std::string& base) {
  config::Config c;
  config::SetServiceURLs(c, base);
  std::string hint = base.starts_with("http://") ? " (if the deployment uses TLS, try https://)" : "";
  auto req = httpx::NewRequest("GET", c.TamselURL);
  if (!req) return core::Fail(core::WrapText(req.error(), "cannot reach " + base + ": " + req.error().Text() + hint));
  httpx::Client client(httpx::DefaultTransport(), std::chrono::seconds(10));
  auto resp = client.Do(ctx, *req);
  if (!resp) return core::Fail(core::WrapText(resp.error(), "cannot reach " + base + ": " + resp.error().Text() + hint));
  if (resp->status >= 500)
    return core::Fail(base + " is reachable but unhealthy (HTTP " + std::to_string(resp->status) +
                      ") - check the deployment or try again later");
  return core::Ok();
}

core::Result<std::string> CheckAPIKey(const core::Context& ctx, const std::string& base, const std::string& key) {
  auto cfg = std::make_shared<config::Config>();
  config::SetServiceURLs(*cfg, base);
  cfg->APIKey = key;
  cfg->Timeout = std::chrono::seconds(15);
  cfg->RetryAttempts = 1;
  cfg->RetryDelay = std::chrono::seconds(1);
  cfg->OutputFormat = "text";
  cfg->Debug = false;
  auto services = NewServices(cfg);
  auto id = services->Tamsel->GetCurrentUserID(ctx);
  if (!id) return core::Fail(core::Wrap(id.error(), "API key validation failed"));
  return *id;
}

bool KeyRejected(const core::Error& err) {
  const auto* sc = err.As<core::StatusCarrier>();
  return sc != nullptr && (sc->StatusCode() == 401 || sc->StatusCode() == 403);
}

}  // namespace corvane
