// Git keys, runners, processes and log groups of the Tamsel facade.
#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/api_utils_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_add_git_auth_key.h"
#include "clients/tamsel/model_ai_application_run_response.h"
#include "clients/tamsel/model_process_status_response.h"
#include "internal/corvane/convert.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/keys.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace tg = clients::tamsel;

core::Result<std::vector<Key>> KeyService::ListKeys(const core::Context& ctx) const {
  // One page large enough for every key a user has.
  auto reply = conn_->api->UtilsAPI->GetKeys(ctx).Page(1).PerPage(999999).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch keys"));
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch keys"));
  return convertKeyList(*page);
}

core::Result<Key> KeyService::CreateKey(const core::Context& ctx, CreateKeyRequest req) const {
  auto type = KeyTypeForProvider(req.Provider);
  if (!type) return core::Fail(core::Wrap(type.error(), "failed to create key"));
  tg::Params params;
  if (req.Provider == "azure") {
    params.AzureDevOpsPATAuthParams = tg::NewAzureDevOpsPATAuthParams(req.Organization, req.Token);
  } else if (req.Provider == "gitlab") {
    params.GitLabPATAuthParams = tg::NewGitLabPATAuthParams(req.Token);
  } else if (req.Provider == "bitbucket") {
    params.BitbucketApiTokenAuthParams = tg::NewBitbucketApiTokenAuthParams(req.Email, req.Token);
  } else {
    params.GitHubPATAuthParams = tg::NewGitHubPATAuthParams(req.Token);
  }
  tg::AddGitAuthKey body = tg::NewAddGitAuthKey(req.Name, tg::GitAuthTypeEnum(*type), std::move(params));
  body.SetDefault(false);
  auto reply = conn_->api->UtilsAPI->CreateKey(ctx).AddGitAuthKey(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create key"));
  auto key = RequireData(std::move(*reply));
  if (!key) return core::Fail(core::Wrap(key.error(), "failed to create key"));
  return convertKey(*key);
}

core::Status KeyService::DeleteKey(const core::Context& ctx, const std::string& keyID) const {
  if (auto st = CheckPathID("key id", keyID); !st) return st;
  auto reply = conn_->api->UtilsAPI->DeleteKey(ctx, keyID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to delete key"));
  return core::Ok();
}

core::Result<std::vector<Runner>> KeyService::ListRunners(const core::Context& ctx) const {
  auto reply = conn_->api->UtilsAPI->GetRunners(ctx).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch runners"));
  auto list = RequireData(std::move(*reply));
  if (!list) return core::Fail(core::Wrap(list.error(), "failed to fetch runners"));
  return convertRunners(*list);
}

core::Result<ProcessStatus> KeyService::GetProcessStatus(const core::Context& ctx, const std::string& runID) const {
  if (auto st = CheckPathID("run id", runID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeProjectsAPI->GetAiApplication(ctx, runID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch run info"));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to fetch run info"));

  ProcessStatus out;
  auto created = run->GetCreatedAtOk();
  auto updated = run->GetUpdatedAtOk();
  out.CreatedAt = created.first ? FmtTime(*created.first) : "";
  out.UpdatedAt = updated.first ? FmtTime(*updated.first) : "";
  const std::string& processID = run->GetProcessId();
  if (!processID.empty() && CheckPathID("process id", processID)) {
    auto proc = conn_->api->UtilsAPI->GetProcessStatus(ctx, processID).Execute();
    // A process that cannot be read leaves the run's own state to report.
    if (proc && proc->Data) {
      out.ID = runID;
      out.Status = proc->Data->GetStatus().String();
      out.TaskType = proc->Data->GetType();
      return out;
    }
  }
  out.ID = run->GetId();
  out.Status = run->GetStatus().String();
  out.TaskType = run->GetMethod().String();
  return out;
}

core::Result<ProcessStatus> KeyService::GetDirectProcessStatus(const core::Context& ctx,
                                                               const std::string& processID) const {
  if (auto st = CheckPathID("process id", processID); !st) return core::Fail(st.error());
  auto reply = conn_->api->UtilsAPI->GetProcessStatus(ctx, processID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch process status"));
  auto proc = RequireData(std::move(*reply));
  if (!proc) return core::Fail(core::Wrap(proc.error(), "failed to fetch process status"));
  ProcessStatus out;
  out.ID = proc->GetId();
  out.Status = proc->GetStatus().String();
  out.TaskType = proc->GetType();
  return out;
}

core::Result<std::vector<LogEntry>> KeyService::GetLogGroup(const core::Context& ctx,
                                                            const std::string& logGroupID) const {
  if (auto st = CheckPathID("log group id", logGroupID); !st) return core::Fail(st.error());
  auto reply = conn_->api->UtilsAPI->GetLogGroup(ctx, logGroupID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch log group"));
  auto group = RequireData(std::move(*reply));
  if (!group) return core::Fail(core::Wrap(group.error(), "failed to fetch log group"));
  return convertLogGroup(*group);
}

}  // namespace corvane
