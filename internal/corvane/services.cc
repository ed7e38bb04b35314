/*
 * Turns one configuration record into the service clients a command uses, building each on first
 * request. Services keeps the record and a set of once-guarded slots: the area getters wrap the
 * connection held in one slot, and the facade getters fill slots of their own. The slots are
 * filled by a ClientFactory, which copies the settings into a ClientConfig from which the keyed
 * HTTP client is made. Apart from this, KeptDebugLog diverts the runtime's debug dumps into memory
 * for as long as it lives.
 */
#include "internal/corvane/services.h"

#include <mutex>
#include <utility>

#include "clients/runtime/call.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/utils.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/models.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/planning.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/versions.h"

namespace corvane {

// Owned jointly by the log object and the sink's lambda, so a dump still being stored on a load's
// thread while the log is destroyed has a live mutex and list to work on.
struct KeptDebugLog::Lines {
  std::mutex mu;
  std::vector<std::string> lines;
};

KeptDebugLog::KeptDebugLog() : lines_(std::make_shared<Lines>()) {
  // The loads that dump run on threads of their own.
  clients::runtime::SetLogSink([lines = lines_](const std::string& dump) {
    std::lock_guard<std::mutex> lock(lines->mu);
    lines->lines.push_back(dump);
  });
}

// Sets an empty sink and does not bring back an earlier one, so with two logs alive the first to
// go would end the keeping for the other too.
KeptDebugLog::~KeptDebugLog() { clients::runtime::SetLogSink({}); }

std::vector<std::string> KeptDebugLog::Take() {
  std::lock_guard<std::mutex> lock(lines_->mu);
  // Leaves an empty list behind, so each dump is handed over once: after two dumps the first Take
  // returns both, and a second one straight after returns none.
  return std::exchange(lines_->lines, {});
}

const core::Error& ErrNotLoggedIn() {
  static const core::Error e =
      core::Error::New("not logged in - run 'corvane login' to connect to a Corvane deployment");
  return e;
}

std::shared_ptr<httpx::Transport> newBearerTransport(std::string apiKey) {
  return std::make_shared<httpx::BearerTransport>(httpx::DefaultTransport(), std::move(apiKey));
}

// Reads only the key and the time-out; the base URL and debug flag reach the generated client
// through its own configuration.
std::shared_ptr<httpx::Client> newHTTPClient(const ClientConfig& cfg) {
  return std::make_shared<httpx::Client>(newBearerTransport(cfg.APIKey), cfg.Timeout);
}

ClientFactory NewClientFactory(std::shared_ptr<const config::Config> cfg) { return ClientFactory(std::move(cfg)); }

// Dereferences cfg_ unchecked, so the factory needs a non-null record; the Services constructor
// sees to that for its own calls.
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

// The user service's URL and the gateway client have no place in ClientConfig, so they are added
// here, before the connection goes into a slot that exposes it only as const.
std::shared_ptr<TamselConnection> ClientFactory::TamselConnection() const {
  auto t = NewTamselConnection(For(cfg_->TamselURL));
  t->pindarURL = cfg_->PindarURL;
  t->llm = newSorbelGenClient(cfg_->SorbelURL, cfg_->APIKey, cfg_->Timeout, cfg_->Debug);
  return t;
}

std::shared_ptr<TamselConnection> NewTamselConnection(ClientConfig cfg) {
  auto t = std::make_shared<TamselConnection>();
  t->baseURL = cfg.BaseURL;
  t->http = newHTTPClient(cfg);
  auto gc = clients::tamsel::NewConfiguration();
  gc->Servers = clients::tamsel::ServerConfigurations{{cfg.BaseURL, "Tamsel API", {}}};
  gc->Debug = cfg.Debug;
  // The same client object as t->http, so generated and hand-built requests share one key and one
  // time-out.
  gc->HTTPClient = t->http;
  t->api = clients::tamsel::NewAPIClient(gc);
  return t;
}

// Every slot has its own flag, so threads building different clients do not wait for each other.
struct Services::Lazy {
  template <class T>
  struct Slot {
    std::once_flag once;
    std::shared_ptr<T> value;
    template <class Make>
    std::shared_ptr<T> Get(Make&& make) {
      // Concurrent first callers wait here until the value is set; afterwards it is not written
      // again, so it is read without a lock. If make throws, the flag stays unset and the next
      // call tries again.
      std::call_once(once, [&] { value = make(); });
      return value;
    }
  };
  Slot<const TamselConnection> tamsel;
  // Qualified because inside Services the plain name Mirel finds the member function, not the
  // class.
  Slot<::corvane::Mirel> mirel;
  Slot<::corvane::Ravelin> agents;
  Slot<::corvane::MaintainService> maintain;
  Slot<::corvane::SorbelClient> llm;
};

// A null configuration is replaced by a default one, so cfg_ is never null for the getters and the
// factory.
Services::Services(std::shared_ptr<const config::Config> cfg)
    : cfg_(cfg ? std::move(cfg) : std::make_shared<const config::Config>()), lazy_(std::make_unique<Lazy>()) {}
// Defined here, where Lazy is complete, as the unique_ptr needs to delete it.
Services::~Services() = default;

std::shared_ptr<const TamselConnection> Services::Connection() const {
  return lazy_->tamsel.Get([&] { return NewClientFactory(cfg_).TamselConnection(); });
}
// Each area getter returns a fresh handle that co-owns the connection, so a handle may outlive the
// Services object.
ProjectService Services::Projects() const { return ProjectService(Connection()); }
KeyService Services::Keys() const { return KeyService(Connection()); }
ProcessService Services::Processes() const { return ProcessService(Connection()); }
ConstructService Services::Constructs() const { return ConstructService(Connection()); }
VersionService Services::Versions() const { return VersionService(Connection()); }
ChangesetService Services::Changesets() const { return ChangesetService(Connection()); }
OptimisationService Services::Optimisations() const { return OptimisationService(Connection()); }
DiscoveryService Services::Discovery() const { return DiscoveryService(Connection()); }
ContextService Services::Contexts() const { return ContextService(Connection()); }
PlatformLogService Services::PlatformLogs() const { return PlatformLogService(Connection()); }
ModelService Services::Models() const { return ModelService(Connection()); }
// The slot keeps its own reference, which is why the plain reference Mirel() returns lasts as long
// as the Services object.
std::shared_ptr<::corvane::Mirel> Services::MirelPtr() const {
  return lazy_->mirel.Get([&] { return NewClientFactory(cfg_).Mirel(); });
}
std::shared_ptr<::corvane::Ravelin> Services::AgentsPtr() const {
  return lazy_->agents.Get([&] { return NewClientFactory(cfg_).Agents(); });
}
std::shared_ptr<::corvane::MaintainService> Services::MaintainPtr() const {
  return lazy_->maintain.Get([&] { return NewClientFactory(cfg_).Maintain(); });
}
// Separate from the connection's llm member: asking for this client does not fill the tamsel slot.
std::shared_ptr<::corvane::SorbelClient> Services::LLMPtr() const {
  return lazy_->llm.Get([&] { return NewClientFactory(cfg_).LLM(); });
}

std::shared_ptr<Services> NewServices(std::shared_ptr<const config::Config> cfg) {
  return std::make_shared<Services>(std::move(cfg));
}

}  // namespace corvane
