// Runners, processes and log groups of the main service.
#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/api_utils_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_ai_application_run_response.h"
#include "clients/tamsel/model_execution_status_enum.h"
#include "clients/tamsel/model_process_status_response.h"
#include "internal/corvane/convert.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace tg = clients::tamsel;

// Reads runners, process states and log groups through the generated Tamsel client and returns
// them as the package's own records. The methods share only the connection and keep nothing
// between calls. Ids from the caller are checked before a request is built; after that, a failed
// call and a reply without data both become errors that carry a "failed to fetch" prefix. The list
// and get forms convert the whole payload at once, while the stream forms move the reply into
// StreamOf together with an accessor and a converter for one entry.
core::Result<std::vector<Runner>> ProcessService::ListRunners(const core::Context& ctx) const {
  auto reply = conn_->api->UtilsAPI->GetRunners(ctx).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch runners"));
  auto list = RequireData(std::move(*reply));
  if (!list) return core::Fail(core::Wrap(list.error(), "failed to fetch runners"));
  return convertRunners(*list);
}

core::Result<RecordStream<Runner>> ProcessService::StreamRunners(const core::Context& ctx) const {
  // The view name and the GetRunners accessor below refer to the same list, so they have to change
  // together.
  auto reply = conn_->api->UtilsAPI->GetRunners(ctx).ViewList("runners").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch runners"));
  // Tested in place instead of through RequireData, because StreamOf takes the whole reply and not
  // just its data.
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to fetch runners"));
  return StreamOf<Runner>(
      ctx, std::move(*reply), [](const tg::RunnersListResponse& l) -> const auto& { return l.GetRunners(); },
      convertRunner);
}

// Reads the run first, then the process it names, and prefers the process's status and type. If
// run "r1" comes back with id "run-1" and process "proc-9", the result has ID "r1" and the status
// of proc-9; if that process can't be read, it has ID "run-1" and the run's own status and method.
core::Result<ProcessStatus> ProcessService::GetProcessStatus(const core::Context& ctx, const std::string& runID) const {
  if (auto st = CheckPathID("run id", runID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeProjectsAPI->GetAiApplication(ctx, runID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch run info"));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to fetch run info"));

  ProcessStatus out;
  // The times come from the run on both paths, so they are filled before the branch. A missing
  // time becomes an empty string.
  auto created = run->GetCreatedAtOk();
  auto updated = run->GetUpdatedAtOk();
  out.CreatedAt = created.first ? FmtTime(*created.first) : "";
  out.UpdatedAt = updated.first ? FmtTime(*updated.first) : "";
  const std::string& processID = run->GetProcessId();
  // This id comes from the server but still goes into a request path, so it gets the same check as
  // a caller's id. A rejected id leads to the fallback, not to an error.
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

// No run is read here, so CreatedAt and UpdatedAt keep their defaults, and the ID is the one in
// the reply.
core::Result<ProcessStatus> ProcessService::GetDirectProcessStatus(const core::Context& ctx,
                                                                   const std::string& processID) const {
  if (auto st = CheckPathID("process id", processID); !st) return core::Fail(st.error());
  auto reply = conn_->api->UtilsAPI->GetProcessStatus(ctx, processID).Execute();
  if (!reply) {
    // A failed call is offered to UnknownStatusError first. If that yields an error, it is
    // returned as it is, without the prefix used below.
    if (auto word = UnknownStatusError(reply.error(), "status", tg::ExecutionStatusEnum::EnumDescriptor())) {
      return core::Fail(std::move(*word));
    }
    return core::Fail(core::Wrap(reply.error(), "failed to fetch process status"));
  }
  auto proc = RequireData(std::move(*reply));
  if (!proc) return core::Fail(core::Wrap(proc.error(), "failed to fetch process status"));
  ProcessStatus out;
  out.ID = proc->GetId();
  out.Status = proc->GetStatus().String();
  out.TaskType = proc->GetType();
  return out;
}

// A group with an empty log list is a success with an empty vector; only a reply without data is
// an error.
core::Result<std::vector<LogEntry>> ProcessService::GetLogGroup(const core::Context& ctx,
                                                                const std::string& logGroupID) const {
  if (auto st = CheckPathID("log group id", logGroupID); !st) return core::Fail(st.error());
  auto reply = conn_->api->UtilsAPI->GetLogGroup(ctx, logGroupID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch log group"));
  auto group = RequireData(std::move(*reply));
  if (!group) return core::Fail(core::Wrap(group.error(), "failed to fetch log group"));
  return convertLogGroup(*group);
}

core::Result<RecordStream<LogEntry>> ProcessService::StreamLogGroup(const core::Context& ctx,
                                                                    const std::string& logGroupID) const {
  if (auto st = CheckPathID("log group id", logGroupID); !st) return core::Fail(st.error());
  auto reply = conn_->api->UtilsAPI->GetLogGroup(ctx, logGroupID).ViewList("logs").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch log group"));
  // Must follow the test of reply itself, since a failed result has no value to look into.
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to fetch log group"));
  return StreamOf<LogEntry>(
      ctx, std::move(*reply), [](const tg::LogGroupResponse& g) -> const auto& { return g.GetLogs(); },
      convertLogGroupEntry);
}

}  // namespace corvane
