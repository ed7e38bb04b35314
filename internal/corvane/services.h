// The services object a command's run is handed through its invocation, the
// factory that builds one wrapper per service from the configuration, and
// the HTTP client with the bearer transport under each of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/httpx/httpx.h"

namespace corvane {

// The main service's connection and its areas (tamsel.h; each area with its
// records).
struct TamselConnection;
class ProjectService;
class KeyService;
class ProcessService;
class ConstructService;
class VersionService;
class ChangesetService;
class OptimisationService;
class DiscoveryService;
class ContextService;
class PlatformLogService;
class ModelService;

// The planning facade (planning.h).
class Mirel;
class MirelClient;

// The agent-service facade (agents.h).
class Ravelin;
class RavelinClient;

// The code-review facade (maintain.h).
class MaintainService;
class NimbrelClient;

// The model gateway's facade (models.h), used without an interface.
class SorbelClient;

// One per command run. Each service's wrapper is built on its first use, so
// a command builds only the clients it calls; building is guarded, so the
// object may be shared by several threads (the dashboard's loads).
class Services {
 public:
  explicit Services(std::shared_ptr<const config::Config> cfg);
  ~Services();
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;

  // The main service's areas, over one connection built on the first use.
  ::corvane::ProjectService Projects() const;
  ::corvane::KeyService Keys() const;
  ::corvane::ProcessService Processes() const;
  ::corvane::ConstructService Constructs() const;
  ::corvane::VersionService Versions() const;
  ::corvane::ChangesetService Changesets() const;
  ::corvane::OptimisationService Optimisations() const;
  ::corvane::DiscoveryService Discovery() const;
  ::corvane::ContextService Contexts() const;
  ::corvane::PlatformLogService PlatformLogs() const;
  ::corvane::ModelService Models() const;
  ::corvane::Mirel& Mirel() const { return *MirelPtr(); }
  ::corvane::Ravelin& Agents() const { return *AgentsPtr(); }
  ::corvane::MaintainService& Maintain() const { return *MaintainPtr(); }
  ::corvane::SorbelClient& LLM() const { return *LLMPtr(); }
  std::shared_ptr<::corvane::Mirel> MirelPtr() const;
  std::shared_ptr<::corvane::Ravelin> AgentsPtr() const;
  std::shared_ptr<::corvane::MaintainService> MaintainPtr() const;
  std::shared_ptr<::corvane::SorbelClient> LLMPtr() const;

  // The very record the services are built from.
  const config::Config& Config() const { return *cfg_; }
  const std::shared_ptr<const config::Config>& ConfigPtr() const { return cfg_; }

 private:
  struct Lazy;
  std::shared_ptr<const TamselConnection> Connection() const;
  std::shared_ptr<const config::Config> cfg_;
  std::unique_ptr<Lazy> lazy_;
};

// What the factory hands each wrapper constructor. The retry settings are
// carried along; no request is ever retried.
struct ClientConfig {
  std::string BaseURL;
  std::chrono::nanoseconds Timeout{0};
  std::int64_t RetryAttempts = 0;
  std::chrono::nanoseconds RetryDelay{0};
  bool Debug = false;
  std::string APIKey;
};

class ClientFactory {
 public:
  explicit ClientFactory(std::shared_ptr<const config::Config> cfg) : cfg_(std::move(cfg)) {}

  std::shared_ptr<::corvane::TamselConnection> TamselConnection() const;
  std::shared_ptr<MirelClient> Mirel() const;
  std::shared_ptr<NimbrelClient> Maintain() const;
  std::shared_ptr<RavelinClient> Agents() const;
  std::shared_ptr<SorbelClient> LLM() const;

  // The settings for a service at `baseURL`, the rest from the configuration.
  ClientConfig For(std::string baseURL) const;

 private:
  std::shared_ptr<const config::Config> cfg_;
};

ClientFactory NewClientFactory(std::shared_ptr<const config::Config> cfg);

// Never fails: a bad URL or key shows only when a request is made.
std::shared_ptr<Services> NewServices(std::shared_ptr<const config::Config> cfg);

// "not logged in - run 'corvane login' to connect to a Corvane deployment"
const core::Error& ErrNotLoggedIn();

// For the wrapper constructors: the transport that adds the key (only for
// the origin a request chain starts at), and the HTTP client with the
// whole-request time-out over it.
std::shared_ptr<httpx::Transport> newBearerTransport(std::string apiKey);
std::shared_ptr<httpx::Client> newHTTPClient(const ClientConfig& cfg);

// While one lives, the request and reply dumps of debug mode are kept
// instead of being written to standard error (the dashboard owns the
// screen); Take hands over those kept so far, in the order they were made.
// The facade prints nothing: the caller writes them out. One at a time.
class KeptDebugLog {
 public:
  KeptDebugLog();
  ~KeptDebugLog();
  KeptDebugLog(const KeptDebugLog&) = delete;
  KeptDebugLog& operator=(const KeptDebugLog&) = delete;
  std::vector<std::string> Take();

 private:
  struct Lines;
  std::shared_ptr<Lines> lines_;
};

}  // namespace corvane
