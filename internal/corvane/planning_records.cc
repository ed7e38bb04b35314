/*
 * Turns the planning service's generated models into the corvane records, and those records into
 * the JSON that commands print; create requests go the other way, from record to model.
 * Conversions nest: a page converts each of its plans or tasks, a plan converts its tasks, and a
 * task converts its children and its affordances. Nothing is shared between calls, so each result
 * depends on its argument alone. Absent values are settled during conversion, as an empty
 * optional, an empty text or 0, and the ToJSON overloads then decide whether such a field is
 * written as null, written as it is or left out.
 */
#include "internal/corvane/planning_records.h"

#include <nlohmann/json.hpp>

#include "clients/mirel/model_full_mirel_response.h"
#include "clients/mirel/model_mirel_create_request.h"
#include "clients/mirel/model_mirel_list_response.h"
#include "clients/mirel/model_task_affordances.h"
#include "clients/mirel/model_task_create_request.h"
#include "clients/mirel/model_task_list_response.h"
#include "clients/mirel/model_task_response.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace mr = clients::mirel;

namespace {

// "Z" stamps are UTC: a stamp sent with an offset is converted first.
std::string planningTime(const core::Time& t) { return StampZ(t.UTC()); }

// Takes the value-and-flag pair of a model's Ok getter. A null pointer counts as absent even when
// the flag is true, so it is never dereferenced. The text is copied, so the result does not depend
// on the model's lifetime.
std::optional<std::string> optText(std::pair<const std::string*, bool> ok) {
  if (!ok.second || ok.first == nullptr) return std::nullopt;
  return *ok.first;
}

// Keeps absent and empty apart: no value gives null, while a present but empty text gives "".
Json optJSON(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }

// Widens an optional number of the model to 64 bits. An absent value becomes 0, so the record
// cannot tell it from a 0 that was sent.
template <class T>
std::int64_t intOr0(std::pair<const T*, bool> ok) {
  return ok.second && ok.first ? static_cast<std::int64_t>(*ok.first) : 0;
}

}  // namespace

// False flags are written too, so the object has the same keys for every task.
Json ToJSON(const TaskAffordances& a) {
  Json j = Json::object();
  j["canFocus"] = a.CanFocus;
  j["canStart"] = a.CanStart;
  j["canForceStart"] = a.CanForceStart;
  j["canStop"] = a.CanStop;
  j["canEdit"] = a.CanEdit;
  j["canMarkAsComplete"] = a.CanMarkAsComplete;
  j["canCreatePullRequest"] = a.CanCreatePullRequest;
  j["canViewPullRequest"] = a.CanViewPullRequest;
  j["canRetry"] = a.CanRetry;
  j["canForceRetry"] = a.CanForceRetry;
  j["canResume"] = a.CanResume;
  j["canRespond"] = a.CanRespond;
  return j;
}

// The keys are part of the printed format. Only prompt and description can be missing; the
// optional texts keep their key and hold null.
Json ToJSON(const Task& t) {
  Json j = Json::object();
  j["id"] = t.ID;
  j["name"] = t.Name;
  j["taskType"] = t.TaskType;
  if (!t.Prompt.empty()) j["prompt"] = t.Prompt;
  if (!t.Description.empty()) j["description"] = t.Description;
  j["taskStatus"] = t.TaskStatus;
  j["agentStatus"] = t.AgentStatus;
  j["status"] = t.Status;
  j["errorCode"] = optJSON(t.ErrorCode);
  j["errorMessage"] = optJSON(t.ErrorMessage);
  j["lastRunId"] = optJSON(t.LastRunID);
  j["changesetId"] = optJSON(t.ChangesetID);
  j["changesetSha"] = optJSON(t.ChangesetSha);
  j["changesetReviewUrl"] = optJSON(t.ChangesetReviewURL);
  j["pullRequestStatus"] = optJSON(t.PullRequestStatus);
  j["projectId"] = t.ProjectID;
  j["mirelId"] = optJSON(t.MirelID);
  j["userId"] = t.UserID;
  j["parentId"] = optJSON(t.ParentID);
  j["size"] = t.Size;
  // Unlike a plan's tasks, the key stays when there are no children, with null and not [].
  j["children"] = t.Children.empty() ? Json() : ToJSONList(t.Children);
  j["position"] = t.Position;
  j["createdAt"] = t.CreatedAt;
  j["updatedAt"] = t.UpdatedAt;
  j["affordances"] = ToJSON(t.Affordances);
  return j;
}

