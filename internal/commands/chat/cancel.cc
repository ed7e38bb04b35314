// chat cancel: cancel a running chat.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/confirm.h"
#include "internal/corvane/agents.h"

namespace commands::chat {
namespace {

// Cancels a pending or running chat after showing what is about to be cancelled. runCancel fetches
// the chat first, because its status decides whether there is anything to cancel and whether the
// user is asked at all. Only an active chat reaches the confirmation and then the cancel call.
// JSON output skips the summary and gets one object with the outcome.
struct CancelOptions {
  bool force = false;
};

core::Status runCancel(Invocation& inv, const corvane::Services& svc, const CancelOptions& o) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Fetching chat details...");
  auto c = (*agents)->GetChat(inv.ctx, id);
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to fetch chat"));
  if (!inv.JSON()) {
    // What the question asks about goes where the question goes; a chat
    // that cannot be cancelled is asked nothing.
    const bool asks = shared::Asks(inv, o.force) && corvane::ChatActive(c->Status);
    // Fixes the destination once for the whole summary, so its lines cannot be split between two
    // streams.
    auto out = [asks, &inv](const cliio::StyledText& text) { shared::PrintSummaryLine(inv, asks, text); };
    out(inv.out.Render(cliio::TitleStyle, "Chat to Cancel"));
    out(inv.out.LabelValue("ID", c->ID));
    out(inv.out.LabelValue("Status", inv.out.StatusBadge(c->Status)));
    out(inv.out.LabelValue("Created", c->CreatedAt, true));
    // MessageLine gives an empty string when the chat has no initial message, and the line is then
    // left out.
    if (auto m = MessageLine(*c); !m.empty()) out(inv.out.Render(cliio::MutedStyle, m));
    out({});
  }
  // Must come before the confirmation. A chat that has already ended is not a failure: the command
  // returns Ok, and JSON callers tell the cases apart by "cancelled": false and the chat's actual
  // status.
  if (!corvane::ChatActive(c->Status)) {
    if (inv.JSON()) return inv.out.EmitJSON({{"cancelled", false}, {"chat_id", id}, {"status", c->Status}});
    inv.out.PrintWarning("Chat cannot be cancelled (status: " + c->Status + ")");
    return core::Ok();
  }
  // The result has two layers: an error means no answer could be obtained, while a value of false
  // means the user declined.
  auto yes = shared::Confirm(inv, o.force,
                             {.what = "cancel a chat",
                              .question = "Are you sure you want to cancel this chat? (y/N): ",
                              .declined = "Cancelled.",
                              .accept = shared::Accept::YOrYesAnyCase});
  if (!yes) return core::Fail(yes.error());
  // Declining ends the command successfully and leaves the chat untouched.
  if (!*yes) return core::Ok();
  inv.out.Progress("Cancelling chat...");
  if (auto st = (*agents)->CancelChat(inv.ctx, id); !st)
    return core::Fail(core::Wrap(st.error(), "failed to cancel chat"));
  // The status is written as a constant; the chat is not fetched again after the cancel call.
  if (inv.JSON()) return inv.out.EmitJSON({{"cancelled", true}, {"chat_id", id}, {"status", "cancelled"}});
  inv.out.PrintSuccess("Chat cancelled successfully!");
  return core::Ok();
}

}  // namespace

void AddCancelCmd(Command& group) {
  auto [cmd, o] = group.Add<CancelOptions>(
      {.use = "cancel <chat-id>",
       .short_help = "Cancel a running chat",
       .long_help = "Cancel a pending or running chat. You are asked to confirm unless --force is given\n"
                    "(--force is required in JSON mode).",
       .example = "  corvane chat cancel <chat-id>\n  corvane chat cancel <chat-id> --force",
       .args = ExactArgs(1)},
      runCancel);
  cmd.Bool("-f,--force", &o.force, "Skip confirmation prompt");
}

}  // namespace commands::chat
