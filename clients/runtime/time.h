// The clients' time type is the core library's.
#pragma once

#include "internal/core/time.h"

namespace clients::runtime {

using core::Time;

}  // namespace clients::runtime
