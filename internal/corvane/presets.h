// The model gateway's presets as facade records: the three effort tiers and
// the further selectable entries, and what the rest of the facade derives
// from them (default models by role, task models, model groups).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/records.h"

namespace clients::sorbel {
class APIClient;
}

namespace corvane {

// One selectable registry entry.
struct ModelPreset {
  std::string ID;       // registry entry id (a UUID)
  std::string ModelID;  // model type code the provider serves it under
  std::string DisplayName;
  std::string Provider;
  std::string Effort;  // labels of the tiers naming this entry, ", " joined
};

struct ModelPresets {
  ModelPreset HighEffort;
  ModelPreset MediumEffort;
  ModelPreset LowEffort;
  std::vector<ModelPreset> Rest;  // gateway order
  std::string UpdatedAt;          // RFC 3339 to the second
};

struct ModelGroup {
  std::string ID;
  std::string Name;
  std::int64_t Order = 0;
  std::int64_t MaxEntries = 0;
  // Model type codes; none at all (written as null) for a tier without one.
  std::optional<std::vector<std::string>> ModelRefs;
  std::string Task;
};

// One entry of the task model list; unique by model type code.
struct AIModel {
  std::string Code;
  std::string Name;
  std::string Service;
  std::string Description;
  double InputCost = 0;
  double OutputCost = 0;
};

// Default model type codes by role; every key left out when empty.
struct ModelPreferences {
  std::string DefaultLlm;
  std::string DefaultBigAiModel;
  std::vector<std::string> DefaultCodeGenerationLlms;
  std::vector<std::string> DefaultScoringLlms;
  std::string DefaultChatLlm;
  std::string DefaultPairCoderLlm;
  std::string DefaultExtractionLlm;
  std::string DefaultPullRequestLlm;
  std::string DefaultReportGenerationLlm;
};

// The same roles as the platform's global defaults: the two lists are always
// written, as null when empty.
struct GlobalDefaultModels {
  std::string DefaultLlm;
  std::string DefaultBig;
  std::vector<std::string> DefaultCodeGenerationLlms;
  std::vector<std::string> DefaultScoringLlms;
  std::string DefaultChatLlm;
  std::string DefaultPairCoderLlm;
  std::string DefaultExtractionLlm;
  std::string DefaultPullRequestLlm;
  std::string DefaultReportGenerationLlm;
};

Json ToJSON(const ModelPreset& p);
Json ToJSON(const ModelPresets& p);
Json ToJSON(const ModelGroup& g);
Json ToJSON(const AIModel& m);
Json ToJSON(const ModelPreferences& p);
Json ToJSON(const GlobalDefaultModels& g);

// A generated gateway client at `baseURL` whose HTTP client carries the key
// and the whole-request time-out.
std::shared_ptr<clients::sorbel::APIClient> newSorbelGenClient(const std::string& baseURL, const std::string& apiKey,
                                                               std::chrono::nanoseconds timeout, bool debug);

// "failed to fetch model presets: <cause>" on any failure, an empty reply
// included.
core::Result<ModelPresets> fetchModelPresets(const core::Context& ctx, clients::sorbel::APIClient& api);

ModelPreferences presetsToPreferences(const ModelPresets& p);
GlobalDefaultModels presetsToGlobalDefaults(const ModelPresets& p);
std::vector<AIModel> presetsToAIModels(const ModelPresets& p);
std::vector<ModelGroup> presetsToGroups(const ModelPresets& p);

// Each entry id once: the tier entries first with their effort labels, then
// the rest in gateway order.
std::vector<ModelPreset> availableModels(const ModelPresets& p);

// The forms of UUID the model flags take as an entry id as they are.
bool looksLikeUUID(std::string_view s);

}  // namespace corvane
