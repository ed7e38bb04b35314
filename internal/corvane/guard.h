// Checks every Tamsel operation makes on what it sends and what it gets back.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "internal/core/error.h"

namespace corvane {

// A 2xx reply without a body (or with JSON null) where a record was expected.
const core::Error& ErrEmptyReply();

// A reply an operation refuses, carried in the node the generated clients'
// errors use: the status and body stay in the error (so the exit status
// follows the HTTP status, and HumanizeError shows the body's details, cut),
// while its own text is only "status N".
core::Error StatusError(int status, std::string body);

// A refused reply whose own words quote its body: the text is `words`
// followed by the body as it came, which is masked and cut where it is
// shown. The status stays in the chain for the exit status; HumanizeError
// adds nothing, the body being said.
core::Error QuotedStatusError(int status, std::string words, std::string_view body);

// Ids travel as one path segment: the empty text, "." and ".." would address
// another resource, so they are refused before anything is sent.
core::Status CheckPathID(std::string_view what, std::string_view id);

// The reply's record, or ErrEmptyReply when there is none.
template <class R>
auto RequireData(R&& reply) -> core::Result<std::decay_t<decltype(*reply.Data)>> {
  if (!reply.Data) return core::Fail(ErrEmptyReply());
  return std::move(*reply.Data);
}

}  // namespace corvane
