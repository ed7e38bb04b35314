/*
 * Turns the agent service's replies into the program's chats, runs and run events, and these into
 * JSON. Runs and chat lists go through the typed client in api; the message list and the live
 * stream are requested through http, with paths put together here. NewRavelinClient gives both the
 * same HTTP client. Path ids pass CheckPathID before a request is made, and typed replies are
 * checked for data before being converted. RavelinClient's streamed lists keep the reply in a
 * shared object and build each record when it is visited, so the reply lives as long as the
 * stream; the Ravelin versions fetch the whole list first.
 */
#include "internal/corvane/agents.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "clients/ravelin/api_agents_api.h"
#include "clients/ravelin/api_chats_api.h"
#include "clients/ravelin/client_fwd.h"
#include "clients/runtime/call.h"
#include "clients/runtime/json.h"
#include "internal/core/strconv.h"
#include "internal/corvane/event_stream.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/httpx/httpx.h"
#include "internal/platform/platform.h"

namespace corvane {
namespace {

namespace rv = clients::ravelin;
namespace rt = clients::runtime;

// A free value as our own, with the exact digits of its numbers.
Json fromLibrary(const rt::Any& v) { return rt::ToJson(v); }

// A value that is not set stays in the object as null, so no key of the service's map is lost.
Json fromAnyMap(const std::map<std::string, rt::Any>& m) {
  Json o = Json::object();
  for (const auto& [k, v] : m) o[k] = v ? fromLibrary(v) : Json(nullptr);
  return o;
}

// UTC to the second: 2025-03-01T09:30:00Z. An offset time is converted, so
// the "Z" is true.
std::string stamp(const rt::Time& t) {
  // A time that was not set becomes an empty text instead of a made-up date.
  if (t.IsZero()) return "";
  std::string s = t.UTC().Format();  // may carry a fraction
  // Cutting at the dot takes the "Z" away with the fraction, so it is put back: 09:30:00.25Z
  // becomes 09:30:00Z.
  auto dot = s.find('.');
  if (dot != std::string::npos) s = s.substr(0, dot) + "Z";
  return s;
}

// Folds the pointer and the "is set" flag of a Get...Ok getter into one pointer, null unless both
// hold, so a caller can test and use it in one if. It points into the reply object and must not
// outlive it.
template <class T>
const T* present(std::pair<const T*, bool> ok) {
  return ok.first != nullptr && ok.second ? ok.first : nullptr;
}

// The fields read through present() are assigned only when the service sent them; otherwise they
// keep their defaults, so a run that is not completed has an empty CompletedAt.
Chat chatFromRun(const rv::AgentRunResponse& r) {
  Chat c;
  c.ID = r.GetId();
  c.AgentType = r.GetAgentType();
  c.Status = r.GetStatus().String();
  c.InputData = AgentRunData(fromAnyMap(r.GetInputData()));
  if (auto* p = present(r.GetProjectIdOk())) c.ProjectID = *p;
  if (auto* p = present(r.GetParentIdOk())) c.ParentID = *p;
  if (auto* p = present(r.GetThreadIdOk())) c.ThreadID = *p;
  if (auto* p = present(r.GetUserIdOk())) c.UserID = *p;
  if (auto* p = present(r.GetOutputDataOk())) c.OutputData = AgentRunData(fromAnyMap(*p));
  c.CreatedAt = stamp(r.GetCreatedAt());
  c.UpdatedAt = stamp(r.GetUpdatedAt());
  if (auto* p = present(r.GetCompletedAtOk())) c.CompletedAt = stamp(*p);
  return c;
}

// An entry that carries its run is read from the run alone, as that has more to say. Without one,
// only the id, status and times are known, and agent type, project and input data stay at their
// defaults.
Chat chatFromEntry(const rv::ChatResponse& e) {
  if (auto* run = present(e.GetRunOk())) return chatFromRun(*run);
  Chat c;
  c.ID = e.GetId();
  c.Status = e.GetStatus().String();
  c.CreatedAt = stamp(e.GetCreatedAt());
  c.UpdatedAt = stamp(e.GetUpdatedAt());
  if (auto* p = present(e.GetCompletedAtOk())) c.CompletedAt = stamp(*p);
  return c;
}

}  // namespace

// A missing key and a value that is not a text both give "". A caller who must tell them apart has
// to use Find.
std::string JsonMap::Text(std::string_view key) const {
  const Json* v = Find(key);
  return v != nullptr && v->kind() == Json::Kind::String ? v->AsString() : "";
}

// The pointer leads into this map's own members, so it must not be kept longer than the map.
const Json* JsonMap::Find(std::string_view key) const {
  for (const auto& [k, v] : v_.Members()) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<JsonMap> AgentEventPayload::ToolInput() const {
  const Json* in = Find("input");
  if (in == nullptr || in->kind() != Json::Kind::Object) return std::nullopt;
  return JsonMap(*in);
}

// Reads the text at output.value: {"output":{"value":"ok"}} gives "ok", while {"output":"ok"}
// gives "", since the output must be an object.
std::string AgentEventPayload::OutputValue() const {
  const Json* out = Find("output");
  if (out == nullptr || out->kind() != Json::Kind::Object) return "";
  return JsonMap(*out).Text("value");
}

// The time of day in the machine's own zone: 2025-03-01T09:30:00Z shows as 10:30:00 one hour east
// of UTC. An empty text, one that does not parse and a time the platform cannot convert all give
// "", so a bad timestamp never stops the display.
std::string EventClock(const std::string& text) {
  if (text.empty()) return "";
  auto t = rt::Time::Parse(text);
  if (!t) return "";
  const std::time_t secs = static_cast<std::time_t>(t->UnixSeconds());
  std::tm local{};
  if (!platform::LocalTime(secs, &local)) return "";
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M:%S", &local);
  return buf;
}

// The comparison is exact, so any other status, or another spelling such as "Running", counts as
// not active.
bool ChatActive(std::string_view status) { return status == "running" || status == "pending"; }

Json ToJSON(const Chat& c) {
  Json j = Json::object();
  j["id"] = c.ID;
  putText(j, "projectId", c.ProjectID);
  j["agentType"] = c.AgentType;
  j["status"] = c.Status;
  putText(j, "parentId", c.ParentID);
  // inputData is always written, as null when there is none, while outputData appears only when
  // the chat has it. Readers of the JSON can rely on the first key but not on the second.
  j["inputData"] = c.InputData ? c.InputData->Value() : Json(nullptr);
  if (c.OutputData) j["outputData"] = c.OutputData->Value();
  putText(j, "threadId", c.ThreadID);
  putText(j, "userId", c.UserID);
  j["createdAt"] = c.CreatedAt;
  j["updatedAt"] = c.UpdatedAt;
  putText(j, "completedAt", c.CompletedAt);
  return j;
}

Json ToJSON(const AgentRun& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["status"] = r.Status;
  putText(j, "taskId", r.TaskID);
  putText(j, "createdAt", r.CreatedAt);
  putText(j, "updatedAt", r.UpdatedAt);
  return j;
}

// The payload key is always there, null when the event has none; "raw" is added only for an event
// that could not be fully understood.
Json ToJSON(const AgentRunEvent& e) {
  Json j = Json::object();
  j["eventId"] = e.EventID;
  j["type"] = e.Type;
  j["agentRunId"] = e.AgentRunID;
  j["payload"] = e.Payload ? e.Payload->Value() : Json(nullptr);
  putText(j, "timestamp", e.Timestamp);
  if (e.Unknown) j["raw"] = e.Raw;
  return j;
}

Json ToJSON(const PaginatedChats& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

std::shared_ptr<RavelinClient> ClientFactory::Agents() const { return NewRavelinClient(For(cfg_->RavelinURL)); }

std::shared_ptr<RavelinClient> NewRavelinClient(const ClientConfig& cfg) {
  auto gc = rv::NewConfiguration();
  gc->Servers = rv::ServerConfigurations{{cfg.BaseURL, "Ravelin API", {}}};
  gc->Debug = cfg.Debug;
  // One HTTP client serves both the typed calls and the requests built by hand, so its settings
  // hold for both.
  auto http = newHTTPClient(cfg);
  gc->HTTPClient = http;
  auto c = std::make_shared<RavelinClient>();
  c->api = rv::NewAPIClient(gc);
  c->baseURL = cfg.BaseURL;
  c->http = http;
  return c;
}

core::Status RavelinClient::CancelAgentRun(const core::Context& ctx, const std::string& agentRunID) {
  if (auto st = CheckPathID("agent run id", agentRunID); !st) return st;
  auto r = api->AgentsAPI->CancelAgentRun(ctx, agentRunID).Execute();
  if (!r) return core::Fail(r.error());
  return core::Ok();
}

// A chat is an agent run under the same id, so cancelling the run is all there is to do.
core::Status RavelinClient::CancelChat(const core::Context& ctx, const std::string& chatID) {
  return CancelAgentRun(ctx, chatID);
}

// Makes two requests: one creates the run, the other reads it back through GetChat, so the chat
// returned has the fields the service filled in. An error may therefore come from the second step,
// when the run already exists.
core::Result<Chat> RavelinClient::CreateChat(const core::Context& ctx, const CreateChatRequest& req) {
  auto chat = rv::NewChatAgentRequest();
  chat.SetTaskType("chat");
  chat.SetVersion(1);
  chat.SetCompact(false);
  chat.SetUserPrompt(req.Message);
  auto project = rv::NewProjectChatConfig(req.ProjectID);
  project.SetMode("project");
  rv::ChatConfig config;
  config.ProjectChatConfig = std::move(project);
  chat.SetChatConfig(std::move(config));
  // The model fields are sent only when given, so an empty one is left out of the request rather
  // than sent as an empty text.
  if (!req.ModelID.empty()) chat.SetModelId(req.ModelID);
  if (!req.ModelType.empty()) chat.SetModelType(req.ModelType);
  if (!req.ModelProviderID.empty()) chat.SetModelProviderId(req.ModelProviderID);
  rv::AgentInputTypes input;
  input.ChatAgentRequest = std::move(chat);
  auto body = rv::NewCreateAgentRunRequest(std::move(input));
  // The project is named twice in the request: in the chat's own configuration above and here on
  // the run. Both come from req.ProjectID and must stay the same.
  body.SetProjectId(req.ProjectID);
  auto reply =
      api->AgentsAPI->CreateAgentRun(ctx).CreateAgentRunRequest(std::move(body)).AutoStart(req.AutoStart).Execute();
  if (!reply) return core::Fail(reply.error());
  auto created = RequireData(std::move(*reply));
  if (!created) return core::Fail(created.error());
  // Never read back a run without an id (that would be the list path).
  if (created->GetId().empty()) return core::Fail(ErrEmptyReply());
  return GetChat(ctx, created->GetId());
}

core::Result<AgentRun> RavelinClient::GetAgentRun(const core::Context& ctx, const std::string& agentRunID) {
  if (auto st = CheckPathID("agent run id", agentRunID); !st) return core::Fail(st.error());
  auto reply = api->AgentsAPI->GetAgentRun(ctx, agentRunID).Execute();
  if (!reply) return core::Fail(reply.error());
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(run.error());
  // The values go in by position: id, status, task id, created, updated. The task id is left empty
  // here, so a field added to AgentRun must not shift this order.
  return AgentRun{run->GetId(), run->GetStatus().String(), "", stamp(run->GetCreatedAt()), stamp(run->GetUpdatedAt())};
}

// Returns the finished list of messages in one piece, despite its name; the live stream is read by
// StreamAgentEvents.
core::Result<std::vector<AgentRunEvent>> RavelinClient::GetAgentRunEventsStream(const core::Context& ctx,
                                                                                const std::string& agentRunID) {
  return GetAgentRunMessages(ctx, agentRunID);
}

namespace {

// One event of a run's message list, built from its own parsed text.
AgentRunEvent eventOf(const rt::JDoc& doc, const rt::JNode& e) {
  AgentRunEvent ev;
  // Set by any fault found on the way. Reading goes on after one, so
  // {"eventId":9,"type":"tool.end"} ends as an unknown event that still has its type.
  bool odd = e.kind != rt::JKind::Object;
  // A key of the wrong kind makes the entry an unknown event; an absent or
  // null one is only empty.
  auto text = [&](const char* key) -> std::string {
    const rt::JNode* v = doc.Find(e, key);
    if (v == nullptr || v->kind == rt::JKind::Null) return "";
    if (v->kind != rt::JKind::String) {
      odd = true;
      return "";
    }
    return rt::StringValue(*v);
  };
  // An entry that is not an object has no keys to look up, so it goes straight to the marking
  // below.
  if (!odd) {
    ev.EventID = text("eventId");
    ev.Type = text("type");
    ev.AgentRunID = text("agentRunId");
    ev.Timestamp = text("timestamp");
    if (const rt::JNode* p = doc.Find(e, "payload"); p != nullptr && p->kind == rt::JKind::Object) {
      // The document read it already; what the library refuses (a string
      // of ill-formed UTF-8) still makes the event an unknown one.
      if (rt::Any::FromReadJSON(p->text))
        ev.Payload = AgentEventPayload(rt::ToJson(doc, *p));
      else
        odd = true;
    } else if (p != nullptr && p->kind != rt::JKind::Null) {
      odd = true;
    }
  }
  if (odd) {
    // Raw is a copy of its own, because the entry's text belongs to the document, which may be
    // gone or reused by the time the event is read. The type "unknown" is a stopgap for odd
    // entries only: an object that merely lacks a type is not odd and keeps an empty one.
    ev.Unknown = true;
    ev.Raw = std::string(e.text);
    if (ev.Type.empty()) ev.Type = "unknown";
  }
  return ev;
}

}  // namespace

// Collects the streamed messages into a list. A failure part-way gives the error alone, without
// the events read so far, and the header's note that the service has more is not passed on.
core::Result<std::vector<AgentRunEvent>> RavelinClient::GetAgentRunMessages(const core::Context& ctx,
                                                                            const std::string& agentRunID) {
  auto page = StreamAgentRunMessages(ctx, agentRunID);
  if (!page) return core::Fail(page.error());
  std::vector<AgentRunEvent> events;
  events.reserve(page->Docs.size());
  auto st = page->Docs.Each([&](const AgentRunEvent& e) {
    events.push_back(e);
    return core::Ok();
  });
  if (!st) return core::Fail(st.error());
  return events;
}

// Fetches the whole list first and then streams it; the header stays empty. RavelinClient works
// the other way round, with its GetAgentRunMessages resting on its own StreamAgentRunMessages, so
// it must keep that override: with this version the two would call each other without end.
core::Result<StreamedPage<AgentRunMessages, AgentRunEvent>> Ravelin::StreamAgentRunMessages(
    const core::Context& ctx, const std::string& agentRunID) {
  auto events = GetAgentRunMessages(ctx, agentRunID);
  if (!events) return core::Fail(events.error());
  return StreamedPage<AgentRunMessages, AgentRunEvent>{{}, StreamOfList(std::move(*events)).Until(ctx)};
}

core::Result<StreamedPage<AgentRunMessages, AgentRunEvent>> RavelinClient::StreamAgentRunMessages(
    const core::Context& ctx, const std::string& agentRunID) {
  if (auto st = CheckPathID("agent run id", agentRunID); !st) return core::Fail(st.error());
  auto req = httpx::NewRequest(
      "GET", baseURL + "/api/v1/agents/runs/" + rt::PathEscape(agentRunID) + "/messages?page=1&perPage=999");
  if (!req) return core::Fail(core::Wrap(req.error(), "failed to create request"));
  auto resp = http->Do(ctx, std::move(*req));
  if (!resp) return core::Fail(core::Wrap(resp.error(), "failed to get messages"));
  // Any status but 200 is a failure, even another success code with a proper list. The error takes
  // both the status and the body, so callers can still ask for the code.
  if (resp->status != 200) {
    return core::Fail(QuotedStatusError(
        resp->status, "failed to get messages: status " + std::to_string(resp->status) + ", body: ", resp->body));
  }
  // A body of white space alone is reported as an empty reply here; the parser would see it as
  // broken JSON.
  if (resp->body.find_first_not_of(" \t\r\n") == std::string::npos) return core::Fail(ErrEmptyReply());
  // The reply's text is held and its events built one at a time as they
  // are visited, each from its own text.
  struct Held {
    std::string body;
    rt::JDoc doc;
  };
  // The text moves into its final place before it is parsed, since the document's nodes refer to
  // it. Root and docs are likewise looked up only after the document has moved in, so they stay
  // valid for as long as held does.
  auto held = std::make_shared<Held>();
  held->body = std::move(resp->body);
  auto doc = rt::JDoc::ParseLazy(held->body);
  if (!doc) return core::Fail(core::Wrap(doc.error(), "failed to decode messages"));
  held->doc = std::move(*doc);
  const rt::JNode& root = held->doc.root();
  if (root.kind == rt::JKind::Null) return core::Fail(ErrEmptyReply());
  if (root.kind != rt::JKind::Object) return core::Fail("failed to decode messages: want an object");
  StreamedPage<AgentRunMessages, AgentRunEvent> out;
  const rt::JNode* docs = held->doc.Find(root, "docs");
  if (docs != nullptr && docs->kind != rt::JKind::Null && docs->kind != rt::JKind::Array) {
    return core::Fail("failed to decode messages: docs is not a list");
  }
  // A missing or null list counts as an empty one; only a value of another kind was refused above.
  const std::uint32_t count = docs == nullptr || docs->kind == rt::JKind::Null ? 0 : docs->count;
  // The reply says there is more than it holds: a flag, a cursor to go on
  // from, or a total above what came.
  auto key = [&](const char* k) { return held->doc.Find(root, k); };
  for (const char* flag : {"hasMore", "hasNextPage"}) {
    if (const auto* v = key(flag); v && v->kind == rt::JKind::Bool && v->truth) out.Header.More = true;
  }
  if (const auto* v = key("nextCursor"); v && v->kind == rt::JKind::String && !rt::StringValue(*v).empty()) {
    out.Header.More = true;
  }
  // With a total of 1200 and 999 entries in the reply, More is set. A total that ParseInt cannot
  // read is passed over, leaving the flag as it was.
  if (const auto* v = key("totalDocs"); v && v->kind == rt::JKind::Number) {
    if (auto total = core::ParseInt(v->text); total && *total > static_cast<std::int64_t>(count)) {
      out.Header.More = true;
    }
  }
  // An empty page keeps the default stream, but its header may still say that there is more.
  if (count == 0) return out;
  // The stream holds the shared reply by value, which keeps the bare pointer docs valid after this
  // method returns.
  out.Docs =
      RecordStream<AgentRunEvent>(count, [held, docs](const RecordStream<AgentRunEvent>::Visit& visit) -> core::Status {
        // One document is reused for all entries, so each event must be built and visited before
        // the next Reparse replaces what it was read from.
        rt::JDoc one;
        for (std::uint32_t i = 0; i < docs->count; ++i) {
          const rt::JNode& e = held->doc.Elem(*docs, i);
          // A bare value such as 7 needs no parse of its own: eventOf takes nothing but its text.
          if (e.kind != rt::JKind::Object) {
            if (auto st = visit(eventOf(held->doc, e)); !st) return st;
            continue;
          }
          // Each entry is parsed only when its turn comes, so a broken one ends the visit with an
          // error after the earlier events have been handed on. A caller must expect a failure
          // from Each as well as from this method.
          if (auto st = one.Reparse(e.text); !st)
            return core::Fail(core::Wrap(st.error(), "failed to decode messages"));
          if (auto st = visit(eventOf(one, one.root())); !st) return st;
        }
        return core::Ok();
      }).Until(ctx);
  return out;
}

// Asks for the same run as GetAgentRun but keeps everything a chat shows, such as project, input
// and output data.
core::Result<Chat> RavelinClient::GetChat(const core::Context& ctx, const std::string& chatID) {
  if (auto st = CheckPathID("chat id", chatID); !st) return core::Fail(st.error());
  auto reply = api->AgentsAPI->GetAgentRun(ctx, chatID).Execute();
  if (!reply) return core::Fail(reply.error());
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(run.error());
  return chatFromRun(*run);
}

namespace {

auto chatsRequest(const clients::ravelin::APIClient& api, const core::Context& ctx, const ListChatsParams& p) {
  auto req = api.ChatsAPI->ListChats(ctx);
  if (!p.ProjectID.empty()) req = req.ProjectId(p.ProjectID);
  if (!p.Status.empty()) req = req.Status({rv::AgentRunStatus(p.Status)});
  // Page numbers are 64 bits wide here and 32 in the request. The cap comes before the cast:
  // 3000000000 becomes 2147483647, where the cast alone would give a negative number. Zero and
  // below mean "not given" and are not sent.
  if (p.Page > 0) req = req.Page(static_cast<int32_t>(std::min<std::int64_t>(p.Page, INT32_MAX)));
  if (p.PerPage > 0) req = req.PerPage(static_cast<int32_t>(std::min<std::int64_t>(p.PerPage, INT32_MAX)));
  return req;
}

// A template, so that the plain page and the one read with ViewList share the code. The first,
// empty value is the list of chats, which the caller fills; the others follow the field order of
// PaginatedChats.
template <class Page>
PaginatedChats chatPageHeader(const Page& page) {
  return {{}, page.GetTotalDocs(), page.GetPage(), page.GetTotalPages(), page.GetHasPrevPage(), page.GetHasNextPage()};
}

}  // namespace

core::Result<PaginatedChats> RavelinClient::ListChats(const core::Context& ctx, const ListChatsParams& p) {
  auto reply = chatsRequest(*api, ctx, p).Execute();
  if (!reply) return core::Fail(reply.error());
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(page.error());
  PaginatedChats out = chatPageHeader(*page);
  for (const auto& e : page->GetDocs()) {
    // Entries without an id are left out, while the totals stay as the service gave them, so the
    // list may be shorter than the header suggests.
    if (!e.GetId().empty()) out.Docs.push_back(chatFromEntry(e));
  }
  return out;
}

core::Result<StreamedPage<PaginatedChats, Chat>> Ravelin::StreamChats(const core::Context& ctx,
                                                                      const ListChatsParams& params) {
  auto page = ListChats(ctx, params);
  if (!page) return core::Fail(page.error());
  auto out = StreamedOf(std::move(*page));
  out.Docs = std::move(out.Docs).Until(ctx);
  return out;
}

core::Result<StreamedPage<PaginatedChats, Chat>> RavelinClient::StreamChats(const core::Context& ctx,
                                                                            const ListChatsParams& p) {
  // ViewList keeps the entries of "docs" from being built with the reply; EachOf goes through them
  // below, one at a time.
  auto reply = chatsRequest(*api, ctx, p).ViewList("docs").Execute();
  if (!reply) return core::Fail(reply.error());
  if (!reply->Data) return core::Fail(ErrEmptyReply());
  auto held = std::make_shared<std::decay_t<decltype(*reply)>>(std::move(*reply));
  // Entries without an ID are no chats to show, as in ListChats.
  std::size_t count = 0;
  // A first walk only counts the entries with an id, as the stream must know its size in advance.
  // It also brings an entry that cannot be read to light here, before a page is returned.
  auto st = clients::runtime::EachOf(*held, held->Data->GetDocs(), [&](const rv::ChatResponse& e) {
    count += e.GetId().empty() ? 0 : 1;
    return core::Ok();
  });
  if (!st) return core::Fail(st.error());
  StreamedPage<PaginatedChats, Chat> out{chatPageHeader(*held->Data), {}};
  out.Docs = RecordStream<Chat>(count, [held](const RecordStream<Chat>::Visit& visit) {
               return clients::runtime::EachOf(*held, held->Data->GetDocs(), [&](const rv::ChatResponse& e) {
                 // Must skip just the entries the count above skipped, or the stream's size would
                 // be wrong. Ok for a skipped one lets the walk go on.
                 return e.GetId().empty() ? core::Ok() : visit(chatFromEntry(e));
               });
             }).Until(ctx);
  return out;
}

// Sends the message as the user's answer to a "userPrompt" interrupt, with AutoStart on. The chat
// returned is built from this reply; unlike CreateChat, it makes no second request.
core::Result<Chat> RavelinClient::SendChatMessage(const core::Context& ctx, const std::string& chatID,
                                                  const std::string& message) {
  if (auto st = CheckPathID("chat id", chatID); !st) return core::Fail(st.error());
  auto data = rv::NewUserResponseData();
  data.SetInterruptType("userPrompt");
  data.SetMessage(message);
  rv::AnyResume resume;
  resume.UserResponseData = std::move(data);
  auto reply = api->AgentsAPI->SendUserResponse(ctx, chatID)
                   .UserResponseRequest(rv::NewUserResponseRequest(std::move(resume)))
                   .AutoStart(true)
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to send chat message"));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to send chat message"));
  return chatFromRun(*run);
}

// The answer of an implementation without live streams: it fails at once and calls none of the
// handlers.
core::Status Ravelin::StreamAgentEvents(const core::Context&, const std::string&, const AgentStreamHandlers&) {
  return core::Fail("live event streams are not offered here");
}

core::Status RavelinClient::StreamAgentEvents(const core::Context& ctx, const std::string& agentRunID,
                                              const AgentStreamHandlers& handlers) {
  if (auto st = CheckPathID("chat id", agentRunID); !st) return st;
  std::string base = baseURL;
  // "/api" is added only when the base does not end with it already: "/rv" leads to
  // "/rv/api/v1/agents/runs/c1/events/stream", and so does "/rv/api".
  if (!base.ends_with("/api")) base += "/api";
  const std::string url = base + "/v1/agents/runs/" + rt::PathEscape(agentRunID) + "/events/stream";
  // No whole-request time-out (a reply lasts as long as the agent works);
  // the configured time-out bounds the silence instead.
  return ReadAgentEventStream(ctx, http->transport(), url, http->timeout(), "chat stream", handlers);
}

}  // namespace corvane
