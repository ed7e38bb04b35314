// The platform-wide prompts of the Tamsel facade, read through the versions
// area: generation and scoring are what take them.
#include "clients/tamsel/api_ai_playground_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/prompts.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/versions.h"

namespace corvane {

namespace tg = clients::tamsel;

core::Result<std::vector<GlobalPrompt>> VersionService::ListGlobalPrompts(const core::Context& ctx,
                                                                          const std::string& taskType) const {
  // Every prompt on one page: the callers pick from the whole list.
  auto call = conn_->api->AIPlaygroundAPI->GetGlobalPrompts(ctx).PerPage(-1);
  if (!taskType.empty()) call = call.TaskType({tg::AIInferenceTask(taskType)});
  auto reply = call.Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch global prompts"));
  std::vector<GlobalPrompt> out;
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to fetch global prompts"));
  for (const auto& p : reply->Data->GetDocs()) {
    GlobalPrompt g;
    g.ID = p.GetId();
    g.Name = textOf(p.GetNameOk());
    g.Prompt = p.GetBody();
    g.TaskType = p.GetTask().String();
    g.SubTask = textOf(p.GetSubtaskOk());
    out.push_back(std::move(g));
  }
  return out;
}

Json ToJSON(const GlobalPrompt& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["name"] = p.Name;
  j["prompt"] = p.Prompt;
  if (!p.Description.empty()) j["description"] = p.Description;
  if (!p.TaskType.empty()) j["taskType"] = p.TaskType;
  if (!p.SubTask.empty()) j["subTask"] = p.SubTask;
  return j;
}

}  // namespace corvane
