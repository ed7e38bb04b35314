// The agent-service facade: chats are agent runs of task type "chat", so a
// chat id is an agent-run id and every chat operation is a run operation.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/agent_events.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/streams.h"

namespace clients::ravelin {
class APIClient;
}
namespace httpx {
class Client;
}

namespace corvane {

// JSON values by key, as received (a run's input or output, an event's
// payload). The accessors give "" when the key is missing or not a string.
class JsonMap {
 public:
  JsonMap() = default;
  explicit JsonMap(Json object) : v_(std::move(object)) {}
  bool Empty() const { return v_.empty(); }
  std::string Text(std::string_view key) const;
  const Json* Find(std::string_view key) const;
  const Json& Value() const { return v_; }

 private:
  Json v_ = Json::object();
};

struct AgentRunData : JsonMap {
  using JsonMap::JsonMap;
  std::string InitialMessage() const { return Text("initial_message"); }
  std::string ProjectID() const { return Text("project_id"); }
  std::string ModelType() const { return Text("model_type"); }
};

struct AgentEventPayload : JsonMap {
  using JsonMap::JsonMap;
  std::string Delta() const { return Text("delta"); }
  std::string ToolName() const { return Text("name"); }
  std::string Status() const { return Text("status"); }
  // The object under "input" (a tool's arguments); none when it is not one.
  std::optional<JsonMap> ToolInput() const;
  // "value" inside the object under "output".
  std::string OutputValue() const;
};

using ChatStatus = std::string;  // pending, running, success, failed, cancelled

struct Chat {
  std::string ID;
  std::string ProjectID;
  std::string AgentType;
  ChatStatus Status;
  std::string ParentID;
  std::optional<AgentRunData> InputData;
  std::optional<AgentRunData> OutputData;
  std::string ThreadID;
  std::string UserID;
  std::string CreatedAt;  // UTC to the second, "Z"
  std::string UpdatedAt;
  std::string CompletedAt;
};

struct AgentRun {
  std::string ID;
  std::string Status;
  std::string TaskID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct AgentRunEvent {
  std::string EventID;
  std::string Type;
  std::string AgentRunID;
  std::optional<AgentEventPayload> Payload;
  std::string Timestamp;  // as the service sent it
  // An entry of another shape than an event's (not an object, or a key of
  // the wrong kind): kept with its JSON text as sent, so one odd entry does
  // not cost the whole page. Type is "unknown" unless the entry had a text
  // "type".
  bool Unknown = false;
  std::string Raw;
};

struct CreateChatRequest {
  std::string ProjectID;
  std::string Message;
  std::string ModelID;          // not sent when empty
  std::string ModelType;        // not sent when empty
  std::string ModelProviderID;  // not sent when empty
  bool AutoStart = true;
};

struct ListChatsParams {
  std::string ProjectID;
  std::string Status;
  std::int64_t Page = 0;  // sent only when above 0
  std::int64_t PerPage = 0;
};

struct PaginatedChats {
  std::vector<Chat> Docs;
  std::int64_t TotalDocs = 0;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};

// A target-creator agent: given a project and an instruction, it inspects the
// code and proposes optimisation targets.
struct CreateTargetCreatorRequest {
  std::string ProjectID;
  std::string InitialMessage;
  std::optional<std::string> ModelType;        // not sent when empty
  std::optional<std::string> ModelProviderID;  // not sent when empty
};

// A started run, its texts as the service sent them.
struct TargetCreatorRun {
  std::string ID;
  std::string Status;
  std::string ProjectID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// One proposed target.
struct TargetCreatorFile {
  std::string File;      // the path as the agent wrote it
  std::string Language;  // from the file's ending; empty when unknown
  std::string Reason;
};

struct TargetCreatorResult {
  std::string RunID;
  std::string Status;  // the run's status
  std::vector<TargetCreatorFile> Constructs;
  std::string Error;  // "Agent run failed" for a failed run
};

// The targets listed in the output of the agent's "ShowTargets" tool:
// numbered "N. path (note)" lines, each followed by its "Description:" and
// "Rationale:" lines.
std::vector<TargetCreatorFile> parseShowTargetsOutput(std::string_view output);

// An event time as the local clock "15:04:05"; "" when the stamp is empty or
// not RFC 3339 with a zone.
std::string EventClock(const std::string& stamp);

// "running" and "pending".
bool ChatActive(std::string_view status);

// What a run's message list says beyond its events.
struct AgentRunMessages {
  bool More = false;  // the reply says there are more than it holds
};

Json ToJSON(const Chat& c);
Json ToJSON(const AgentRun& r);
Json ToJSON(const AgentRunEvent& e);
Json ToJSON(const PaginatedChats& p);

class Ravelin {
 public:
  virtual ~Ravelin() = default;
  virtual core::Status CancelAgentRun(const core::Context& ctx, const std::string& agentRunID) = 0;
  virtual core::Status CancelChat(const core::Context& ctx, const std::string& chatID) = 0;
  virtual core::Result<Chat> CreateChat(const core::Context& ctx, const CreateChatRequest& req) = 0;
  // Starts a target-creator run at once. Stand-ins that offer no such runs
  // (the dashboard's fakes) keep the default, which fails.
  virtual core::Result<TargetCreatorRun> CreateTargetCreatorRun(const core::Context& ctx,
                                                                const CreateTargetCreatorRequest& req);
  virtual core::Result<AgentRun> GetAgentRun(const core::Context& ctx, const std::string& agentRunID) = 0;
  // The same list as GetAgentRunMessages: nothing is streamed.
  virtual core::Result<std::vector<AgentRunEvent>> GetAgentRunEventsStream(const core::Context& ctx,
                                                                           const std::string& agentRunID) = 0;
  // The first 999 events of the run.
  virtual core::Result<std::vector<AgentRunEvent>> GetAgentRunMessages(const core::Context& ctx,
                                                                       const std::string& agentRunID) = 0;
  // GetAgentRunMessages' events built one at a time as they are visited,
  // and whether the reply says there are more than it holds. Stand-ins keep
  // the default, which builds the list whole and says there are no more.
  virtual core::Result<StreamedPage<AgentRunMessages, AgentRunEvent>> StreamAgentRunMessages(
      const core::Context& ctx, const std::string& agentRunID);
  virtual core::Result<Chat> GetChat(const core::Context& ctx, const std::string& chatID) = 0;
  // The run's status and, once it succeeded, the targets it proposed (the
  // last "ShowTargets" output of its messages).
  virtual core::Result<TargetCreatorResult> GetTargetCreatorResult(const core::Context& ctx, const std::string& runID);
  virtual core::Result<PaginatedChats> ListChats(const core::Context& ctx, const ListChatsParams& params) = 0;
  // ListChats' page, its chats built one at a time as they are visited.
  // Stand-ins keep the default, which builds the page whole.
  virtual core::Result<StreamedPage<PaginatedChats, Chat>> StreamChats(const core::Context& ctx,
                                                                       const ListChatsParams& params);
  virtual core::Result<Chat> SendChatMessage(const core::Context& ctx, const std::string& chatID,
                                             const std::string& message) = 0;
  // The run's live event stream, each event handed over as it arrives, until
  // the service ends it, a handler closes it, silence passes the configured
  // time-out or the context ends. Stand-ins keep the default, which fails.
  virtual core::Status StreamAgentEvents(const core::Context& ctx, const std::string& agentRunID,
                                         const AgentStreamHandlers& handlers);
};

class RavelinClient final : public Ravelin {
 public:
  core::Status CancelAgentRun(const core::Context& ctx, const std::string& agentRunID) override;
  core::Status CancelChat(const core::Context& ctx, const std::string& chatID) override;
  core::Result<Chat> CreateChat(const core::Context& ctx, const CreateChatRequest& req) override;
  core::Result<TargetCreatorRun> CreateTargetCreatorRun(const core::Context& ctx,
                                                        const CreateTargetCreatorRequest& req) override;
  core::Result<AgentRun> GetAgentRun(const core::Context& ctx, const std::string& agentRunID) override;
  core::Result<std::vector<AgentRunEvent>> GetAgentRunEventsStream(const core::Context& ctx,
                                                                   const std::string& agentRunID) override;
  core::Result<std::vector<AgentRunEvent>> GetAgentRunMessages(const core::Context& ctx,
                                                               const std::string& agentRunID) override;
  core::Result<StreamedPage<AgentRunMessages, AgentRunEvent>> StreamAgentRunMessages(
      const core::Context& ctx, const std::string& agentRunID) override;
  core::Result<Chat> GetChat(const core::Context& ctx, const std::string& chatID) override;
  core::Result<TargetCreatorResult> GetTargetCreatorResult(const core::Context& ctx, const std::string& runID) override;
  // Checks the result every `interval` (the first check one interval after
  // the call) until the run succeeded, failed or was cancelled; the context
  // bounds the wait. The interval must be positive.
  core::Result<TargetCreatorResult> WaitForTargetCreatorResult(const core::Context& ctx, const std::string& runID,
                                                               std::chrono::nanoseconds interval);
  core::Result<PaginatedChats> ListChats(const core::Context& ctx, const ListChatsParams& params) override;
  core::Result<StreamedPage<PaginatedChats, Chat>> StreamChats(const core::Context& ctx,
                                                               const ListChatsParams& params) override;
  core::Result<Chat> SendChatMessage(const core::Context& ctx, const std::string& chatID,
                                     const std::string& message) override;
  core::Status StreamAgentEvents(const core::Context& ctx, const std::string& agentRunID,
                                 const AgentStreamHandlers& handlers) override;

  std::shared_ptr<clients::ravelin::APIClient> api;
  std::string baseURL;
  std::shared_ptr<httpx::Client> http;
};

// Retry settings in `cfg` are unused: nothing is retried.
std::shared_ptr<RavelinClient> NewRavelinClient(const ClientConfig& cfg);

}  // namespace corvane
