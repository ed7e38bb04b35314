// What login and status ask of a deployment before any command runs: do the
// service roots answer, and whom does a key belong to. Returns records and
// prints nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/core/context.h"
#include "internal/core/error.h"

namespace corvane {

// What a check sent and received, for --debug: one dump per request and per
// reply (secrets masked), in order. The checks fill it when given one; the
// caller prints it.
using DebugEntries = std::vector<std::string>;

// One service root's answer to a probe.
struct ServiceHealth {
  std::string Name;
  std::string URL;
  bool Reachable = false;
  std::int64_t HTTPStatus = 0;  // when reachable
  std::string Error;            // when not
};

// Probes the roots of the six services of `cfg` in order (5 s each), the key
// going only to each URL's own origin. Stops after the probe during which
// `ctx` ended.
std::vector<ServiceHealth> ProbeServices(const core::Context& ctx, const config::Config& cfg,
                                         DebugEntries* debug = nullptr);

// Whether the deployment at `base` answers at its main service's root
// (10 s): a transport failure or a 5xx is an error naming the base URL.
core::Status CheckDeployment(const core::Context& ctx, const std::string& base);

// The id of the user `key` belongs to at the deployment at `base` (15 s).
core::Result<std::string> CheckAPIKey(const core::Context& ctx, const std::string& base, const std::string& key,
                                      DebugEntries* debug = nullptr);

// True when the key check failed because the user service refused the key
// (401 or 403).
bool KeyRejected(const core::Error& err);

}  // namespace corvane
