// Operations of the planning facade over the generated Mirel client.
#include "internal/corvane/planning.h"

#include <re2/re2.h>

#include <nlohmann/json.hpp>

#include "clients/mirel/api_mirels_api.h"
#include "clients/mirel/api_tasks_api.h"
#include "clients/mirel/client_fwd.h"
#include "clients/mirel/model_task_agent_status.h"
#include "clients/runtime/call.h"
#include "internal/core/jsontext.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/event_stream.h"
#include "internal/corvane/guard.h"

namespace corvane {

namespace mr = clients::mirel;

namespace {

// Runs the request; a success without a record is ErrEmptyReply.
template <class Req>
auto execute(const Req& req) {
  auto reply = req.Execute();
  using Data = std::decay_t<decltype(*reply->Data)>;
  // Data above is taken from an unevaluated expression, so nothing is dereferenced until this
  // check has passed. Only then is the reply moved into RequireData.
  if (!reply) return core::Result<Data>(core::Fail(reply.error()));
  return core::Result<Data>(RequireData(std::move(*reply)));
}

// For calls where success is all that matters: the reply's content is dropped, and a reply without
// a record is not an error as it is in execute.
template <class Req>
core::Status run(const Req& req) {
  auto reply = req.Execute();
  if (!reply) return core::Fail(reply.error());
  return core::Ok();
}

// Checks only the upper limit, since withPaging calls it with values above zero. 2147483647
// passes; 2147483648 gives "page 2147483648 is out of range" where a plain cast would have sent a
// wrong number.
core::Result<std::int32_t> pageNumber(std::string_view what, std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) {
    return core::Fail(std::string(what) + " " + std::to_string(v) + " is out of range");
  }
  return static_cast<std::int32_t>(v);
}

// Zero and negative values mean "not given" and are not sent. The setters' result is assigned back
// to req, so each step builds on the one before.
template <class Req>
core::Result<Req> withPaging(Req req, std::int64_t page, std::int64_t perPage) {
  if (page > 0) {
    auto p = pageNumber("page", page);
    if (!p) return core::Fail(p.error());
    req = req.Page(*p);
  }
  if (perPage > 0) {
    auto p = pageNumber("per page", perPage);
    if (!p) return core::Fail(p.error());
    req = req.PerPage(*p);
  }
  return req;
}

// A free JSON value as a document value, with the exact digits of its numbers.
Json documentValue(const clients::runtime::Any& v) { return clients::runtime::ToJson(v); }

}  // namespace

// ---- transport ----

PlanningTransport::PlanningTransport(std::shared_ptr<httpx::Transport> base, std::string apiKey)
    : bearer_(std::make_shared<httpx::BearerTransport>(base ? std::move(base) : httpx::DefaultTransport(),
                                                       std::move(apiKey))) {}

// Adds Z to a quoted date-time that has no zone: "2024-05-01T10:00:00.5" becomes
// "2024-05-01T10:00:00.5Z". The closing quote must follow the seconds or fraction directly, so
// stamps ending in Z or +02:00 do not match, and repairing a body twice changes nothing more. It
// works on raw text, so the form of a string decides, not its field.
std::string RepairZonelessStamps(std::string body) {
  // Static so that the pattern is compiled once; a const RE2 may be used from several threads at
  // the same time.
  static const RE2 stamp(R"re("(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?)")re");
  RE2::GlobalReplace(&body, stamp, R"("\1Z")");
  return body;
}

// The bearer transport sends the request; this layer touches only the reply. The status is not
// looked at, so JSON error bodies are repaired as well.
core::Result<httpx::Response> PlanningTransport::RoundTrip(const core::Context& ctx, httpx::Request& req) {
  auto resp = bearer_->RoundTrip(ctx, req);
  if (!resp) return resp;
  // Only the exact type: a charset parameter or other spelling is left to the
  // generated decoder, which reads zone-less stamps as UTC itself.
  if (resp->headers.Get("Content-Type") == std::optional<std::string>("application/json")) {
    resp->body = RepairZonelessStamps(std::move(resp->body));
  }
  return resp;
}

// Replaces the generated defaults with the caller's settings. The configuration is completed
// before NewAPIClient receives it. Requests from generated operations, RespondToPlanning and
// StreamPlanningEvents all take their address and transport from here.
std::shared_ptr<MirelClient> NewMirelClient(const ClientConfig& cfg) {
  auto gc = mr::NewConfiguration();
  gc->DefaultHeader.clear();
  // The only server in the list, and the one that ServerURL(0) asks for in the hand-built calls
  // below.
  gc->Servers = mr::ServerConfigurations{{cfg.BaseURL, "Mirel API", {}}};
  // Per-operation servers would otherwise take the place of BaseURL for the operations that have
  // them.
  gc->OperationServers.clear();
  gc->Debug = cfg.Debug;
  gc->HTTPClient = std::make_shared<httpx::Client>(
      std::make_shared<PlanningTransport>(httpx::DefaultTransport(), cfg.APIKey), cfg.Timeout);
  auto c = std::make_shared<MirelClient>();
  c->api = mr::NewAPIClient(gc);
  return c;
}

