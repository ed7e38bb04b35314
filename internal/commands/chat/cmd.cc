// The chat group: its help and its subcommands.
#include "internal/cliio/cliio.h"
#include "internal/commands/chat/subcommands.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/corvane/agents.h"
#include "internal/corvane/services.h"

namespace commands::chat {
namespace {

// Holds the chat group's help text, assembles its subcommands and provides two helpers that the
// subcommands share. LoadAgents is the gate the handlers pass before talking to the agent service,
// and MessageLine gives chats a uniform one-line summary. The command list in this text is written
// by hand, so it has to be kept in step with the Add calls in Cmd.
constexpr const char* kChatLong = R"(Have AI-powered conversations about a project's code.

A chat is a conversation with the platform's agent about one project: ask how
something works, why it fails, how it is put together or how to build the next
piece. Chats answer questions; they make no code changes.

EXAMPLE QUESTIONS
=================
  Understanding code   "How does the request router pick a handler?"
  Debugging            "Why could parse_header return early on valid input?"
  Architecture         "Which modules depend on the storage layer?"
  Development          "How should I add a retry policy to the client?"

A chat runs in the background; send follow-ups with 'chat send' and read its
log with 'chat messages'.

COMMANDS
========
  create     Start a chat
  list       List a project's chats
  get        Show one chat
  send       Send a follow-up message
  messages   Show a chat's message log
  cancel     Cancel a running chat

EXAMPLES
========
  corvane chat create --project <project> --message "Explain the cache layer"
  corvane chat list --project <project>
  corvane chat get <chat-id>
  corvane chat cancel <chat-id>

CHATS, TASKS AND PLANS
======================
  chat   questions and answers, no code changes
  task   one coding work item that ends in a changeset   (corvane task create)
  plan   a feature broken into tasks                     (corvane plan create)
  List your projects with: corvane project list)";

}  // namespace

// Turns a missing agent service into an ordinary error, so a caller that has checked the result
// can dereference the pointer. The pointer is borrowed: the service object stays with svc, and
// callers must not delete it or keep it longer.
core::Result<corvane::Ravelin*> LoadAgents(const corvane::Services& svc) {
  if (!svc.AgentsPtr()) return core::Fail("the agent service is not configured");
  return svc.AgentsPtr().get();
}

// Returns an empty string when the chat has no input data or an empty first message, which callers
// use as the sign to print nothing. "Explain the cache layer" has 23 characters, so it is kept
// whole as "Message: Explain the cache layer"; the limit passed to Shorten is 80.
std::string MessageLine(const corvane::Chat& c) {
  if (!c.InputData) return "";
  std::string m = c.InputData->InitialMessage();
  if (m.empty()) return "";
  return "Message: " + core::Shorten(m, 80, "...");
}

void Cmd(Command& group) {
  group.MutableSpec().long_help = kChatLong;
  AddCreateCmd(group);
  AddListCmd(group);
  AddGetCmd(group);
  AddSendCmd(group);
  AddMessagesCmd(group);
  AddCancelCmd(group);
}

}  // namespace commands::chat
