// The main platform's model settings, answered from the model gateway's
// presets through the wrapper's own gateway client.
#include "clients/sorbel/client_fwd.h"
#include "internal/corvane/models.h"
#include "internal/corvane/tamsel.h"

namespace corvane {
namespace {

core::Result<ModelPresets> presetsOf(const core::Context& ctx, const std::shared_ptr<clients::sorbel::APIClient>& llm) {
  // Only a wrapper built outside the factory lacks the client.
  if (!llm) return core::Fail("failed to fetch model presets: no model gateway configured");
  return fetchModelPresets(ctx, *llm);
}

}  // namespace

core::Result<GlobalDefaultModels> ModelService::GetGlobalDefaultModels(const core::Context& ctx) const {
  auto p = presetsOf(ctx, conn_->llm);
  if (!p) return core::Fail(p.error());
  return presetsToGlobalDefaults(*p);
}

core::Result<ModelPreferences> ModelService::GetModelPreferences(const core::Context& ctx) const {
  auto p = presetsOf(ctx, conn_->llm);
  if (!p) return core::Fail(p.error());
  return presetsToPreferences(*p);
}

core::Result<std::vector<AIModel>> ModelService::ListTaskModels(const core::Context& ctx, const std::string&) const {
  auto p = presetsOf(ctx, conn_->llm);
  if (!p) return core::Fail(p.error());
  return presetsToAIModels(*p);
}

}  // namespace corvane