std::shared_ptr<MirelClient> ClientFactory::Mirel() const { return NewMirelClient(For(cfg_->MirelURL)); }

// ---- operations ----

core::Result<Plan> MirelClient::CreatePlan(const core::Context& ctx, const CreatePlanRequest& req) {
  // The create reply is used only for its id; the plan returned is the full record, read with a
  // second request.
  auto created = execute(api->MirelsAPI->CreateMirel(ctx).MirelCreateRequest(convertToCreatePlanRequest(req)));
  if (!created) return core::Fail(created.error());
  return GetPlan(ctx, created->GetId());
}

core::Result<Task> MirelClient::CreateTask(const core::Context& ctx, const CreateTaskRequest& req) {
  auto r = execute(api->TasksAPI->CreateTask(ctx).TaskCreateRequest(convertToCreateTaskRequest(req)));
  if (!r) return core::Fail(r.error());
  return convertTask(*r);
}

core::Status MirelClient::DeletePlan(const core::Context& ctx, const std::string& planID) {
  // Ids become part of the URL path, so each method that takes one checks it before building a
  // request.
  if (auto st = CheckPathID("plan id", planID); !st) return st;
  return run(api->MirelsAPI->DeleteMirel(ctx, planID));
}

core::Status MirelClient::DeleteTask(const core::Context& ctx, const std::string& taskID) {
  if (auto st = CheckPathID("task id", taskID); !st) return st;
  return run(api->TasksAPI->DeleteTask(ctx, taskID));
}

core::Result<Plan> MirelClient::GetPlan(const core::Context& ctx, const std::string& planID) {
  if (auto st = CheckPathID("plan id", planID); !st) return core::Fail(st.error());
  auto r = execute(api->MirelsAPI->GetMirel(ctx, planID));
  if (!r) return core::Fail(r.error());
  return convertPlan(*r);
}

core::Result<QueryStatus> MirelClient::GetQueryStatus(const core::Context&, const std::string&) {
  return core::Fail("GetQueryStatus not implemented in autogenerated client");
}

core::Result<Task> MirelClient::GetTask(const core::Context& ctx, const std::string& taskID) {
  if (auto st = CheckPathID("task id", taskID); !st) return core::Fail(st.error());
  auto r = execute(api->TasksAPI->GetTask(ctx, taskID));
  if (!r) {
    // An agent status word that the generated enum lacks makes the reply undecodable.
    // UnknownStatusError gets a chance to give a clearer error, first for agentStatus and then for
    // status; if neither fits, the original error is returned.
    for (const char* key : {"agentStatus", "status"}) {
      if (auto word = UnknownStatusError(r.error(), key, mr::TaskAgentStatus::EnumDescriptor())) {
        return core::Fail(std::move(*word));
      }
    }
    return core::Fail(r.error());
  }
  return convertTask(*r);
}

namespace {

TaskMessage convertTaskMessage(const mr::AgentRunMessage& m) {
  TaskMessage tm;
  tm.EventID = m.GetEventId();
  tm.Type = m.GetType();
  Json payload = Json::Object();
  // A payload entry without a value stays in the object as null, so its key is not lost.
  for (const auto& [k, v] : m.GetPayload()) payload[k] = v.HasValue() ? documentValue(v) : Json();
  tm.Payload = std::move(payload);
  return tm;
}

}  // namespace

// Collects the stream into one record, so both ways of reading messages share the request and the
// conversion. StreamTaskMessages has already put the prefix on its errors, so they pass through as
// they are; only errors met while visiting are wrapped here.
core::Result<TaskMessages> MirelClient::GetTaskMessages(const core::Context& ctx, const std::string& taskID) {
  auto page = StreamTaskMessages(ctx, taskID);
  if (!page) return core::Fail(page.error());
  // The header carries just HasMore, and the messages are appended to it below. If a visit fails,
  // those already gathered are dropped with it.
  TaskMessages out = std::move(page->Header);
  auto st = page->Docs.Each([&](const TaskMessage& m) {
    out.Messages.push_back(m);
    return core::Ok();
  });
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get task messages"));
  return out;
}

