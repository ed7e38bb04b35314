// chat get: get details for a specific chat.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/corvane/agents.h"

namespace commands::chat {
namespace {

// Fetches one chat by its ID and prints it, as a JSON object or as titled sections of labelled
// lines. AddGetCmd registers runGet with ExactArgs(1), and Execute checks that count before it
// calls run, so args.at(0) is present here. A failure to load the service or fetch the chat
// returns before any of the chat is printed. Several optional fields are left out when empty
// rather than shown blank.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  inv.out.Progress("Fetching chat details...");
  auto c = (*agents)->GetChat(inv.ctx, inv.args.at(0));
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to fetch chat"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintTitle("Chat Details");
  inv.out.PrintLabelValue("ID", c->ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(c->Status));
  inv.out.PrintLabelValue("Agent Type", c->AgentType);
  if (!c->ProjectID.empty()) inv.out.PrintLabelValue("Project ID", c->ProjectID);
  if (!c->UserID.empty()) inv.out.PrintLabelValueMuted("User ID", c->UserID);
  inv.out.Println();
  inv.out.PrintTitle("Timestamps");
  inv.out.PrintLabelValue("Created", c->CreatedAt);
  inv.out.PrintLabelValue("Updated", c->UpdatedAt);
  if (!c->CompletedAt.empty()) inv.out.PrintLabelValue("Completed", c->CompletedAt);
  // InputData may be absent, so it is tested before it is read; a chat without input gets neither
  // the blank line nor the heading.
  if (c->InputData && !c->InputData->Empty()) {
    inv.out.Println();
    inv.out.PrintTitle("Input Data");
    if (auto m = c->InputData->InitialMessage(); !m.empty()) inv.out.PrintLabelValue("Initial Message", m);
    if (auto p = c->InputData->ProjectID(); !p.empty()) inv.out.PrintLabelValueMuted("Project ID", p);
    if (auto t = c->InputData->ModelType(); !t.empty()) inv.out.PrintLabelValueMuted("Model Type", t);
  }
  inv.out.Println();
  inv.out.PrintTitle("Actions");
  // The choice rests on the status just fetched, so the cancel hint appears only for a chat that
  // ChatActive accepts.
  if (corvane::ChatActive(c->Status)) {
    inv.out.PrintMuted("Cancel: corvane chat cancel " + c->ID);
  } else {
    inv.out.PrintMuted("Chat is not running");
  }
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({.use = "get <chat-id>",
             .short_help = "Get details for a specific chat",
             .long_help = "Show a chat's status, times and initial input.",
             .example = "  corvane chat get <chat-id>",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::chat
