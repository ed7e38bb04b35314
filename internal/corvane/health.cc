#include "internal/corvane/health.h"

#include "clients/runtime/call.h"

#include <chrono>
#include <memory>

#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"
#include "internal/httpx/httpx.h"

namespace corvane {
namespace {

// Dumps every exchange it carries. It sits outside the key-adding transport,
// so the key is never in what it records (the dumps mask it besides).
class RecordingTransport final : public httpx::Transport {
 public:
  RecordingTransport(std::shared_ptr<httpx::Transport> base, DebugEntries* out) : base_(std::move(base)), out_(out) {}
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override {
    out_->push_back(clients::runtime::DumpRequest(req));
    auto resp = base_->RoundTrip(ctx, req);
    if (resp)
      out_->push_back(clients::runtime::DumpResponse(*resp));
    else
      out_->push_back("request failed: " + resp.error().Text());
    return resp;
  }

 private:
  std::shared_ptr<httpx::Transport> base_;
  DebugEntries* out_;
};

// Lets a request chain go only where it started. Login's key check must be
// answered by the deployment itself: the key is not sent after a redirect
// to another origin, so that origin's answer says nothing of the key.
class OwnOriginOnly final : public httpx::Transport {
 public:
  explicit OwnOriginOnly(std::shared_ptr<httpx::Transport> base) : base_(std::move(base)) {}
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override {
    if (std::string origin = httpx::OriginOf(req.url); !req.first_origin.empty() && origin != req.first_origin)
      return core::Fail(core::Said({"the deployment redirected the key check to another origin, ",
                                    core::ServiceText(origin), "; the key was not checked"}));
    return base_->RoundTrip(ctx, req);
  }

 private:
  std::shared_ptr<httpx::Transport> base_;
};

std::shared_ptr<httpx::Transport> Recorded(std::shared_ptr<httpx::Transport> t, DebugEntries* debug) {
  if (debug == nullptr) return t;
  return std::make_shared<RecordingTransport>(std::move(t), debug);
}

ServiceHealth Probe(const core::Context& ctx, std::string name, std::string url, const std::string& key,
                    DebugEntries* debug) {
  ServiceHealth s{std::move(name), std::move(url)};
  auto req = httpx::NewRequest("GET", s.URL);
  if (!req) {
    s.Error = req.error().Text();
    return s;
  }
  httpx::Client client(Recorded(std::make_shared<httpx::BearerTransport>(httpx::DefaultTransport(), key), debug),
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

std::vector<ServiceHealth> ProbeServices(const core::Context& ctx, const config::Config& cfg, DebugEntries* debug) {
  std::vector<ServiceHealth> out;
  for (const auto& svc : config::Services()) {
    out.push_back(Probe(ctx, std::string(svc.name), cfg.*svc.url, cfg.APIKey, debug));
    if (ctx.Done()) break;
  }
  return out;
}

core::Status CheckDeployment(const core::Context& ctx, const std::string& base) {
  config::Config c;
  config::SetServiceURLs(c, base);
  std::string hint = base.starts_with("http://") ? " (if the deployment uses TLS, try https://)" : "";
  auto req = httpx::NewRequest("GET", c.TamselURL);
  if (!req) return core::Fail(core::Said(req.error(), {"cannot reach " + base + ": ", req.error(), hint}));
  httpx::Client client(httpx::DefaultTransport(), std::chrono::seconds(10));
  auto resp = client.Do(ctx, *req);
  if (!resp) return core::Fail(core::Said(resp.error(), {"cannot reach " + base + ": ", resp.error(), hint}));
  if (resp->status >= 500)
    return core::Fail(base + " is reachable but unhealthy (HTTP " + std::to_string(resp->status) +
                      ") - check the deployment or try again later");
  return core::Ok();
}

core::Result<std::string> CheckAPIKey(const core::Context& ctx, const std::string& base, const std::string& key,
                                      DebugEntries* debug) {
  auto cfg = std::make_shared<config::Config>();
  config::SetServiceURLs(*cfg, base);
  cfg->APIKey = key;
  cfg->Timeout = std::chrono::seconds(15);
  cfg->RetryAttempts = 1;
  cfg->RetryDelay = std::chrono::seconds(1);
  cfg->OutputFormat = "text";
  cfg->Debug = false;
  auto conn = NewClientFactory(cfg).TamselConnection();
  if (conn->http) {
    const auto& http = *conn->http;
    conn->http = std::make_shared<httpx::Client>(std::make_shared<OwnOriginOnly>(Recorded(http.transport(), debug)),
                                                 http.timeout());
  }
  auto id = ProjectService(conn).GetCurrentUserID(ctx);
  if (!id) return core::Fail(core::Wrap(id.error(), "API key validation failed"));
  return *id;
}

bool KeyRejected(const core::Error& err) {
  const auto* sc = err.As<core::StatusCarrier>();
  return sc != nullptr && (sc->StatusCode() == 401 || sc->StatusCode() == 403);
}

}  // namespace corvane
