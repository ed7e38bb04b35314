// enable and disable: the same request with the switch on or off.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"

namespace commands {
struct Invocation;
}

namespace commands::target {

core::Status RunToggle(Invocation& inv, const corvane::Services& svc, bool enable,
                       const std::vector<std::string>& versionIDs);

}  // namespace commands::target
