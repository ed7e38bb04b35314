// The chat group's subcommands, each added by its own file, and what they
// share.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/error.h"

namespace corvane {
class Ravelin;
struct Chat;
}  // namespace corvane
namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::chat {

void AddCreateCmd(Command& group);
void AddListCmd(Command& group);
void AddGetCmd(Command& group);
void AddSendCmd(Command& group);
void AddMessagesCmd(Command& group);
void AddCancelCmd(Command& group);

// The agent service of the run's services.
core::Result<corvane::Ravelin*> LoadAgents(const Invocation& inv);
// The chat's first message for a list line: "Message: <first 80 bytes>...".
std::string MessageLine(const Invocation& inv, const corvane::Chat& c);
std::string Safe(const Invocation& inv, std::string_view text);

}  // namespace commands::chat
