// An error line as the printer shows it, for the facade's tests of what a
// user reads.
#pragma once

#include <string>

#include "internal/core/masking/masking.h"
#include "internal/corvane/errors.h"

namespace corvane {

inline std::string ShownError(const core::Error& err) {
  return core::MaskErrorParts(HumanizeError(err), 2 * core::kMaxErrorChars);
}

}  // namespace corvane
