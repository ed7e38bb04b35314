// The model group's subcommands, each added by its own file, and what they
// share: the entry fields every add and update takes, the entry block and
// the typed confirmation the delete commands ask for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/profiles.h"

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::model {

void AddListCmd(Command& group);
void AddGroupsCmd(Command& group);
void AddRegistryCmd(Command& group);
void AddAddCmd(Command& group);
void AddUpdateCmd(Command& group);
void AddDeleteCmd(Command& group);
void AddValidateCmd(Command& group);

// The entry settings of add and update, as flags.
struct ModelFieldOptions {
  std::int64_t maxInputTokens = 0;
  std::int64_t maxOutputTokens = 0;
  std::string inputCost;
  std::string outputCost;
  std::string cacheReadCost;
  std::string cacheCreationCost;
  std::string reasoningEffort;
};
void addModelFieldFlags(Command& cmd, ModelFieldOptions& o);

// The parameters from the flags: a token limit counts only when its flag was
// given (so 0 is sent as 0), a text only when not empty. A limit outside the
// signed 32-bit range is refused naming its flag.
core::Result<corvane::LLMModelParams> modelParams(const Invocation& inv, const ModelFieldOptions& o,
                                                  const std::string& modelID, const std::string& baseModel,
                                                  const std::string& name);

void printModelEntry(const Invocation& inv, const corvane::LLMModel& m);

}  // namespace commands::model
