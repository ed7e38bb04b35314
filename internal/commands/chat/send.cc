// chat send: send a message to an existing chat.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/outcome.h"
#include "internal/corvane/agents.h"

namespace commands::chat {
namespace {

// Sends a follow-up message to an existing chat and reports whether the chat's run started.
// runSend posts the text of the required --message flag, then has shared::CheckStarted judge the
// status of the chat that comes back. That verdict decides both what is printed and what the
// command returns, so a request that succeeded can still end as a failed command.
struct SendOptions {
  std::string message;
};

core::Status runSend(Invocation& inv, const corvane::Services& svc, const SendOptions& o) {
  auto agents = LoadAgents(svc);
  if (!agents) return core::Fail(agents.error());
  inv.out.Progress("Sending message...");
  auto c = (*agents)->SendChatMessage(inv.ctx, inv.args.at(0), o.message);
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to send message"));
  // Only the status counts: the output data may still hold an earlier run's error.
  const std::string why = c->OutputData ? c->OutputData->Text("error") : std::string();
  auto started = shared::CheckStarted("chat", {c->Status, {}, why});
  // The chat is written whatever the verdict, so a script can read its state even when the command
  // fails. An output error is returned in place of the verdict.
  if (inv.JSON()) {
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*c)); !st) return st;
    return started;
  }
  if (started) {
    inv.out.PrintSuccess("Message sent");
    inv.out.Println();
  }
  // Shown for a run that did not start as well; only the success line and the closing hint depend
  // on the verdict.
  inv.out.PrintLabelValue("Chat ID", c->ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(c->Status));
  if (!started) return started;
  inv.out.Println();
  inv.out.PrintMuted("View response: corvane chat get " + c->ID);
  return core::Ok();
}

}  // namespace

void AddSendCmd(Command& group) {
  auto [cmd, o] = group.Add<SendOptions>(
      {.use = "send <chat-id>",
       .short_help = "Send a message to an existing chat",
       .long_help = "Send a follow-up message; the agent resumes work on the chat. See the answer with\n"
                    "'corvane chat get <id>' and 'corvane chat messages <id>'.",
       .example = "  corvane chat send <chat-id> --message \"And where is it configured?\"",
       .args = ExactArgs(1)},
      runSend);
  cmd.String("-m,--message", &o.message, "Message to send (required)").Required();
}

}  // namespace commands::chat
