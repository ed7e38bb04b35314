// The one reader of the agents' live event streams, shared by the chat and
// the planning streams (their routes and services differ, nothing else).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/agent_events.h"
#include "internal/httpx/httpx.h"

namespace corvane {

// GET `url` as an event stream through `transport` (which adds the key),
// with no whole-request time-out but `idle` as the longest silence. `what`
// names the stream in errors ("chat stream"). A refused status keeps its
// status and body in the error; a 200 that is not "text/event-stream" is an
// error before any of its lines reaches the handlers. An event longer than
// `max_event` bytes is skipped, said through OnBadEvent with its length.
core::Status ReadAgentEventStream(const core::Context& ctx, std::shared_ptr<httpx::Transport> transport,
                                  const std::string& url, std::chrono::nanoseconds idle, const std::string& what,
                                  const AgentStreamHandlers& handlers, size_t max_event = httpx::kMaxBodyBytes);

}  // namespace corvane
