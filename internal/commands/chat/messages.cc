#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/core/text.h"
#include "internal/corvane/agents.h"

namespace commands::chat {
namespace {

// One line: line feeds become blanks; past 200 bytes the text is cut (on a
// character boundary) and "…" appended.
std::string truncateLine(std::string s) {
  for (auto& c : s) {
    if (c == '\n') c = ' ';
  }
  return core::Shorten(s, 200, "\u2026");
}

std::string renderEventPayload(const std::optional<corvane::AgentEventPayload>& p) {
  if (!p || p->Empty()) return "";
  for (const char* key : {"content", "message", "text", "delta"}) {
    if (auto v = p->Text(key); !v.empty()) return truncateLine(v);
  }
  return truncateLine(p->Value().dump());
}

core::Status runMessages(Invocation& inv, const corvane::Services& svc) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  inv.out.Progress("Fetching chat messages...");
  auto events = (*agents)->GetAgentRunMessages(inv.ctx, inv.args.at(0));
  if (!events) return core::Fail(core::Wrap(events.error(), "failed to get chat messages"));
  if (inv.JSON()) {
    corvane::Json list = corvane::Json::array();
    for (const auto& e : *events) list.push_back(corvane::ToJSON(e));
    return inv.out.EmitJSON(list);
  }
  if (events->empty()) {
    inv.out.PrintMuted("No messages found.");
    return core::Ok();
  }
  for (const auto& e : *events) {
    const std::string when = corvane::EventClock(e.Timestamp);
    // An event of a kind this program does not know shows as such, raw.
    const std::string shown = e.Unknown ? "(unknown event) " + truncateLine(e.Raw) : renderEventPayload(e.Payload);
    cliio::StyledText line = inv.out.Render(cliio::TitleStyle, e.Type) + "  " + shown;
    if (!when.empty()) line = inv.out.Render(cliio::MutedStyle, when) + "  " + line;
    inv.out.WriteStdout(line + "\n");
  }
  return core::Ok();
}

}  // namespace

void AddMessagesCmd(Command& group) {
  group.Add({.use = "messages <chat-id>",
             .short_help = "Show a chat's message log",
             .long_help = "Show a chat's event log, one event a line: its type and a compact rendering of its\n"
                          "payload. JSON output (--output-format json) gives the full event objects.",
             .example = "  corvane chat messages <chat-id>\n  corvane --output-format json chat messages <chat-id>",
             .args = ExactArgs(1),
             .run = runMessages});
}

}  // namespace commands::chat
