// The experiment details block, shared by get, create and update.
#pragma once

#include "internal/corvane/discovery.h"

namespace commands {
struct Invocation;
}

namespace commands::discovery {

void PrintExperimentDetails(const Invocation& inv, const corvane::DiscoveryExperiment& e);

}  // namespace commands::discovery
