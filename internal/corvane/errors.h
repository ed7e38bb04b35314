// Readable texts and HTTP statuses for errors that came from a service. Both
// look through the whole chain, so wrappers added by the facade and the
// commands never hide the service's error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/core/masking/masking.h"

namespace clients::runtime {
struct EnumDesc;
}  // namespace clients::runtime

namespace corvane {

// The status the first generated-client error in the chain recorded from its
// reply (100-599), read from that error node, never from its text; 0 when
// there is none.
int APIStatusCode(const core::Error& err);
int APIStatusCode(const std::optional<core::Error>& err);

// Whether a request ran out of its time (the client's time-out, or a
// deadline of the caller's), rather than failing or being cancelled.
bool TimedOut(const core::Error& err);

// The error's text in parts, with the generated-client error's terse text
// replaced by its status line and the details from the reply body. What it
// holds of a service (those details, a reply's words, a Said's service
// parts) are service parts, unmasked: whatever shows the line masks each
// part by its kind (core::MaskErrorParts).
core::ErrorParts HumanizeError(const core::Error& err);

// An error whose text is HumanizeError's, without the HTTP status (its exit
// status is a general failure's), its service parts still the service's.
core::Error HumanizedWithoutStatus(const core::Error& err);

// The human-readable details of a failure body ({"detail": text or a list of
// validation items}), or the empty text.
std::string bodyDetails(std::string_view body);

// Memory ran out while the command built what it was given: said in the
// user's words, naming the last reply this thread read ("not enough memory
// to read the reply of GET <url> (<size>)"), or "not enough memory to finish
// the command" when it read none.
core::Error OutOfMemoryError();

// A reply that could not be read only because its `key` member holds a word
// `known` does not list (a status newer than this program): "the service
// reported status "<word>", which this program does not know". None for any
// other error.
std::optional<core::Error> UnknownStatusError(const core::Error& err, std::string_view key,
                                              const clients::runtime::EnumDesc& known);

}  // namespace corvane
