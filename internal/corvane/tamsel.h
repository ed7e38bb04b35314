// The main platform service's connection, shared by the areas of its facade
// (projects, keys, runners and processes, targets, versions, changesets,
// optimisations, discovery, contexts, platform logs and model settings),
// each declared with its records.
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace clients::tamsel {
class APIClient;
}
namespace clients::sorbel {
class APIClient;
}
namespace httpx {
class Client;
}

namespace corvane {

struct ClientConfig;

// Built once for a Services object and shared, unchanged, by every area
// handed out from it.
struct TamselConnection {
  // The generated client every Tamsel operation goes through.
  std::shared_ptr<clients::tamsel::APIClient> api;

  std::string baseURL;
  std::string pindarURL;  // the user service, set by the factory
  // The client the generated client sends through; also for hand-built requests.
  std::shared_ptr<httpx::Client> http;
  // A model-gateway client of its own for the model preferences; set by the factory.
  std::shared_ptr<clients::sorbel::APIClient> llm;
};

// A connection to the Tamsel service at cfg.BaseURL; pindarURL stays empty
// until the factory sets it.
std::shared_ptr<TamselConnection> NewTamselConnection(ClientConfig cfg);

// What every area is: a handle on the shared connection, cheap to copy.
class TamselArea {
 public:
  explicit TamselArea(std::shared_ptr<const TamselConnection> conn) : conn_(std::move(conn)) {}

  const std::shared_ptr<const TamselConnection>& Connection() const { return conn_; }

 protected:
  std::shared_ptr<const TamselConnection> conn_;
};

}  // namespace corvane
