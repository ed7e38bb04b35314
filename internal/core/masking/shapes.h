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

// Each secret's mask in `masks` that stands in a word a provider's prefix
// begins ("ghp_", "sk-proj-" before the run's key, which is shorter than
// the provider's tokens or holds a mark their body does not) made to take
// the word from the prefix on: the credential is masked whole, not shown
// as a prefix beside a mask.
void TakeProviderPrefixes(std::string_view text, std::vector<MaskedRange>& masks);

}  // namespace core::shapes
