// The model gateway's facade: presets and the model a command line names,
// provider connections (profiles) and the registry of model entries. Commands
// reach it as Services::LLM and call it directly. ModelService gives the main
// service's model settings, read from the gateway's presets.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/presets.h"
#include "internal/corvane/profiles.h"
#include "internal/corvane/services.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"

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

  // Provider kinds and connections. Credentials are checked before anything
  // is sent; their errors come back without the operation's prefix.
  core::Result<std::vector<LLMProvider>> ListLLMProviders(const core::Context& ctx);
  // Page and per page are sent only when greater than zero.
  core::Result<PaginatedLLMProfiles> ListLLMProfiles(const core::Context& ctx, std::int64_t page, std::int64_t perPage);
  // ListLLMProfiles' page, its profiles built one at a time as they are
  // visited.
  core::Result<StreamedPage<PaginatedLLMProfiles, LLMProfile>> StreamLLMProfiles(const core::Context& ctx,
                                                                                 std::int64_t page,
                                                                                 std::int64_t perPage);
  core::Result<LLMProfile> GetLLMProfile(const core::Context& ctx, const std::string& profileID);
  core::Result<LLMProfile> CreateLLMProfile(const core::Context& ctx, const CreateLLMProfileParams& p);
  core::Result<LLMProfile> UpdateLLMProfile(const core::Context& ctx, const std::string& profileID,
                                            const UpdateLLMProfileParams& p);
  core::Status DeleteLLMProfile(const core::Context& ctx, const std::string& profileID);
  core::Result<std::vector<CatalogModel>> GetProfileModelCatalog(const core::Context& ctx,
                                                                 const std::string& profileID);
  // GetProfileModelCatalog's models, built one at a time as they are
  // visited.
  core::Result<RecordStream<CatalogModel>> StreamProfileModelCatalog(const core::Context& ctx,
                                                                     const std::string& profileID);
  core::Result<std::vector<LLMModel>> AddProfileModelsFromCatalog(const core::Context& ctx,
                                                                  const std::string& profileID,
                                                                  const std::vector<std::string>& catalogIDs);

  // The registry of model entries.
  core::Result<PaginatedLLMModels> ListLLMModels(const core::Context& ctx, const ListLLMModelsParams& p);
  // ListLLMModels' page, its entries built one at a time as they are
  // visited.
  core::Result<StreamedPage<PaginatedLLMModels, LLMModel>> StreamLLMModels(const core::Context& ctx,
                                                                           const ListLLMModelsParams& p);
  core::Result<LLMModel> GetLLMModel(const core::Context& ctx, const std::string& entryID);
  core::Result<LLMModel> CreateLLMModel(const core::Context& ctx, const std::string& profileID,
                                        const LLMModelParams& p);
  core::Result<LLMModel> UpdateLLMModel(const core::Context& ctx, const std::string& entryID, const LLMModelParams& p);
  core::Status DeleteLLMModel(const core::Context& ctx, const std::string& entryID);
  // The gateway probes each entry with a real request to its provider.
  core::Result<std::vector<ModelValidationResult>> ValidateLLMModels(const core::Context& ctx,
                                                                     const std::vector<std::string>& entryIDs);

  std::shared_ptr<clients::sorbel::APIClient> api;
};

std::shared_ptr<SorbelClient> NewSorbelClient(std::shared_ptr<const config::Config> cfg);

// Default models by role and the task models, from the model gateway's
// presets (not from this service); the gateway's error comes back as it is.
class ModelService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<GlobalDefaultModels> GetGlobalDefaultModels(const core::Context& ctx) const;
  core::Result<ModelPreferences> GetModelPreferences(const core::Context& ctx) const;
  // The same list whatever the task type.
  core::Result<std::vector<AIModel>> ListTaskModels(const core::Context& ctx, const std::string& taskType) const;
};

}  // namespace corvane
