// chat messages: show a chat's message log.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/listout.h"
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

// The reply holds the first 999 events and says there are more.
constexpr const char* kMoreMessages = "More messages available (truncated by the server).";

// What one line shows of an event's payload, before it is made one line.
std::string eventText(const std::optional<corvane::AgentEventPayload>& p) {
  if (!p || p->Empty()) return "";
  for (const char* key : {"content", "message", "text", "delta"}) {
    if (auto v = p->Text(key); !v.empty()) return v;
  }
  return p->Value().dump();
}

core::Status runMessages(Invocation& inv, const corvane::Services& svc) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  inv.out.Progress("Fetching chat messages...");
  auto events = (*agents)->StreamAgentRunMessages(inv.ctx, inv.args.at(0));
  if (!events) return core::Fail(core::Wrap(events.error(), "failed to get chat messages"));
  if (inv.JSON()) {
    auto st =
        shared::EmitListJSON(inv.out, events->Docs, [](const corvane::AgentRunEvent& e) { return corvane::ToJSON(e); });
    if (st && events->Header.More) inv.out.PrintWarningOnStderr(kMoreMessages);
    return st;
  }
  if (events->Docs.empty() && !events->Header.More) {
    inv.out.PrintMuted("No messages found.");
    return core::Ok();
  }
  // The events' texts are pieces of one text (a reply's deltas), masked as
  // it is, so no line shows what the next one completes into a secret.
  cliio::StreamedText texts(inv.out, cliio::StreamedText::InLinesOnly{});
  auto st = events->Docs.Each([&](const corvane::AgentRunEvent& e) {
    const std::string when = corvane::EventClock(e.Timestamp);
    texts.Write(e.Unknown ? e.Raw : eventText(e.Payload),
                [&inv, when, type = e.Type, unknown = e.Unknown](std::string_view text) {
                  // An event of a kind this program does not know shows as such, raw.
                  const std::string shown =
                      unknown ? "(unknown event) " + truncateLine(std::string(text)) : truncateLine(std::string(text));
                  cliio::StyledText line = inv.out.Render(cliio::TitleStyle, type) + "  " + shown;
                  if (!when.empty()) line = inv.out.Render(cliio::MutedStyle, when) + "  " + line;
                  inv.out.WriteStdout(line + "\n");
                });
    return core::Ok();
  });
  texts.Flush();
  if (!st) return st;
  if (events->Header.More) {
    inv.out.Println();
    inv.out.PrintMuted(kMoreMessages);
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
