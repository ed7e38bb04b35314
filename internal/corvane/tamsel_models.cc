// The main platform's model settings, answered from the model gateway's
// presets through the wrapper's own gateway client.
#include "clients/sorbel/client_fwd.h"
#include "internal/corvane/tamsel.h"

namespace corvane {
namespace {

core::Result<ModelPresets> presetsOf(const core::Context& ctx, const std::shared_ptr<clients::sorbel::APIClient>& llm) {
  // Only a wrapper built outside the factory lacks the client.
  if (!llm) return core::Fail("failed to fetch model presets: no model gateway configured");
  return fetchModelPresets(ctx, *llm);
}

}  // namespace

core::Result<GlobalDefaultModels> TamselClient::GetGlobalDefaultModels(const core::Context& ctx) {
  auto p = presetsOf(ctx, llm);
  if (!p) return core::Fail(p.error());
  return presetsToGlobalDefaults(*p);
}

core::Result<ModelPreferences> TamselClient::GetModelPreferences(const core::Context& ctx) {
  auto p = presetsOf(ctx, llm);
  if (!p) return core::Fail(p.error());
  return presetsToPreferences(*p);
}

core::Result<std::vector<AIModel>> TamselClient::ListTaskModels(const core::Context& ctx, const std::string&) {
  auto p = presetsOf(ctx, llm);
  if (!p) return core::Fail(p.error());
  return presetsToAIModels(*p);
}

}  // namespace corvane
