// Events of the agents' live streams (planning and chat): each data line of
// the stream is one JSON object with a text "type" and an object "payload".
// Decoding reads the line with the depth-limited reader and keeps only what
// the live sessions show. The sessions reach the streams through the
// facade's StreamAgentEvents (Ravelin) and StreamPlanningEvents (Mirel).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace corvane {

// One numbered choice of an agent's question; numbers follow the position
// in the service's list, so an entry without a label leaves a gap.
struct QuestionOption {
  int Number = 0;
  std::string Label;
  std::optional<std::string> Description;
};

struct AgentStreamEvent {
  std::string Type;
  // Compact JSON of the payload, keys in lexical order; "null" when the
  // event had none (or a payload that is not an object).
  std::string PayloadJSON = "null";
  std::optional<std::string> Delta;     // payload "delta", when a text
  std::optional<std::string> ToolName;  // payload "name", when a text
  // Payload "message", else "error", when a text (what an error or an end
  // event says); payload "status", when a text (how an end event ended).
  std::optional<std::string> Message;
  std::optional<std::string> Status;
  bool HasInput = false;  // payload "input" is an object
  // The first text among the input's "path", "file_path", "pattern", "query".
  std::optional<std::string> InputHint;
  // The input's members whose values are texts (what a tool's arguments
  // say in words: a suggestion's title, prompt, project).
  std::map<std::string, std::string> InputTexts;
  // A question's text and choices ("options", else "choices").
  std::optional<std::string> Question;
  std::vector<QuestionOption> Options;
  // A data text that is no event (not JSON, not an object, or no text
  // "type"), with its text as sent. A stream never hands one on.
  bool Unknown = false;
  std::string Raw;
};

// What a live session does with its stream.
struct AgentStreamHandlers {
  // Each event as it arrives; false closes the stream. A data line that is
  // no event is skipped without a word.
  std::function<bool(const AgentStreamEvent&)> OnEvent;
  // An event that could not be read (ill-formed UTF-8, nested deeper than
  // the reader allows, longer than a whole reply may be), said in a line;
  // the stream reads on.
  std::function<void(const std::string&)> OnBadEvent;
  // The stream's address, just before connecting (for debug lines).
  std::function<void(const std::string&)> OnConnect;
};

// The event of one data text: an error when the text is JSON the reader
// will not hold; an unknown event when it is no event at all.
core::Result<AgentStreamEvent> ReadAgentStreamEvent(std::string_view data);

// The event of one data text; nothing when it is not a JSON object or its
// "type" is not a text (ReadAgentStreamEvent tells these apart).
std::optional<AgentStreamEvent> DecodeAgentStreamEvent(std::string_view data);

// "[DEBUG] Event: <type> | Payload: <payload>", the payload masked as the
// debug dumps mask a body, so no secret an event carries is shown.
std::string EventDebugLine(const AgentStreamEvent& e);
// The same with the event's "delta" shown as `delta` (the piece as the
// reply it belongs to masks it).
std::string EventDebugLine(const AgentStreamEvent& e, std::string_view delta);

// The keys of a tool's arguments whose first text is its hint, in order.
inline constexpr std::array<std::string_view, 4> kToolHintKeys = {"path", "file_path", "pattern", "query"};

// "[name]" or "[name: hint]": how a tool the agent starts is shown, in a
// session and on the dashboard.
// "name: hint", or the name alone: a tool's words, as the dashboard shows them.
std::string ToolText(std::string_view name, const std::optional<std::string>& hint);
// The same in brackets, as the chat session shows a tool.
std::string ToolLabel(std::string_view name, const std::optional<std::string>& hint);
std::string ToolLabel(const AgentStreamEvent& e);

}  // namespace corvane
