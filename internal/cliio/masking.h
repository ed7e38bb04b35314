// What the printer masks in a service text: the printer's and the streamed
// text's one rule.
#pragma once

#include <string_view>
#include <vector>

#include "internal/core/secrets.h"

namespace cliio {

// What the printer masks in `text`: what the rule finds there, and what it
// finds with the controls left out, so that a control inside a secret (a CR
// in a URL's password) cannot hide it. Ascending, none overlapping.
std::vector<core::MaskedRange> ShownRanges(std::string_view text);
// The same by the rule for content (core::ContentSecretRanges).
std::vector<core::MaskedRange> ContentRanges(std::string_view text);
// `masks` and `more` as one list: ascending, overlaps joined.
std::vector<core::MaskedRange> JoinRanges(std::vector<core::MaskedRange> masks,
                                          const std::vector<core::MaskedRange>& more);

}  // namespace cliio
