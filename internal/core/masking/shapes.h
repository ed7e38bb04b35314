// The credentials that are known by their shape alone: the published token
// formats of the common providers, private key blocks, a base64 "user:pass"
// after "Basic", and a password given to a command line.
#pragma once

#include <string_view>
#include <vector>

#include "internal/core/masking/masking.h"

namespace core::shapes {

// Appends a mask for every credential of a known shape in `text`.
void Ranges(std::string_view text, std::vector<MaskedRange>& out);

}  // namespace core::shapes