core::Result<StreamedPage<TaskMessages, TaskMessage>> MirelClient::StreamTaskMessages(const core::Context& ctx,
                                                                                      const std::string& taskID) {
  if (auto st = CheckPathID("task id", taskID); !st)
    return core::Fail(core::Wrap(st.error(), "failed to get task messages"));
  // The first lambda fills the page header, the second points at the list and convertTaskMessage
  // builds one record. The second needs its reference return type: a plain lambda would return a
  // copy of the whole list.
  auto out = StreamPageOf<TaskMessages, TaskMessage>(
      ctx, api->TasksAPI->GetTaskMessages(ctx, taskID).ViewList("docs").Execute(),
      [](const mr::AgentRunMessagesResponse& r) {
        TaskMessages h;
        h.HasMore = r.GetHasMore();
        return h;
      },
      [](const mr::AgentRunMessagesResponse& r) -> const auto& { return r.GetDocs(); }, convertTaskMessage);
  if (!out) return core::Fail(core::Wrap(out.error(), "failed to get task messages"));
  return out;
}

core::Result<PRDetails> MirelClient::GetTaskPRDetails(const core::Context& ctx, const std::string& taskID) {
  if (auto st = CheckPathID("task id", taskID); !st) return core::Fail(st.error());
  // The request body is a default one; the task id alone says which details are wanted.
  auto r = execute(
      api->TasksAPI->GetTaskPrDetails(ctx, taskID).ChangesetPRDetailsRequest(mr::NewChangesetPRDetailsRequest()));
  if (!r) return core::Fail(r.error());
  PRDetails d;
  d.NewBranchName = r->GetNewBranchName();
  // Title and description may be missing or null. Both the flag and the pointer are tested before
  // the read, and the field otherwise keeps its default.
  if (auto [t, ok] = r->GetPrTitleOk(); ok && t) d.PRTitle = *t;
  if (auto [t, ok] = r->GetPrDescriptionOk(); ok && t) d.PRDescription = *t;
  return d;
}

namespace {

// ListPlans and StreamPlans both build their query here, so the same parameters select the same
// page. The result is an error if a page number does not fit, and the project filter is added only
// to a good request.
auto plansRequest(const mr::APIClient& api, const core::Context& ctx, const ListPlansParams& params) {
  auto req = withPaging(api.MirelsAPI->GetMirels(ctx), params.Page, params.PerPage);
  if (req && !params.ProjectID.empty()) req = req->ProjectId(params.ProjectID);
  return req;
}

// The same rules as plansRequest, for ListTasks and StreamTasks.
auto tasksRequest(const mr::APIClient& api, const core::Context& ctx, const ListTasksParams& params) {
  auto req = withPaging(api.TasksAPI->GetTasks(ctx), params.Page, params.PerPage);
  if (req && !params.ProjectID.empty()) req = req->ProjectId(params.ProjectID);
  return req;
}

}  // namespace

core::Result<PaginatedPlans> MirelClient::ListPlans(const core::Context& ctx, const ListPlansParams& params) {
  auto req = plansRequest(*api, ctx, params);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req);
  if (!r) return core::Fail(r.error());
  return convertPlanList(*r);
}

core::Result<PaginatedTasks> MirelClient::ListTasks(const core::Context& ctx, const ListTasksParams& params) {
  auto req = tasksRequest(*api, ctx, params);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req);
  if (!r) return core::Fail(r.error());
  return convertTaskList(*r);
}

// Differs from ListPlans after the query is built: the header is read at once, while convertPlan
// runs for a plan only when it is visited.
core::Result<StreamedPage<PaginatedPlans, Plan>> MirelClient::StreamPlans(const core::Context& ctx,
                                                                          const ListPlansParams& params) {
  auto req = plansRequest(*api, ctx, params);
  if (!req) return core::Fail(req.error());
  return StreamPageOf<PaginatedPlans, Plan>(
      ctx, req->ViewList("docs").Execute(), PageHeaderOf<PaginatedPlans, mr::MirelListResponse>,
      [](const mr::MirelListResponse& p) -> const auto& { return p.GetDocs(); },
      [](const mr::FullMirelResponse& p) { return convertPlan(p); }, "id");
}

core::Result<StreamedPage<PaginatedTasks, Task>> MirelClient::StreamTasks(const core::Context& ctx,
                                                                          const ListTasksParams& params) {
  auto req = tasksRequest(*api, ctx, params);
  if (!req) return core::Fail(req.error());
  return StreamPageOf<PaginatedTasks, Task>(
      ctx, req->ViewList("docs").Execute(), PageHeaderOf<PaginatedTasks, mr::TaskListResponse>,
      [](const mr::TaskListResponse& p) -> const auto& { return p.GetDocs(); },
      [](const mr::TaskResponse& t) { return convertTask(t); }, "id");
}

