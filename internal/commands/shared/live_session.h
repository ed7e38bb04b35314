// What the live sessions (a chat's and a plan's) share beyond the event
// reader: the reply's open line, the agent's errors, and an end that says
// the session failed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "internal/cliio/cliio.h"
#include "internal/core/error.h"
#include "internal/corvane/agent_events.h"

namespace commands::shared {

// The agent's reply as it streams onto standard output, masked as one text,
// and whether it left its line open, so the session's own next line starts
// on a line of its own.
class Reply {
 public:
  explicit Reply(const cliio::Printer& out) : out_(out), text_(cliio::StreamedText::OfContent(out)) {}
  // A piece of the reply, written as it comes but for what may be part of a
  // secret (see cliio::StreamedText).
  void Write(std::string_view piece);
  // An "assistant.delta" event with debug lines on: its debug line, then
  // its piece of the reply, masked as one text with the pieces around it, so
  // neither shows what the next piece completes into a secret.
  void WriteWithDebugLine(const corvane::AgentStreamEvent& ev);
  // Writes what was held back; before anything else of the session is.
  void Flush() { text_.Flush(); }
  // Something else ended the line (a tool line, a question, a blank line).
  void LineEnded() { open_ = false; }
  // Ends the line the reply left open, if it did.
  void EndLine();

 private:
  const cliio::Printer& out_;
  cliio::StreamedText text_;
  bool open_ = false;
};

// An "error" or "run.error" event's message shown on standard error; false
// for any other event.
bool ShowAgentError(const cliio::Printer& out, const corvane::AgentStreamEvent& ev);

// For an end event whose status says the session failed ("failed", "error",
// "cancelled", as FailedStatus reads them): "<what> ended with status
// <status>[: <message>]".
std::optional<core::Error> FailedEnd(const corvane::AgentStreamEvent& ev, std::string_view what);

}  // namespace commands::shared