Json ToJSON(const Plan& p) {
  Json j = Json::object();
  j["id"] = p.ID;
  j["userId"] = p.UserID;
  j["projectId"] = p.ProjectID;
  j["name"] = p.Name;
  j["planningPrompt"] = p.PlanningPrompt;
  j["lastAgentRunId"] = p.LastAgentRunID;
  j["status"] = p.Status;
  j["createdAt"] = p.CreatedAt;
  j["updatedAt"] = p.UpdatedAt;
  // A plan without tasks has no "tasks" key at all, so readers must not count on finding it.
  if (!p.Tasks.empty()) j["tasks"] = ToJSONList(p.Tasks);
  return j;
}

Json ToJSON(const TaskMessage& m) {
  Json j = Json::object();
  if (!m.EventID.empty()) j["eventId"] = m.EventID;
  j["type"] = m.Type;
  // A null payload and an empty one are both left out, so the output does not show which of the
  // two was received.
  if (!m.Payload.IsNull() && !m.Payload.empty()) j["payload"] = m.Payload;
  return j;
}

Json ToJSON(const TaskMessages& m) {
  Json j = Json::object();
  j["messages"] = ToJSONList(m.Messages);
  j["hasMore"] = m.HasMore;
  return j;
}

// Copies flag by flag: a new affordance needs a line here as well as in its ToJSON, or it stays at
// its default of false.
TaskAffordances convertTaskAffordances(const mr::TaskAffordances& a) {
  TaskAffordances o;
  o.CanFocus = a.GetCanFocus();
  o.CanStart = a.GetCanStart();
  o.CanForceStart = a.GetCanForceStart();
  o.CanStop = a.GetCanStop();
  o.CanEdit = a.GetCanEdit();
  o.CanMarkAsComplete = a.GetCanMarkAsComplete();
  o.CanCreatePullRequest = a.GetCanCreatePullRequest();
  o.CanViewPullRequest = a.GetCanViewPullRequest();
  o.CanRetry = a.GetCanRetry();
  o.CanForceRetry = a.GetCanForceRetry();
  o.CanResume = a.GetCanResume();
  o.CanRespond = a.GetCanRespond();
  return o;
}

// Builds the whole subtree by calling itself for each child, in the order the service gave.
Task convertTask(const mr::TaskResponse& r) {
  Task t;
  t.ID = r.GetId();
  t.Name = r.GetName();
  t.TaskType = r.GetTaskType().String();
  // Absent and empty become the same here, and ToJSON then drops the key for both.
  t.Prompt = optText(r.GetPromptOk()).value_or("");
  t.Description = optText(r.GetDescriptionOk()).value_or("");
  t.TaskStatus = r.GetTaskStatus().String();
  t.AgentStatus = r.GetAgentStatus().String();
  t.Status = r.GetStatus().String();
  t.ErrorCode = optText(r.GetErrorCodeOk());
  t.ErrorMessage = optText(r.GetErrorMessageOk());
  t.LastRunID = optText(r.GetLastRunIdOk());
  t.ChangesetID = optText(r.GetChangesetIdOk());
  t.ChangesetSha = optText(r.GetChangesetShaOk());
  t.ChangesetReviewURL = optText(r.GetChangesetReviewUrlOk());
  // The status is not a plain string in the model, so optText does not fit; its word is taken only
  // when a value is there.
  if (auto [p, ok] = r.GetPullRequestStatusOk(); ok && p) t.PullRequestStatus = p->String();
  t.ProjectID = r.GetProjectId();
  t.MirelID = optText(r.GetMirelIdOk());
  t.UserID = r.GetUserId();
  t.ParentID = optText(r.GetParentIdOk());
  t.Size = intOr0(r.GetSizeOk());
  // The decoder's depth limit bounds how deep this nests.
  for (const auto& c : r.GetChildren()) t.Children.push_back(convertTask(c));
  t.Position = intOr0(r.GetPositionOk());
  t.CreatedAt = planningTime(r.GetCreatedAt());
  t.UpdatedAt = planningTime(r.GetUpdatedAt());
  t.Affordances = convertTaskAffordances(r.GetAffordances());
  return t;
}

