// The chat group's subcommands, each added by its own file, and what they
// share.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/error.h"

namespace config {
struct Config;
}
namespace corvane {
class Mirel;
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
core::Result<corvane::Ravelin*> LoadAgents(const corvane::Services& svc);
// The chat's first message for a list line: "Message: <first 80 bytes>...".
std::string MessageLine(const corvane::Chat& c);

// ---- The live session -------------------------------------------------------

enum class SuggestionType { Coding, Planning };

// The agent's proposal to go on as a coding task or as a plan.
struct Suggestion {
  SuggestionType Type = SuggestionType::Coding;
  std::string Title;
  std::string Description;  // the rationale appended
  std::string Prompt;
  std::string ProjectID;  // empty when the agent named none
};

// A suggestion from a suggestion tool's text arguments; none when it has no
// title, description or prompt.
std::optional<Suggestion> parseSuggestionFromInput(const std::map<std::string, std::string>& input,
                                                   SuggestionType type);

// Follows the chat's run live until it ends, writing the reply as it comes;
// the suggestions the agent made, in order.
core::Result<std::vector<Suggestion>> streamChatSession(Invocation& inv, const corvane::Services& svc,
                                                        const config::Config& cfg, const std::string& chatID);

// Offers each suggestion and creates the task or plan chosen on standard
// input; a failed creation is reported and the next one follows. Fails only
// when the command is interrupted.
core::Status handleSuggestions(Invocation& inv, const config::Config& cfg, const std::vector<Suggestion>& list,
                               corvane::Mirel& mirel, const std::string& fallbackProject);

}  // namespace commands::chat
