// The metric schema file that `baseline set` and `metrics-schema set` read.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/discovery.h"

namespace commands::discovery {

core::Result<std::vector<corvane::MetricDescriptor>> LoadMetricsSchema(const std::string& path);

}  // namespace commands::discovery
