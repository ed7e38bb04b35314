// The plan and task commands shorten service text with the shared helper.
#pragma once

#include "internal/core/text.h"

namespace commands::plan {

using core::Shorten;

}  // namespace commands::plan