Plan convertPlan(const mr::FullMirelResponse& r) {
  Plan p;
  p.ID = r.GetId();
  p.UserID = r.GetUserId();
  p.ProjectID = r.GetProjectId();
  p.Name = optText(r.GetNameOk()).value_or("");
  p.PlanningPrompt = r.GetPlanningPrompt();
  // An absent run id becomes "", which the record reads as no planning agent started, and it is
  // printed as "" and not null.
  p.LastAgentRunID = optText(r.GetLastAgentRunIdOk()).value_or("");
  p.Status = r.GetStatus().String();
  p.CreatedAt = planningTime(r.GetCreatedAt());
  p.UpdatedAt = planningTime(r.GetUpdatedAt());
  for (const auto& t : r.GetTasks()) p.Tasks.push_back(convertTask(t));
  return p;
}

namespace {
// Shared by the task and plan lists, whose models offer the same getters. The counters are copied
// as reported and not worked out from the records: a page of 20 out of 45 keeps TotalDocs at 45
// while Docs holds 20.
template <class Out, class In, class Conv>
Out convertPage(const In& in, Conv conv) {
  Out o;
  o.TotalDocs = in.GetTotalDocs();
  o.Page = in.GetPage();
  o.TotalPages = in.GetTotalPages();
  o.HasPrevPage = in.GetHasPrevPage();
  o.HasNextPage = in.GetHasNextPage();
  for (const auto& d : in.GetDocs()) o.Docs.push_back(conv(d));
  return o;
}
}  // namespace

PaginatedTasks convertTaskList(const mr::TaskListResponse& r) {
  return convertPage<PaginatedTasks>(r, [](const mr::TaskResponse& t) { return convertTask(t); });
}

PaginatedPlans convertPlanList(const mr::MirelListResponse& r) {
  return convertPage<PaginatedPlans>(r, [](const mr::FullMirelResponse& p) { return convertPlan(p); });
}

mr::TaskCreateRequest convertToCreateTaskRequest(const CreateTaskRequest& r) {
  mr::TaskCreateRequest o = mr::NewTaskCreateRequest();
  // An empty type is sent as "agent"; any other word is passed on as given.
  o.SetTaskType(mr::TaskType(r.TaskType.empty() ? std::string("agent") : r.TaskType));
  o.SetProjectId(r.ProjectID);
  o.SetPrompt(r.Prompt);
  o.SetSize(static_cast<std::int32_t>(r.Size));
  o.SetAutoStart(r.AutoStart);
  o.SetForceStart(r.ForceStart);
  // Set only when the caller chose a model, so the request otherwise keeps what
  // NewTaskCreateRequest gave it.
  if (r.ModelType) o.SetModelType(*r.ModelType);
  return o;
}

// Prompt and project go in through the constructor function, the rest through setters. The name is
// set even when empty, whereas the model type is set only when given.
mr::MirelCreateRequest convertToCreatePlanRequest(const CreatePlanRequest& r) {
  mr::MirelCreateRequest o = mr::NewMirelCreateRequest(r.PlanningPrompt, r.ProjectID);
  o.SetTriggerPlanning(r.TriggerPlanning);
  o.SetName(r.Name);
  if (r.ModelType) o.SetModelType(*r.ModelType);
  return o;
}

}  // namespace corvane
