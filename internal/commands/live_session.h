// What the live sessions (a chat's and a plan's) share beyond the event
// reader: the reply's open line, the agent's errors, and an end that says
// the session failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/core/error.h"
#include "internal/corvane/agent_events.h"

namespace cliio {
class Printer;
}

namespace commands::live {

// The agent's reply as it streams onto standard output, and whether it left
// its line open, so the session's own next line starts on a line of its own.
class Reply {
 public:
  explicit Reply(const cliio::Printer& out) : out_(out) {}
  // A piece of the reply, written as it is.
  void Write(std::string_view piece);
  // Something else ended the line (a tool line, a question, a blank line).
  void LineEnded() { open_ = false; }
  // Ends the line the reply left open, if it did.
  void EndLine();

 private:
  const cliio::Printer& out_;
  bool open_ = false;
};

// An "error" or "run.error" event's message shown on standard error; false
// for any other event.
bool ShowAgentError(const cliio::Printer& out, const corvane::AgentStreamEvent& ev);

// For an end event whose status says the session failed ("failed", "error",
// "cancelled", as FailedStatus reads them): "<what> ended with status
// <status>[: <message>]".
std::optional<core::Error> FailedEnd(const corvane::AgentStreamEvent& ev, std::string_view what);

}  // namespace commands::live
