// The planning-service facade: plans and their tasks as facade records. The
// plan and task commands and the dashboard reach the service only through
// the Mirel interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/agent_events.h"
#include "internal/corvane/planning_records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/streams.h"
#include "internal/httpx/httpx.h"

namespace clients::mirel {
class APIClient;
}

namespace corvane {

// Ids are refused before anything is sent when they are "", "." or "..";
// a 2xx reply without the record asked for fails with ErrEmptyReply. Errors
// of the service keep its status and body in their chain.
// A task that the service started but whose state could not be read back:
// "task <id> was started, but reading its state failed: <the read's error>".
// The read's error stays in the chain, so its status classifies the run.
class TaskStartedUnread final : public core::Error::Node {
 public:
  TaskStartedUnread(std::string taskID, core::Error read) : taskID_(std::move(taskID)), read_(std::move(read)) {}
  std::string Text() const override;
  const core::Error* Unwrap() const override { return &read_; }

 private:
  std::string taskID_;
  core::Error read_;
};

class Mirel {
 public:
  virtual ~Mirel() = default;

  // Creates the plan, then reads it back (its tasks and agent-run id as the
  // service now reports them).
  virtual core::Result<Plan> CreatePlan(const core::Context& ctx, const CreatePlanRequest& req) = 0;
  virtual core::Result<Task> CreateTask(const core::Context& ctx, const CreateTaskRequest& req) = 0;
  virtual core::Status DeletePlan(const core::Context& ctx, const std::string& planID) = 0;
  virtual core::Status DeleteTask(const core::Context& ctx, const std::string& taskID) = 0;
  virtual core::Result<Plan> GetPlan(const core::Context& ctx, const std::string& planID) = 0;
  // Not offered by the service: always fails.
  virtual core::Result<QueryStatus> GetQueryStatus(const core::Context& ctx, const std::string& queryID) = 0;
  virtual core::Result<Task> GetTask(const core::Context& ctx, const std::string& taskID) = 0;
  // The first page of the task's agent events; "failed to get task messages: ..." on failure.
  virtual core::Result<TaskMessages> GetTaskMessages(const core::Context& ctx, const std::string& taskID) = 0;
  // GetTaskMessages' events built one at a time as they are visited; the
  // header's list stays empty.
  virtual core::Result<StreamedPage<TaskMessages, TaskMessage>> StreamTaskMessages(const core::Context& ctx,
                                                                                   const std::string& taskID) = 0;
  virtual core::Result<PRDetails> GetTaskPRDetails(const core::Context& ctx, const std::string& taskID) = 0;
  virtual core::Result<PaginatedPlans> ListPlans(const core::Context& ctx, const ListPlansParams& params) = 0;
  // UserID and Status are not sent: the service's list takes no such filters.
  virtual core::Result<PaginatedTasks> ListTasks(const core::Context& ctx, const ListTasksParams& params) = 0;
  // ListPlans' and ListTasks' pages, their records built one at a time as
  // they are visited.
  virtual core::Result<StreamedPage<PaginatedPlans, Plan>> StreamPlans(const core::Context& ctx,
                                                                       const ListPlansParams& params) = 0;
  virtual core::Result<StreamedPage<PaginatedTasks, Task>> StreamTasks(const core::Context& ctx,
                                                                       const ListTasksParams& params) = 0;
  // The user's answer to the planning agent's question.
  virtual core::Status RespondToPlanning(const core::Context& ctx, const std::string& planID, const std::string& answer,
                                         bool skipInteraction, const std::optional<std::string>& modelType) = 0;
  // Not offered by the service: always fails.
  virtual core::Result<QueryResponse> RunQuery(const core::Context& ctx, const std::string& query) = 0;
  // A forced start, then the task read back. When the start is accepted
  // but the read fails, the error holds a TaskStartedUnread.
  virtual core::Result<Task> StartTask(const core::Context& ctx, const std::string& taskID,
                                       const std::optional<std::string>& modelType) = 0;
  // "failed to stop task: ..." on failure.
  virtual core::Status StopTask(const core::Context& ctx, const std::string& taskID) = 0;
  // The planning agent's live event stream, each event handed over as it
  // arrives, until the service ends it, a handler closes it, silence passes
  // the configured time-out or the context ends.
  virtual core::Status StreamPlanningEvents(const core::Context& ctx, const std::string& planID,
                                            const AgentStreamHandlers& handlers) = 0;
};

class MirelClient final : public Mirel {
 public:
  core::Result<Plan> CreatePlan(const core::Context& ctx, const CreatePlanRequest& req) override;
  core::Result<Task> CreateTask(const core::Context& ctx, const CreateTaskRequest& req) override;
  core::Status DeletePlan(const core::Context& ctx, const std::string& planID) override;
  core::Status DeleteTask(const core::Context& ctx, const std::string& taskID) override;
  core::Result<Plan> GetPlan(const core::Context& ctx, const std::string& planID) override;
  core::Result<QueryStatus> GetQueryStatus(const core::Context& ctx, const std::string& queryID) override;
  core::Result<Task> GetTask(const core::Context& ctx, const std::string& taskID) override;
  core::Result<TaskMessages> GetTaskMessages(const core::Context& ctx, const std::string& taskID) override;
  core::Result<StreamedPage<TaskMessages, TaskMessage>> StreamTaskMessages(const core::Context& ctx,
                                                                           const std::string& taskID) override;
  core::Result<PRDetails> GetTaskPRDetails(const core::Context& ctx, const std::string& taskID) override;
  core::Result<PaginatedPlans> ListPlans(const core::Context& ctx, const ListPlansParams& params) override;
  core::Result<PaginatedTasks> ListTasks(const core::Context& ctx, const ListTasksParams& params) override;
  core::Result<StreamedPage<PaginatedPlans, Plan>> StreamPlans(const core::Context& ctx,
                                                               const ListPlansParams& params) override;
  core::Result<StreamedPage<PaginatedTasks, Task>> StreamTasks(const core::Context& ctx,
                                                               const ListTasksParams& params) override;
  core::Status RespondToPlanning(const core::Context& ctx, const std::string& planID, const std::string& answer,
                                 bool skipInteraction, const std::optional<std::string>& modelType) override;
  core::Result<QueryResponse> RunQuery(const core::Context& ctx, const std::string& query) override;
  core::Result<Task> StartTask(const core::Context& ctx, const std::string& taskID,
                               const std::optional<std::string>& modelType) override;
  core::Status StopTask(const core::Context& ctx, const std::string& taskID) override;
  core::Status StreamPlanningEvents(const core::Context& ctx, const std::string& planID,
                                    const AgentStreamHandlers& handlers) override;

  std::shared_ptr<clients::mirel::APIClient> api;
};

// Retry settings in `cfg` are accepted and unused: nothing is retried.
std::shared_ptr<MirelClient> NewMirelClient(const ClientConfig& cfg);

// Adds the API key (only for the origin a request chain starts at) and, in
// replies of Content-Type exactly "application/json", gives every JSON string
// that is a date and time without a zone a trailing "Z", so everything that
// reads the reply (errors, debug dumps) sees UTC stamps.
class PlanningTransport final : public httpx::Transport {
 public:
  PlanningTransport(std::shared_ptr<httpx::Transport> base, std::string apiKey);
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override;

 private:
  std::shared_ptr<httpx::Transport> bearer_;
};

// `body` with each quoted zone-less date and time given a "Z".
std::string RepairZonelessStamps(std::string body);

// The body of an answer to the planning agent, compact JSON.
std::string PlanningAnswerBody(const std::string& answer, bool skipInteraction,
                               const std::optional<std::string>& modelType);

}  // namespace corvane
