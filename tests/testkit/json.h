#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/core/error.h"

namespace testkit {

// `text` as exactly one JSON document (white space around it allowed,
// nothing else): what JSON mode promises for standard output.
core::Result<nlohmann::json> ParseOneJSON(std::string_view text);

}  // namespace testkit
