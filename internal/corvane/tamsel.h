// The facade over the main platform service: the interface commands call and
// its implementation over the generated client and hand-built requests.
#pragma once

#include <memory>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/services.h"
#include "internal/httpx/httpx.h"

namespace corvane {

// Operations in byte order of their names.
class Tamsel {
 public:
  virtual ~Tamsel() = default;

  // The id of the user the API key belongs to, from the user service.
  virtual core::Result<std::string> GetCurrentUserID(const core::Context& ctx) = 0;
};

class TamselClient : public Tamsel {
 public:
  core::Result<std::string> GetCurrentUserID(const core::Context& ctx) override;

  std::string baseURL;
  std::string pindarURL;  // the user service, set by the factory
  // The client the generated client sends through; also for hand-built requests.
  std::shared_ptr<httpx::Client> http;
};

// A wrapper for the Tamsel service at cfg.BaseURL; pindarURL stays empty until
// the factory sets it.
std::shared_ptr<TamselClient> NewTamselClient(ClientConfig cfg);

}  // namespace corvane
