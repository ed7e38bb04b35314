// Records of the planning service: plans (feature descriptions a planning
// agent breaks into tasks), tasks (units of coding work a coding agent turns
// into a changeset), a task's agent messages, and the inputs of the planning
// operations. Their JSON form is what the plan and task commands print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"

namespace clients::mirel {
class FullMirelResponse;
class MirelCreateRequest;
class MirelListResponse;
class TaskAffordances;
class TaskCreateRequest;
class TaskListResponse;
class TaskResponse;
}  // namespace clients::mirel

namespace corvane {

// Words as the service reports them; not checked here.
using PlanStatus = std::string;
using TaskStatus = std::string;
using AgentStatus = std::string;

struct TaskAffordances {
  bool CanFocus = false;
  bool CanStart = false;
  bool CanForceStart = false;
  bool CanStop = false;
  bool CanEdit = false;
  bool CanMarkAsComplete = false;
  bool CanCreatePullRequest = false;
  bool CanViewPullRequest = false;
  bool CanRetry = false;
  bool CanForceRetry = false;
  bool CanResume = false;
  bool CanRespond = false;
};

// A tree: a task holds its sub-tasks. Optional texts are written as null when
// the service gave none.
struct Task {
  std::string ID;
  std::string Name;
  std::string TaskType;
  std::string Prompt;       // left out when empty
  std::string Description;  // left out when empty
  std::string TaskStatus;   // a TaskStatus word
  std::string AgentStatus;  // an AgentStatus word
  std::string Status;
  std::optional<std::string> ErrorCode;
  std::optional<std::string> ErrorMessage;
  std::optional<std::string> LastRunID;
  std::optional<std::string> ChangesetID;
  std::optional<std::string> ChangesetSha;
  std::optional<std::string> ChangesetReviewURL;
  std::optional<std::string> PullRequestStatus;
  std::string ProjectID;
  std::optional<std::string> MirelID;
  std::string UserID;
  std::optional<std::string> ParentID;
  std::int64_t Size = 0;
  std::vector<Task> Children;  // written as null when empty
  std::int64_t Position = 0;
  std::string CreatedAt;
  std::string UpdatedAt;
  TaskAffordances Affordances;
};

struct Plan {
  std::string ID;
  std::string UserID;
  std::string ProjectID;
  std::string Name;
  std::string PlanningPrompt;
  std::string LastAgentRunID;  // a planning agent was started when not empty
  PlanStatus Status;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<Task> Tasks;  // left out when empty
};

// One event of a task's agent run; the payload is kept as received (an
// object, or null when there was none).
struct TaskMessage {
  std::string EventID;
  std::string Type;
  Json Payload;
};

struct TaskMessages {
  std::vector<TaskMessage> Messages;  // written as [] when empty
  bool HasMore = false;
};

template <class T>
struct PlanningPage {
  std::vector<T> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};
using PaginatedPlans = PlanningPage<Plan>;
using PaginatedTasks = PlanningPage<Task>;

struct CreateTaskRequest {
  std::string ProjectID;
  std::string Prompt;
  std::string TaskType;  // empty: "agent"
  std::int64_t Size = 0;
  bool AutoStart = false;
  bool ForceStart = false;
  std::optional<std::string> ModelType;
  std::optional<std::string> ModelProviderID;  // the service takes none
};

struct CreatePlanRequest {
  std::string ProjectID;
  std::string Name;
  std::string PlanningPrompt;
  bool TriggerPlanning = false;
  bool SkipInteraction = false;  // told to the service with each answer instead
  std::optional<std::string> ModelType;
  std::optional<std::string> ModelProviderID;  // the service takes none
};

// A number of zero or less, or an empty text, is "not set".
struct ListPlansParams {
  std::string ProjectID;
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
};

struct ListTasksParams {
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::string ProjectID;
  std::string UserID;  // the service's list takes no such filter
  std::string Status;  // nor this one: callers filter the page themselves
};

// Results of the query operations, which the planning service does not offer.
struct QueryResponse {
  std::string QueryID;
  std::string Status;
  std::vector<Json> Results;
  std::string Error;
};

struct QueryStatus {
  std::string QueryID;
  std::string Status;
  double Progress = 0;
  std::int64_t ResultCount = 0;
  std::string Error;
};

Json ToJSON(const TaskAffordances& a);
Json ToJSON(const Task& t);
Json ToJSON(const Plan& p);
Json ToJSON(const TaskMessage& m);
Json ToJSON(const TaskMessages& m);

template <class T>
Json ToJSON(const PlanningPage<T>& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

// Conversions from and to the service's models.
TaskAffordances convertTaskAffordances(const clients::mirel::TaskAffordances& a);
Task convertTask(const clients::mirel::TaskResponse& r);
Plan convertPlan(const clients::mirel::FullMirelResponse& r);
PaginatedTasks convertTaskList(const clients::mirel::TaskListResponse& r);
PaginatedPlans convertPlanList(const clients::mirel::MirelListResponse& r);
clients::mirel::TaskCreateRequest convertToCreateTaskRequest(const CreateTaskRequest& r);
clients::mirel::MirelCreateRequest convertToCreatePlanRequest(const CreatePlanRequest& r);

}  // namespace corvane
