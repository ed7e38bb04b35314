// Platform-wide prompts for code generation and scoring.
#pragma once

#include <string>

#include "internal/corvane/records.h"

namespace corvane {

struct GlobalPrompt {
  std::string ID;
  std::string Name;
  std::string Prompt;
  std::string Description;  // the service keeps none; always empty
  std::string TaskType;
  std::string SubTask;
};

Json ToJSON(const GlobalPrompt& p);

}  // namespace corvane
