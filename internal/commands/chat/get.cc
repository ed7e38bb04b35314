#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/corvane/agents.h"

namespace commands::chat {
namespace {

core::Status runGet(Invocation& inv) {
  auto agents = LoadAgents(inv);
  if (!agents) return core::Fail(agents.error());
  cliio::Progress("Fetching chat details...");
  auto c = (*agents)->GetChat(inv.ctx, inv.args.at(0));
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to fetch chat"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*c));
  cliio::PrintTitle("Chat Details");
  cliio::PrintLabelValue("ID", Safe(inv, c->ID));
  cliio::PrintLabelValue("Status", cliio::StatusBadge(Safe(inv, c->Status)));
  cliio::PrintLabelValue("Agent Type", Safe(inv, c->AgentType));
  if (!c->ProjectID.empty()) cliio::PrintLabelValue("Project ID", Safe(inv, c->ProjectID));
  if (!c->UserID.empty()) cliio::PrintLabelValueMuted("User ID", Safe(inv, c->UserID));
  cliio::Println();
  cliio::PrintTitle("Timestamps");
  cliio::PrintLabelValue("Created", Safe(inv, c->CreatedAt));
  cliio::PrintLabelValue("Updated", Safe(inv, c->UpdatedAt));
  if (!c->CompletedAt.empty()) cliio::PrintLabelValue("Completed", Safe(inv, c->CompletedAt));
  if (c->InputData && !c->InputData->Empty()) {
    cliio::Println();
    cliio::PrintTitle("Input Data");
    if (auto m = c->InputData->InitialMessage(); !m.empty()) cliio::PrintLabelValue("Initial Message", Safe(inv, m));
    if (auto p = c->InputData->ProjectID(); !p.empty()) cliio::PrintLabelValueMuted("Project ID", Safe(inv, p));
    if (auto t = c->InputData->ModelType(); !t.empty()) cliio::PrintLabelValueMuted("Model Type", Safe(inv, t));
  }
  cliio::Println();
  cliio::PrintTitle("Actions");
  if (corvane::ChatActive(c->Status)) {
    cliio::PrintMuted("Cancel: corvane chat cancel " + Safe(inv, c->ID));
  } else {
    cliio::PrintMuted("Chat is not running");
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
