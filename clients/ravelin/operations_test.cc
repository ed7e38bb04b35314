// The agent-run, chat and stream operations against a loopback deployment:
// what each request carries (defaults, repeated filters, escaped ids, the
// body), the required bodies, and how replies become results or errors.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clients/ravelin/api_agents_api.h"
#include "clients/ravelin/api_chats_api.h"
#include "clients/ravelin/api_streaming_api.h"
#include "clients/ravelin/client_fwd.h"
#include "clients/ravelin/model_http_validation_error.h"
#include "tests/testkit/client_fixture.h"

namespace rv = clients::ravelin;

namespace operations_test {

using testkit::APIError;
using testkit::ErrText;
using testkit::MustDecode;
using testkit::St;

// Exercises the client through tables whose rows take the fixture as an argument, so their calls
// need no captures. The shape tests compare method, path, query and body for each row, while the
// header and required-input tests read the requests recorded by fake_ and clear them before each
// call. Replies sets one answer for a row, runs one of a few small callers, and compares the
// record written back or the error with its body. The constants kChatBody, kAnswer and kRun serve
// both as input and as the basis of the expected texts.
constexpr const char* kRoot = "/ravelin";

// The accessors give references to the services held by the client that api() returns, which keeps
// the table rows short. They are public because the lambdas in the tables reach them from outside
// the class.
class RavelinOps : public testkit::ClientTest<rv::APIClient, &rv::NewConfiguration, &rv::NewAPIClient> {
 public:
  RavelinOps() : ClientTest(kRoot) {}
  rv::AgentsAPIService& agents() { return *api().AgentsAPI; }
  rv::ChatsAPIService& chats() { return *api().ChatsAPI; }
  rv::StreamingAPIService& streams() { return *api().StreamingAPI; }
};
using T = RavelinOps;
using Shape = testkit::ShapeCaseOf<T>;

// Decoded into a request and then expected again as the body on the wire. Its keys already stand
// in sorted order, so the written form can match this text exactly; keep that order when adding a
// key.
constexpr const char* kChatBody = R"({"inputData":{"task_type":"chat","user_prompt":"hi"},"projectId":"p1"})";
// Used like kChatBody, for answers to both runs and chats, and bound to the same sorted key order.
constexpr const char* kAnswer = R"({"inputData":{"interruptType":"userPrompt","message":"go on"}})";

// A null argument leaves that member unset, so one helper can build a kind with a task type, a
// free text, both or neither.
rv::ListChatsAgentTypeParameterInner Kind(const char* task, const char* text) {
  rv::ListChatsAgentTypeParameterInner k;
  if (task) k.TaskType = rv::TaskType(task);
  if (text) k.String = text;
  return k;
}

// Fixes the query defaults as well as the explicit values. The defaults differ between operations
// that look alike, so a shared default in the client would break some of these rows.
TEST_F(RavelinOps, AgentRunRequestShapes) {
  const std::string run = "/api/v1/agents/runs";
  // The keys are sorted by byte value, and the capital "L" sorts ahead of the underscore. That
  // puts onlyLeaves before only_parent_runs.
  const std::string defaults = "onlyLeaves=false&only_parent_runs=false&page=1&perPage=15";
  // Columns are the name, the call, the method, the path, the query and the body. An empty query
  // string means that no parameter is sent, and std::nullopt that there is no body.
  testkit::ExpectShapesOn<T>(
      *this,
      {
          {"list: only the defaults", [](T& t) { return St(t.agents().GetAgentRuns(t.ctx()).Execute()); }, "GET", run,
           defaults, std::nullopt},
          {"list: every filter, lists repeated",
           [](T& t) {
             // Setters run in an arbitrary order, but the query comes out sorted, with each list
             // repeated in its own order. Mind the key spelling: ProjectId travels as project_id
             // here, while the chat list sends it as projectId.
             return St(t.agents()
                           .GetAgentRuns(t.ctx())
                           .ProjectId("p")
                           .Status("running")
                           .OnlyParentRuns(true)
                           .OnlyLeaves(true)
                           .RootId("r")
                           .Ids({"a", "b"})
                           .AgentTypes({"chat", "scan"})
                           .Page(2)
                           .PerPage(50)
                           .SpecId("s")
                           .ChangesetId("c")
                           .MirelId("m")
                           .OptimizationId("o")
                           .Execute());
           },
           "GET", run,
           "agentTypes=chat&agentTypes=scan&changesetId=c&ids=a&ids=b&mirelId=m&onlyLeaves=true&only_parent_runs=true&"
           "optimizationId=o&page=2&perPage=50&project_id=p&rootId=r&specId=s&status=running",
           std::nullopt},
          {"list: empty lists add nothing",
           [](T& t) { return St(t.agents().GetAgentRuns(t.ctx()).Ids({}).AgentTypes({}).Execute()); }, "GET", run,
           defaults, std::nullopt},
          {"create: autoStart false unless asked",
           [](T& t) {
             // autoStart is sent even when the caller says nothing, so the server sees an explicit
             // false rather than applying a default of its own.
             return St(t.agents()
                           .CreateAgentRun(t.ctx())
                           .CreateAgentRunRequest(MustDecode<rv::CreateAgentRunRequest>(kChatBody))
                           .Execute());
           },
           "POST", run, "autoStart=false", kChatBody},
          {"create: autoStart true",
           [](T& t) {
             return St(t.agents()
                           .CreateAgentRun(t.ctx())
                           .CreateAgentRunRequest(MustDecode<rv::CreateAgentRunRequest>(kChatBody))
                           .AutoStart(true)
                           .Execute());
           },
           "POST", run, "autoStart=true", kChatBody},
          {"read: id escaped as one segment",
           [](T& t) { return St(t.agents().GetAgentRun(t.ctx(), "a/b c?d:e@f").Execute()); }, "GET",
           run + "/a%2Fb%20c%3Fd:e@f", "", std::nullopt},
          {"update",
           [](T& t) {
             // Only the title is set, and the PATCH body holds only the title, so the other fields
             // of the run are not mentioned.
             rv::UpdateAgentRunRequest u;
             u.SetTitle("t");
             return St(t.agents().UpdateAgentRun(t.ctx(), "r1").UpdateAgentRunRequest(u).Execute());
           },
           "PATCH", run + "/r1", "", R"({"title":"t"})"},
          {"cancel", [](T& t) { return St(t.agents().CancelAgentRun(t.ctx(), "r1").Execute()); }, "POST",
           run + "/r1/cancel", "", std::nullopt},
          {"chain: withOutput false unless asked",
           [](T& t) { return St(t.agents().GetAgentRunChain(t.ctx(), "r1").Execute()); }, "GET", run + "/r1/chain",
           "withOutput=false", std::nullopt},
          {"trace", [](T& t) { return St(t.agents().GetAgentRunLangchainTrace(t.ctx(), "r1").Execute()); }, "GET",
           run + "/r1/langchain-trace", "", std::nullopt},
          {"tree: no depth, no query", [](T& t) { return St(t.agents().GetAgentRunTree(t.ctx(), "r1").Execute()); },
           "GET", run + "/r1/tree", "", std::nullopt},
          {"tree: depth 0 is sent",
           [](T& t) { return St(t.agents().GetAgentRunTree(t.ctx(), "r1").MaxDepth(0).Execute()); }, "GET",
           run + "/r1/tree", "maxDepth=0", std::nullopt},
          {"continue: nothing set sends autoStart true and a null body",
           [](T& t) {
             // The body is optional for this operation, but it is not left out: without one the
             // literal null is sent. The default for autoStart is true here, the opposite of
             // creating or answering a run.
             return St(t.agents().SendContinueApiV1AgentsRunsAgentRunIdContinuePost(t.ctx(), "r1").Execute());
           },
           "POST", run + "/r1/continue", "autoStart=true", "null"},
          {"continue: with a model",
           [](T& t) {
             // A record with a nil model is written as an object with a null key, which is
             // distinct from the bare null sent when no record is given.
             rv::ContinueAgentRunRequest b;
             b.SetModelIdNil();
             return St(t.agents()
                           .SendContinueApiV1AgentsRunsAgentRunIdContinuePost(t.ctx(), "r1")
                           .ContinueAgentRunRequest(b)
                           .AutoStart(false)
                           .Execute());
           },
           "POST", run + "/r1/continue", "autoStart=false", R"({"modelId":null})"},
          {"respond: autoStart false unless asked",
           [](T& t) {
             // Answering a run defaults autoStart to false, while answering a chat with the same
             // record type defaults it to true, as the chat table shows.
             return St(t.agents()
                           .SendUserResponse(t.ctx(), "r1")
                           .UserResponseRequest(MustDecode<rv::UserResponseRequest>(kAnswer))
                           .Execute());
           },
           "POST", run + "/r1/respond", "autoStart=false", kAnswer},
          {"start", [](T& t) { return St(t.agents().StartAgentRun(t.ctx(), "r1").Execute()); }, "POST",
           run + "/r1/start", "", std::nullopt},
      });
}

// The chat and stream operations share their path prefixes with the runs but have page sizes of
// their own: 15 for lists, 100 for events and messages.
TEST_F(RavelinOps, ChatAndStreamRequestShapes) {
  const std::string chats = "/api/v1/chats";
  const std::string runs = "/api/v1/agents/runs";
  testkit::ExpectShapesOn<T>(
      *this,
      {
          {"list: only the defaults", [](T& t) { return St(t.chats().ListChats(t.ctx()).Execute()); }, "GET", chats,
           "globalOnly=false&page=1&perPage=15", std::nullopt},
          {"list: project and one status",
           [](T& t) {
             // A single status still goes through the list form and yields one plain status pair.
             return St(t.chats().ListChats(t.ctx()).ProjectId("p").Status({rv::AGENTRUNSTATUS_RUNNING}).Execute());
           },
           "GET", chats, "globalOnly=false&page=1&perPage=15&projectId=p&status=running", std::nullopt},
          {"list: statuses repeated in order, unchecked",
           [](T& t) {
             // "paused" is not among the known run states: a reply carrying it is refused in
             // Replies. As a filter it is sent all the same, so checking happens on reading and
             // not on sending.
             return St(t.chats()
                           .ListChats(t.ctx())
                           .Status({rv::AGENTRUNSTATUS_FAILED, rv::AgentRunStatus("paused")})
                           .GlobalOnly(true)
                           .ChangesetId("c")
                           .ChatMode("project")
                           .Page(3)
                           .PerPage(5)
                           .Execute());
           },
           "GET", chats, "changesetId=c&chatMode=project&globalOnly=true&page=3&perPage=5&status=failed&status=paused",
           std::nullopt},
          {"list: agent kinds as the member each holds; an empty kind adds nothing",
           [](T& t) {
             // The four kinds yield three pairs. "chat" comes from the task type and "my agent"
             // from the text, with its space as a plus. The kind with neither member adds nothing,
             // and where both are set the task type wins, so "ignored" is not sent. The empty
             // status list leaves no key behind.
             return St(t.chats()
                           .ListChats(t.ctx())
                           .AgentType({Kind("chat", nullptr), Kind(nullptr, "my agent"), Kind(nullptr, nullptr),
                                       Kind("scan", "ignored")})
                           .Status({})
                           .Execute());
           },
           "GET", chats, "agentType=chat&agentType=my+agent&agentType=scan&globalOnly=false&page=1&perPage=15",
           std::nullopt},
          {"create: autoStart false unless asked",
           [](T& t) {
             return St(t.chats()
                           .CreateChat(t.ctx())
                           .CreateChatRequest(MustDecode<rv::CreateChatRequest>(kChatBody))
                           .Execute());
           },
           "POST", chats, "autoStart=false", kChatBody},
          {"by ids: repeated", [](T& t) { return St(t.chats().GetChatsByIds(t.ctx()).Ids({"a", "b"}).Execute()); },
           "GET", chats + "/by-ids", "ids=a&ids=b", std::nullopt},
          {"by ids: none", [](T& t) { return St(t.chats().GetChatsByIds(t.ctx()).Execute()); }, "GET",
           chats + "/by-ids", "", std::nullopt},
          {"read", [](T& t) { return St(t.chats().GetChat(t.ctx(), "c 1/x").Execute()); }, "GET", chats + "/c%201%2Fx",
           "", std::nullopt},
          {"retitle",
           [](T& t) {
             // Clearing a title needs the explicit nil, which is written as null; an unset title
             // would not appear in the body.
             rv::UpdateChatRequest u;
             u.SetTitleNil();
             return St(t.chats().UpdateChat(t.ctx(), "c1").UpdateChatRequest(u).Execute());
           },
           "PATCH", chats + "/c1", "", R"({"title":null})"},
          {"cancel", [](T& t) { return St(t.chats().CancelChat(t.ctx(), "c1").Execute()); }, "POST",
           chats + "/c1/cancel", "", std::nullopt},
          {"compact", [](T& t) { return St(t.chats().CompactChat(t.ctx(), "c1").Execute()); }, "POST",
           chats + "/c1/compact", "", std::nullopt},
          {"events: perPage 100 unless asked",
           [](T& t) { return St(t.chats().GetChatEvents(t.ctx(), "c1").Execute()); }, "GET", chats + "/c1/events",
           "perPage=100", std::nullopt},
          {"events: before",
           [](T& t) {
             // Both cursors may be set together. The client passes them on and does not choose
             // between them.
             return St(t.chats()
                           .GetChatEvents(t.ctx(), "c1")
                           .EventsBefore("e1")
                           .EventsBeforeIncluding("e2")
                           .PerPage(7)
                           .Execute());
           },
           "GET", chats + "/c1/events", "eventsBefore=e1&eventsBeforeIncluding=e2&perPage=7", std::nullopt},
          {"respond: autoStart true unless asked",
           [](T& t) {
             return St(t.chats()
                           .RespondToChat(t.ctx(), "c1")
                           .UserResponseRequest(MustDecode<rv::UserResponseRequest>(kAnswer))
                           .Execute());
           },
           "POST", chats + "/c1/respond", "autoStart=true", kAnswer},
          {"respond: autoStart false when asked",
           [](T& t) {
             // Since true is the default for this operation, false has to be written out to have
             // an effect.
             return St(t.chats()
                           .RespondToChat(t.ctx(), "c1")
                           .UserResponseRequest(MustDecode<rv::UserResponseRequest>(kAnswer))
                           .AutoStart(false)
                           .Execute());
           },
           "POST", chats + "/c1/respond", "autoStart=false", kAnswer},
          {"chat stream: 100 past events unless asked",
           [](T& t) { return St(t.chats().StreamChatEvents(t.ctx(), "c1").Execute()); }, "GET",
           chats + "/c1/events/stream", "maxHistoricalEvents=100", std::nullopt},
          {"run messages: the defaults", [](T& t) { return St(t.streams().GetAgentMessages(t.ctx(), "r1").Execute()); },
           "GET", runs + "/r1/messages", "includeHistoricalEvents=false&perPage=100", std::nullopt},
          {"run messages: a cursor",
           [](T& t) { return St(t.streams().GetAgentMessages(t.ctx(), "r1").Cursor("k").Execute()); }, "GET",
           runs + "/r1/messages", "cursor=k&includeHistoricalEvents=false&perPage=100", std::nullopt},
          {"run stream: no past events unless asked",
           [](T& t) { return St(t.streams().StreamAgentEvents(t.ctx(), "r/1").Execute()); }, "GET",
           runs + "/r%2F1/events/stream", "maxHistoricalEvents=0", std::nullopt},
      });
}

// The stream reads ask for JSON only and pass the resume point and the user
// override under their exact header names.
TEST_F(RavelinOps, StreamHeaders) {
  // An absent last_event means that the row sets neither of the two headers; the rows that have
  // one also set the user override to "u2".
  struct Case {
    const char* name;
    std::function<core::Status(T&)> call;
    std::optional<std::string> last_event;
  } cases[] = {
      {"run stream, nothing set", [](T& t) { return St(t.streams().StreamAgentEvents(t.ctx(), "r1").Execute()); },
       std::nullopt},
      {"run stream resumed",
       [](T& t) {
         return St(t.streams().StreamAgentEvents(t.ctx(), "r1").LastEventID("e-9").XUserOverride("u2").Execute());
       },
       "e-9"},
      {"chat stream resumed",
       [](T& t) {
         return St(t.chats().StreamChatEvents(t.ctx(), "c1").LastEventID("e-3").XUserOverride("u2").Execute());
       },
       "e-3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the requests of earlier rows, so the count of one below refers to this call alone.
    fake_.ClearRequests();
    ASSERT_TRUE(c.call(*this));
    auto reqs = fake_.Requests();
    // ASSERT, because the header checks index the first request.
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    // Header gives an optional, so comparing with an empty last_event demands that the header is
    // missing altogether and not merely blank.
    EXPECT_EQ(reqs[0].Header("Last-Event-ID"), c.last_event);
    EXPECT_EQ(reqs[0].Header("x-user-override"), c.last_event ? std::optional<std::string>("u2") : std::nullopt);
  }
}

// Covers three ways to fail before sending: a missing body or empty id, a path id that would alter
// the route, and a body that was given but cannot be turned into JSON. A ".." segment is refused
// with its own message because escaping would leave its dots as they are.
TEST_F(RavelinOps, RequiredBodiesSendNothing) {
  // A null error means that just the failure itself is checked, not its wording. It is used for
  // the row whose empty record passes the required check and fails later, while being written.
  struct Case {
    const char* name;
    std::function<core::Status(T&)> call;
    const char* error;
  } cases[] = {
      {"create run", [](T& t) { return St(t.agents().CreateAgentRun(t.ctx()).AutoStart(true).Execute()); },
       "createAgentRunRequest is required and must be specified"},
      {"answer run", [](T& t) { return St(t.agents().SendUserResponse(t.ctx(), "r1").Execute()); },
       "userResponseRequest is required and must be specified"},
      {"update run", [](T& t) { return St(t.agents().UpdateAgentRun(t.ctx(), "r1").Execute()); },
       "updateAgentRunRequest is required and must be specified"},
      {"create chat", [](T& t) { return St(t.chats().CreateChat(t.ctx()).Execute()); },
       "createChatRequest is required and must be specified"},
      {"answer chat", [](T& t) { return St(t.chats().RespondToChat(t.ctx(), "c1").Execute()); },
       "userResponseRequest is required and must be specified"},
      {"retitle chat", [](T& t) { return St(t.chats().UpdateChat(t.ctx(), "c1").Execute()); },
       "updateChatRequest is required and must be specified"},
      {"empty run id", [](T& t) { return St(t.agents().CancelAgentRun(t.ctx(), "").Execute()); },
       "agentRunId is required and must be specified"},
      {"run id ..", [](T& t) { return St(t.streams().GetAgentMessages(t.ctx(), "..").Execute()); },
       "agentRunId must not be \"..\": it would change the request path"},
      {"a body that cannot be written",
       [](T& t) { return St(t.agents().CreateAgentRun(t.ctx()).CreateAgentRunRequest({}).Execute()); }, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.ClearRequests();
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    // An API error would mean that a reply had been received, so its absence tells these failures
    // from those in Replies.
    EXPECT_EQ(APIError(st), nullptr);
    if (c.error) {
      EXPECT_EQ(ErrText(st), c.error);
    }
    // Together with the clearing above, this proves for each row separately that the input was
    // rejected before any request left.
    EXPECT_TRUE(fake_.Requests().empty());
  }
}

}  // namespace operations_test

namespace operations_test {

// createdAt has no zone and updatedAt has one, so a single record covers both time forms. The text
// has to end with its closing brace, because Tree and one of the reply cases cut off the last
// character to append children.
constexpr const char* kRun = R"({"id":"r1","agentType":"chat","status":"running","inputData":{"task_type":"chat"},)"
                             R"("createdAt":"2024-05-01T10:00:00","updatedAt":"2024-05-01T10:00:01.5Z","chatId":"c1"})";

// A run tree `levels` deep, each node the only child of the one above.
std::string Tree(int levels) {
  // Opening parts are appended and closing parts prepended, which keeps the brackets paired. For
  // two levels, open is the run without its brace, then ,"children":[ and the second run without
  // its brace, and close becomes "}]}". Just the innermost node has no children key.
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    std::string node(kRun);
    node.pop_back();
    open += node + (i + 1 < levels ? R"(,"children":[)" : "");
    close = (i + 1 < levels ? "]}" : "}") + close;
  }
  return open + close;
}

// What each reply becomes: a result (its record written back, or absent),
// or an error with its text and the reply kept as its body.
TEST_F(RavelinOps, Replies) {
  using R = testkit::Reply;
  auto json = [](int status, std::string body) { return R::Text(status, std::move(body), "application/json"); };
  auto text = [](const auto& r) -> std::string {
    if (!r->Data) return "<none>";
    if constexpr (requires { r->Data->MarshalJSON(); }) {
      auto out = r->Data->MarshalJSON();
      return out ? *out : out.error().Text();
    } else {
      return std::to_string(r->Data->size());
    }
  };
  // The callers below share this form: one operation, returning its status and a short text. The
  // text stays empty on failure, where the loop looks at the error instead.
  auto run = [text](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents().GetAgentRun(t.ctx(), "r1").Execute();
    return {St(r), r ? text(r) : ""};
  };
  // Creation has its own caller because its errors differ: once the server has answered with
  // success, a reply that cannot be decoded must still tell the user that a run may exist.
  auto create = [text](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents()
                 .CreateAgentRun(t.ctx())
                 .CreateAgentRunRequest(MustDecode<rv::CreateAgentRunRequest>(kChatBody))
                 .Execute();
    return {St(r), r ? text(r) : ""};
  };
  auto answer = [text](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents()
                 .SendUserResponse(t.ctx(), "r1")
                 .UserResponseRequest(MustDecode<rv::UserResponseRequest>(kAnswer))
                 .Execute();
    return {St(r), r ? text(r) : ""};
  };
  // Reports a fixed word instead of the record, as writing back a tree of 200 levels would add
  // nothing to the check.
  auto tree = [](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents().GetAgentRunTree(t.ctx(), "r1").Execute();
    return {St(r), r && r->Data ? "depth ok" : r ? "<none>" : ""};
  };
  auto chain = [text](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents().GetAgentRunChain(t.ctx(), "r1").Execute();
    return {St(r), r ? text(r) : ""};
  };
  auto by_ids = [text](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.chats().GetChatsByIds(t.ctx()).Ids({"c1"}).Execute();
    return {St(r), r ? text(r) : ""};
  };
  // A cancel has no record, so the HTTP status is reported to show that a 204 without body or
  // content type is a success.
  auto cancel = [](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.agents().CancelAgentRun(t.ctx(), "r1").Execute();
    return {St(r), r ? std::to_string(r->Http.status) : ""};
  };
  auto stream = [](T& t) -> std::pair<core::Status, std::string> {
    auto r = t.streams().StreamAgentEvents(t.ctx(), "r1").Execute();
    return {St(r), r && r->Data ? "event" : "<none>"};
  };
  // Expected form of kRun after reading and writing: keys sorted, "Z" added to the zone-less
  // createdAt, and updatedAt kept with its half second.
  const std::string run_back =
      R"({"agentType":"chat","chatId":"c1","createdAt":"2024-05-01T10:00:00Z","id":"r1","inputData":{"task_type":"chat"},)"
      R"("status":"running","updatedAt":"2024-05-01T10:00:01.5Z"})";
  // Reading a run and creating one differ in two ways. The created record may lack inputData and
  // updatedAt, and its decode errors add that the run may have been created, with the id if one
  // could be read. The depth rows follow from two nesting levels per tree node: 200 nodes need
  // about 400 and pass, 300 need about 600 and exceed 512.
  struct Case {
    const char* name;
    std::function<std::pair<core::Status, std::string>(T&)> call;
    R reply;
    const char* error;  // nullptr: succeeds
    std::string result;
  } cases[] = {
      {"run, a zone-less time read as UTC", run, json(200, kRun), nullptr, run_back},
      {"run: empty reply is no record", run, json(200, ""), nullptr, "<none>"},
      {"run: null is no record", run, json(200, "null"), nullptr, "<none>"},
      {"created run: empty reply is no record", create, json(200, ""), nullptr, "<none>"},
      {"answered run: empty reply is no record", answer, json(200, ""), nullptr, "<none>"},
      {"run without chatId", run,
       json(200, R"({"id":"r1","agentType":"chat","status":"running","inputData":{},)"
                 R"("createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z"})"),
       "no value given for required property chatId", ""},
      {"run status outside the list", run,
       json(200, R"({"id":"r1","agentType":"chat","status":"paused","inputData":{},"createdAt":"2024-05-01T10:00:00Z",)"
                 R"("updatedAt":"2024-05-01T10:00:00Z","chatId":"c"})"),
       "paused is not a valid AgentRunStatus", ""},
      {"created run with an unknown status names the run", create,
       json(200, R"({"id":"r9","agentType":"chat","status":"done","createdAt":"2024-05-01T10:00:00","chatId":"c"})"),
       R"(done is not a valid AgentRunStatus; the run may have been created (id "r9"))", ""},
      {"created run without an id", create, json(200, R"({"agentType":"chat","status":"done"})"),
       "no value given for required property id; the run may have been created", ""},
      {"created run", create,
       json(200,
            R"({"id":"r9","agentType":"chat","status":"cancelled","createdAt":"2024-05-01T10:00:00","chatId":"c"})"),
       nullptr,
       R"({"agentType":"chat","chatId":"c","createdAt":"2024-05-01T10:00:00Z","id":"r9","status":"cancelled"})"},
      {"not found", run, json(404, R"({"detail":"Not Found"})"), "404 Not Found", ""},
      {"validation", run, json(422, R"({"detail":[{"loc":["path",0],"msg":"bad","type":"t"}]})"),
       "422 Unprocessable Entity  (", ""},
      {"text where JSON is due", run, R::Text(200, "ok", "text/plain"), "undefined response type", ""},
      {"cancelled without a body", cancel, R::Text(204, "", ""), nullptr, "204"},
      {"cancel refused", cancel, json(409, R"({"detail":"done"})"), "409 Conflict", ""},
      {"empty chain", chain, json(200, "[]"), nullptr, "0"},
      {"chain link without position", chain, json(200, std::string("[") + kRun + "]"),
       "[0].position: no value given for required property position", ""},
      {"chats by ids: empty", by_ids, json(200, "[]"), nullptr, "0"},
      {"tree 200 levels deep", tree, json(200, Tree(200)), nullptr, "depth ok"},
      {"tree past the reader's depth limit", tree, json(200, Tree(300)), "JSON nesting deeper than 512", ""},
      {"tree: a grandchild without chatId fails the whole tree", tree,
       json(200, std::string(kRun).substr(0, std::strlen(kRun) - 1) + R"(,"children":[)" +
                     std::string(kRun).substr(0, std::strlen(kRun) - 1) +
                     R"(,"children":[{"id":"g","agentType":"x",)"
                     R"("status":"failed","inputData":null,"createdAt":null,"updatedAt":null}]}]})"),
       "children[0].children[0].chatId: no value given for required property chatId", ""},
      {"event stream as text", stream, R::Text(200, "data: {}\n\n", "text/event-stream"), "undefined response type",
       ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply must be in place before the call, and setting it anew for each row keeps the rows
    // independent.
    Answer(c.reply);
    auto [st, result] = c.call(*this);
    if (c.error) {
      // Every failure in this table comes after a reply was received, so it must be an API error,
      // even if the status was 200 and only the decoding failed.
      const auto* e = APIError(st);
      ASSERT_NE(e, nullptr) << ErrText(st);
      // Texts ending in "(" or a depth are leads of longer texts.
      std::string want = c.error;
      if (want.ends_with("(") || want.ends_with("512")) {
        EXPECT_TRUE(e->Error().starts_with(want)) << e->Error();
      } else {
        EXPECT_EQ(e->Error(), want);
      }
      // The reply's bytes stay readable whatever went wrong, which lets a caller inspect a record
      // that could not be decoded.
      EXPECT_EQ(e->Body(), c.reply.body);
      // A failed call has no result to compare, so the success checks below are skipped.
      continue;
    }
    ASSERT_TRUE(st) << ErrText(st);
    EXPECT_EQ(result, c.result);
  }
}

// The error has to pass through St without losing its decoded model, so that code holding just a
// status can still read the details.
TEST_F(RavelinOps, ValidationReplyKeepsItsModel) {
  Answer(
      testkit::Reply::Text(422, R"({"detail":[{"loc":["query","page"],"msg":"bad","type":"t"}]})", "application/json"));
  // Kept in a named local because e and m are pointers obtained from it and are used until the end
  // of the test.
  auto st = St(chats().ListChats(ctx()).Execute());
  const auto* e = APIError(st);
  ASSERT_NE(e, nullptr);
  const auto* m = e->ModelAs<rv::HTTPValidationError>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetDetail().size(), 1u);
}

}  // namespace operations_test
