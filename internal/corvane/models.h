// The model gateway's facade: presets and the model a command line names,
// provider connections (profiles) and the registry of model entries. Commands
// reach it as Services::LLM and call it directly.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/presets.h"
#include "internal/corvane/services.h"

namespace corvane {

// Stateless: every call asks the gateway again.
class SorbelClient {
 public:
  core::Result<ModelPresets> GetModelPresets(const core::Context& ctx);
  core::Result<std::vector<ModelPreset>> GetAvailableModels(const core::Context& ctx);
  // The registry entry id for a model type code or an entry id. "" stays ""
  // and a UUID is returned as given, both without a request; a code must
  // match exactly one available entry.
  core::Result<std::string> ResolveModelID(const core::Context& ctx, const std::string& text);
  // Every group, whatever the task: no preset group carries a task type.
  core::Result<std::vector<ModelGroup>> GetModelGroups(const core::Context& ctx, const std::string& task);

  std::shared_ptr<clients::sorbel::APIClient> api;
};

std::shared_ptr<SorbelClient> NewSorbelClient(std::shared_ptr<const config::Config> cfg);

}  // namespace corvane
