// A fitness metric schema as a user writes it in a file: a JSON array of
// metric descriptors.
#pragma once

#include <string_view>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/discovery.h"

namespace corvane {

// Keys match without regard to case; unknown keys are ignored and missing
// ones leave the empty text, false or 0. Not an array (null included), or a
// value of the wrong type, is an error; so is an empty array ("metrics schema
// is empty", not wrapped).
core::Result<std::vector<MetricDescriptor>> ParseMetricsSchema(std::string_view text);

// The error of an empty schema, for callers that wrap parse errors.
bool IsEmptyMetricsSchema(const core::Error& err);

}  // namespace corvane
