// What the live chat and plan sessions share: the reply's open line and the agent's errors.
#include "internal/commands/shared/live_session.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/shared/outcome.h"

namespace commands::shared {

void Reply::Write(std::string_view piece) {
  // An empty piece leaves open_ as it was, and back() below needs at least one character.
  if (piece.empty()) return;
  text_.Write(piece);
  open_ = piece.back() != '\n';
}

void Reply::WriteWithDebugLine(const corvane::AgentStreamEvent& ev) {
  const std::string piece = ev.Delta.value_or("");
  // The callback holds its own copy of ev, so it does not depend on the caller's event outliving
  // this call.
  text_.Write(piece, [this, ev](std::string_view shown) { out_.PrintMuted(corvane::EventDebugLine(ev, shown)); });
  // The debug line ended the line before it.
  open_ = !piece.empty() && piece.back() != '\n';
}

void Reply::EndLine() {
  // Held-back text has to come out first, or it would land after the line end.
  text_.Flush();
  if (open_) out_.WriteStdout("\n");
  open_ = false;
}

bool ShowAgentError(const cliio::Printer& out, const corvane::AgentStreamEvent& ev) {
  if (ev.Type != "error" && ev.Type != "run.error") return false;
  out.PrintError(ev.Message ? "Agent error: " + *ev.Message : std::string("Agent error"));
  return true;
}

std::optional<core::Error> FailedEnd(const corvane::AgentStreamEvent& ev, std::string_view what) {
  // No status, or one that FailedStatus does not count as failed, gives no error.
  if (!ev.Status || !FailedStatus(*ev.Status)) return std::nullopt;
  // With what "Chat", status "failed" and message "timeout" the parts read "Chat ended with status
  // failed: timeout"; the service's words are wrapped in ServiceText, apart from the program's
  // own.
  std::vector<core::ErrorPart> said = {std::string(what) + " ended with status ", core::ServiceText(*ev.Status)};
  if (ev.Message && !ev.Message->empty()) {
    said.emplace_back(": ");
    said.emplace_back(core::ServiceText(*ev.Message));
  }
  return core::Said(std::move(said));
}

}  // namespace commands::shared