// Writes the body by hand with a fixed key order. The answer yes with no model gives
// {"response":"yes","skipInteraction":false}. skipInteraction is written even when false, while an
// empty model type counts as absent. AppendJSONString supplies the quotes and escapes.
std::string PlanningAnswerBody(const std::string& answer, bool skipInteraction,
                               const std::optional<std::string>& modelType) {
  std::string b = "{\"response\":";
  core::AppendJSONString(b, answer);
  b += skipInteraction ? ",\"skipInteraction\":true" : ",\"skipInteraction\":false";
  if (modelType && !modelType->empty()) {
    b += ",\"modelType\":";
    core::AppendJSONString(b, *modelType);
  }
  b += "}";
  return b;
}

// Builds its request without the generated operations but sends it through the same HTTP client,
// so the bearer key, stamp repair and time-out of NewMirelClient still apply. Failures before
// sending, while sending and from the status have different texts.
core::Status MirelClient::RespondToPlanning(const core::Context& ctx, const std::string& planID,
                                            const std::string& answer, bool skipInteraction,
                                            const std::optional<std::string>& modelType) {
  if (auto st = CheckPathID("plan id", planID); !st) return st;
  auto cfg = api->GetConfig();
  auto base = cfg->ServerURL(0);
  if (!base) return core::Fail(core::Wrap(base.error(), "failed to create request"));
  // PathEscape keeps the id a single path segment.
  auto req =
      httpx::NewRequest("POST", *base + "/v1/mirels/" + clients::runtime::PathEscape(planID) + "/planning/response",
                        PlanningAnswerBody(answer, skipInteraction, modelType));
  if (!req) return core::Fail(core::Wrap(req.error(), "failed to create request"));
  req->headers.Set("Content-Type", "application/json");
  auto resp = cfg->HTTPClient->Do(ctx, std::move(*req));
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to send request"));
  // Any 2xx counts as success and its body is ignored: 204 passes, 300 does not.
  if (resp->status >= 200 && resp->status < 300) return core::Ok();
  return core::Fail(QuotedStatusError(
      resp->status, "planning response failed with status " + std::to_string(resp->status) + ": ", resp->body));
}

core::Result<QueryResponse> MirelClient::RunQuery(const core::Context&, const std::string&) {
  return core::Fail("RunQuery not implemented in autogenerated client");
}

core::Result<Task> MirelClient::StartTask(const core::Context& ctx, const std::string& taskID,
                                          const std::optional<std::string>& modelType) {
  if (auto st = CheckPathID("task id", taskID); !st) return core::Fail(st.error());
  auto body = mr::NewTaskRunRequest();
  // Set on every start; callers have no parameter to turn it off.
  body.SetForceStart(true);
  if (modelType && !modelType->empty()) body.SetModelType(*modelType);
  if (auto st = run(api->TasksAPI->RunTask(ctx, taskID).TaskRunRequest(body)); !st) return core::Fail(st.error());
  auto task = GetTask(ctx, taskID);
  // At this point the run request has succeeded and only the read failed. The separate error type
  // lets a caller tell this from a failed start and avoid starting the task again.
  if (!task) return core::Fail(core::Error(std::make_shared<TaskStartedUnread>(taskID, task.error())));
  return task;
}

// Names the task and keeps the read error's text, so the message gives both the start and the
// reason its state is unknown.
std::string TaskStartedUnread::Text() const {
  return "task " + taskID_ + " was started, but reading its state failed: " + read_.Text();
}

core::Status MirelClient::StopTask(const core::Context& ctx, const std::string& taskID) {
  // The prefix goes on the id error too, so every failure of StopTask reads the same way;
  // DeleteTask returns its errors bare.
  if (auto st = CheckPathID("task id", taskID); !st) return core::Fail(core::Wrap(st.error(), "failed to stop task"));
  auto st = run(api->TasksAPI->CancelTaskRun(ctx, taskID));
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to stop task"));
  return core::Ok();
}

// Opens the plan's event stream and leaves reading and the handler calls to ReadAgentEventStream.
// It passes the client's transport and not the client, which keeps the bearer key on the request
// without the client's limit on the whole exchange.
core::Status MirelClient::StreamPlanningEvents(const core::Context& ctx, const std::string& planID,
                                               const AgentStreamHandlers& handlers) {
  if (auto st = CheckPathID("plan id", planID); !st) return st;
  auto cfg = api->GetConfig();
  auto base = cfg->ServerURL(0);
  if (!base) return core::Fail(core::Wrap(base.error(), "failed to create request"));
  const std::string url = *base + "/v1/mirels/" + clients::runtime::PathEscape(planID) + "/planning/stream";
  // No whole-request time-out (the stream lasts as long as the agent works);
  // the configured time-out bounds the silence instead.
  return ReadAgentEventStream(ctx, cfg->HTTPClient->transport(), url, cfg->HTTPClient->timeout(), "planning stream",
                              handlers);
}

}  // namespace corvane
