// Agent-run and chat records: required keys in their order, the run and chat
// states, the agent-kind unions, nullable and optional fields, pages, and the
// bodies that create and change runs and chats.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "clients/ravelin/client_fwd.h"
#include "clients/ravelin/model_agent_chain_link_response.h"
#include "clients/ravelin/model_agent_run_list_response.h"
#include "clients/ravelin/model_agent_run_response.h"
#include "clients/ravelin/model_agent_run_status.h"
#include "clients/ravelin/model_agent_run_tree_node_response.h"
#include "clients/ravelin/model_agenttype.h"
#include "clients/ravelin/model_agenttype1.h"
#include "clients/ravelin/model_chat_response.h"
#include "clients/ravelin/model_continue_agent_run_request.h"
#include "clients/ravelin/model_create_agent_run_request.h"
#include "clients/ravelin/model_create_agent_run_response.h"
#include "clients/ravelin/model_create_chat_request.h"
#include "clients/ravelin/model_list_chats_agent_type_parameter_inner.h"
#include "clients/ravelin/model_paginated_response_chat_response.h"
#include "clients/ravelin/model_process_start_response.h"
#include "clients/ravelin/model_task_type.h"
#include "clients/ravelin/model_update_agent_run_request.h"
#include "clients/ravelin/test_support.h"

namespace rv = clients::ravelin;

namespace runs_test {

using ravelin_test::Canonical;
using ravelin_test::Chosen;
using ravelin_test::Decoder;
using ravelin_test::Outcome;
using ravelin_test::Run;

// Unlike a plain decode, this also hands Run a callback that names the union member chosen, so
// rows for records and for unions can share one Case type.
template <class T>
Decoder As() {
  return [](std::string_view j) {
    return Run<T>(j, [](const T& u) {
      // The branch is picked at compile time, so Chosen is not instantiated for a T that is a
      // plain record. Such a T reports empty text, which Check does not look at because record
      // rows leave member null.
      if constexpr (clients::runtime::UnionModel<T>)
        return Chosen(u);
      else
        return std::string();
    });
  };
}

// With error set, member and written are ignored. Otherwise written is always checked, and member
// only when it is given.
struct Case {
  const char* name;
  Decoder decode;
  // Owned text and not a pointer, because many rows join pieces with RunWith or c0, and a pointer
  // into such a temporary would dangle once the array is built.
  std::string input;
  const char* error;                   // expected error text, or nullptr
  const char* member;                  // unions: member chosen ("-": none); nullptr for records
  // Optional because empty text is a real expectation: the nullable kind that holds nothing writes
  // "". An absent value means the input is expected back, so the two cases must stay apart.
  std::optional<std::string> written;  // expected output; none: the input itself
};

// Returns void because the ASSERT macros need that. Being a function of its own also means that a
// failed ASSERT ends just this row, and the loops that call it go on with the next one.
void Check(const Case& c) {
  SCOPED_TRACE(c.name);
  Outcome o = c.decode(c.input);
  // Error rows stop here, so a row that expects an error but decodes fine fails on the text
  // comparison and its output is not looked at.
  if (c.error) {
    EXPECT_EQ(o.error, c.error);
    return;
  }
  ASSERT_EQ(o.error, "");
  // Rows for records, and union rows that expect an error, pass null here. For a union that
  // decodes but chooses no member the expected text is "-", not null, or the check would be
  // skipped.
  if (c.member) {
    EXPECT_EQ(o.member, c.member);
  }
  // Canonical is applied only to the input. Text given in written must already match the writer's
  // sorted keys, unless the row itself passes it through Canonical.
  EXPECT_EQ(o.written, c.written ? *c.written : Canonical(c.input));
}

// A run record with `extra` keys added after the required ones.
std::string RunWith(const std::string& extra, const std::string& status = R"("running")") {
  // The status is spliced in as raw JSON, so callers pass the quotes themselves; that lets
  // RunWith("", "null") produce a bare null. Since no comma follows chatId, extra must be empty or
  // start with a comma, as in ,"position":2.
  return R"({"id":"r","agentType":"chat","status":)" + status +
         R"(,"inputData":{"a":[1,2.5]},"createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00.12+02:00","chatId":"c")" +
         extra + "}";
}

// A null is treated by the kind of field. A required text turns to "", a required time to
// 0001-01-01T00:00:00Z, a nullable optional such as projectId stays null, and a plain optional
// such as hasChildren is dropped. Keys the record does not declare are dropped too.
TEST(RavelinRuns, RunRecords) {
  const auto run = As<rv::AgentRunResponse>();
  // The tree rows tell an absent list from an empty one: children given as null vanish from the
  // output, while [] is kept. The two-level row nests RunWith in itself, with the innermost run
  // having no children key at all. In the run page row with a bad run, the error names the entry
  // as docs[0].status, so the path must survive the way up through the list.
  const Case cases[] = {
      {"all keys", run,
       RunWith(R"(,"projectId":"p","parentId":null,"rootId":"r0","hasChildren":true,"processId":"x","title":"t",)"
               R"("outputData":{},"threadId":"th","checkpointId":null,"checkpointNs":"n","completedAt":null,)"
               R"("userId":"u","maxAgentSteps":3,"maxAgentBudget":0.1,"maxAgentTokens":1000)"),
       nullptr, nullptr, std::nullopt},
      {"missing chatId", run,
       R"({"id":"r","agentType":"a","status":"running","inputData":{},"createdAt":null,"updatedAt":null})",
       "no value given for required property chatId", nullptr, std::nullopt},
      {"first missing key in order", run, R"({"agentType":"a"})", "no value given for required property id", nullptr,
       std::nullopt},
      {"key in capitals does not count as required", run,
       R"({"ID":"r","agentType":"a","status":"running","inputData":{},"createdAt":null,"updatedAt":null,"chatId":"c"})",
       "no value given for required property id", nullptr, std::nullopt},
      {"status outside the list", run, RunWith("", R"("paused")"), "paused is not a valid AgentRunStatus", nullptr,
       std::nullopt},
      {"status in other case", run, RunWith("", R"("Pending")"), "Pending is not a valid AgentRunStatus", nullptr,
       std::nullopt},
      {"status null", run, RunWith("", "null"), " is not a valid AgentRunStatus", nullptr, std::nullopt},
      {"nulls: required ones keep empty values, optional ones go", run,
       R"({"id":"r","agentType":"a","status":"failed","inputData":null,"createdAt":null,"updatedAt":null,"chatId":null,)"
       R"("hasChildren":null,"outputData":null,"projectId":null,"foo":1})",
       nullptr, nullptr,
       R"({"agentType":"a","chatId":"","createdAt":"0001-01-01T00:00:00Z","id":"r","inputData":null,"projectId":null,)"
       R"("status":"failed","updatedAt":"0001-01-01T00:00:00Z"})"},
      {"steps must be an integer", run, RunWith(R"(,"maxAgentSteps":2.5)"),
       "json: cannot unmarshal number 2.5 into field AgentRunResponse.maxAgentSteps of type int32", nullptr,
       std::nullopt},
      {"tree without children", As<rv::AgentRunTreeNodeResponse>(), RunWith(R"(,"children":null,"hasChildren":true)"),
       nullptr, nullptr, Canonical(RunWith(R"(,"hasChildren":true)"))},
      {"tree with empty children", As<rv::AgentRunTreeNodeResponse>(), RunWith(R"(,"children":[])"), nullptr, nullptr,
       std::nullopt},
      {"tree two levels", As<rv::AgentRunTreeNodeResponse>(),
       RunWith(R"(,"children":[)" + RunWith(R"(,"children":[)" + RunWith("") + "]") + "]"), nullptr, nullptr,
       std::nullopt},
      {"chain link", As<rv::AgentChainLinkResponse>(), RunWith(R"(,"position":2)"), nullptr, nullptr, std::nullopt},
      {"chain link without position", As<rv::AgentChainLinkResponse>(), RunWith(""),
       "no value given for required property position", nullptr, std::nullopt},
      {"run page", As<rv::AgentRunListResponse>(),
       R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":true,"page":1,"pagingCounter":1,)"
       R"("prevPage":null,"nextPage":2,"limit":15})",
       nullptr, nullptr, std::nullopt},
      {"run page without pagingCounter", As<rv::AgentRunListResponse>(),
       R"({"docs":null,"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":true,"page":1})",
       "no value given for required property pagingCounter", nullptr, std::nullopt},
      {"run page with a bad run", As<rv::AgentRunListResponse>(),
       R"({"docs":[)" + RunWith("", R"("paused")") +
           R"(],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":true,"page":1,"pagingCounter":1})",
       "docs[0].status: paused is not a valid AgentRunStatus", nullptr, std::nullopt},
      {"creation result", As<rv::CreateAgentRunResponse>(),
       R"({"id":"r","agentType":"chat","status":"cancelled","createdAt":"2024-05-01T10:00:00Z","chatId":null})",
       nullptr, nullptr,
       R"({"agentType":"chat","chatId":"","createdAt":"2024-05-01T10:00:00Z","id":"r","status":"cancelled"})"},
      {"creation result without chatId", As<rv::CreateAgentRunResponse>(),
       R"({"id":"r","agentType":"chat","status":"cancelled","createdAt":"2024-05-01T10:00:00Z"})",
       "no value given for required property chatId", nullptr, std::nullopt},
      {"process start keeps no extra key", As<rv::ProcessStartResponse>(),
       R"({"processId":"p","agentRunId":"r","x":1})", nullptr, nullptr, R"({"agentRunId":"r","processId":"p"})"},
  };
  // Each row decodes on its own and shares no state with the others, so rows can be added, removed
  // or reordered freely.
  for (const auto& c : cases) Check(c);
}

// The unions try TaskType before free text. "chat" is on the task list and lands there, while
// "my_agent" and "" fall through to String. Swapping the order would send every text to String,
// since it takes any of them, and the rows that expect TaskType would fail.
TEST(RavelinRuns, AgentKindsAndChats) {
  const auto kind = As<rv::Agenttype>();
  // Differs from the plain kind in taking {} as no value: no member is chosen and the output is
  // empty. It still refuses a list, so it is not simply accepting anything unmatched.
  const auto kind1 = As<rv::Agenttype1>();
  // Chooses between the same two members as the plain kind, and like it refuses {}.
  const auto inner = As<rv::ListChatsAgentTypeParameterInner>();
  const auto chat = As<rv::ChatResponse>();
  // Left without its closing brace so rows can append more keys; each use has to add the "}"
  // itself, or the input is not valid JSON.
  const std::string c0 =
      R"({"id":"c","agentType":"chat","status":"running","createdAt":"2024-05-01T10:00:00Z","updatedAt":"2024-05-01T10:00:00Z")";
  // Run status and chat state are separate lists: awaiting_input is a good state but is refused as
  // a status. A state may be null and is then kept, but "" is refused. The two page types also
  // differ in what they require, as the chat page is accepted without the pagingCounter that a run
  // page must have. An entry error counts from zero, so the second chat is docs[1].
  const Case cases[] = {
      {"task kind", kind, R"("chat")", nullptr, "TaskType", std::nullopt},
      {"free text", kind, R"("my_agent")", nullptr, "String", std::nullopt},
      {"empty text", kind, R"("")", nullptr, "String", std::nullopt},
      {"number", kind, "5", "data failed to match schemas in anyOf(Agenttype)", nullptr, std::nullopt},
      {"object", kind, "{}", "data failed to match schemas in anyOf(Agenttype)", nullptr, std::nullopt},
      {"nullable kind takes {} and holds nothing", kind1, "{}", nullptr, "-", ""},
      {"nullable kind refuses a list", kind1, "[]", "data failed to match schemas in anyOf(Agenttype1)", nullptr,
       std::nullopt},
      {"filter kind", inner, R"("scan")", nullptr, "TaskType", std::nullopt},
      {"filter text", inner, R"("agent")", nullptr, "String", std::nullopt},
      {"filter refuses {}", inner, "{}", "data failed to match schemas in anyOf(ListChatsAgentTypeParameterInner)",
       nullptr, std::nullopt},
      {"chat with its run", chat,
       c0 +
           R"(,"title":null,"modelType":"m","state":"awaiting_input","finishReason":"interrupt_pending",)"
           R"("completedAt":null,"lastEventId":"e","run":)" +
           RunWith("") + "}",
       nullptr, nullptr, std::nullopt},
      {"chat with free agent kind and null state", chat, c0.substr(0, c0.size()) + R"(,"state":null,"run":null,"x":1})",
       nullptr, nullptr, Canonical(c0 + R"(,"run":null,"state":null})")},
      {"chat status awaiting_input", chat,
       R"({"id":"c","agentType":"chat","status":"awaiting_input","createdAt":null,"updatedAt":null})",
       "awaiting_input is not a valid AgentRunStatus", nullptr, std::nullopt},
      {"chat state empty", chat, c0 + R"(,"state":""})", " is not a valid ChatState", nullptr, std::nullopt},
      {"chat finish reason unknown", chat, c0 + R"(,"finishReason":"timeout"})", "timeout is not a valid FinishReason",
       nullptr, std::nullopt},
      {"chat kind neither text nor null", chat,
       R"({"id":"c","agentType":7,"status":"running","createdAt":null,"updatedAt":null})",
       "data failed to match schemas in anyOf(Agenttype)", nullptr, std::nullopt},
      {"chat page", As<rv::PaginatedResponseChatResponse>(),
       R"({"docs":[)" + c0 + R"(}],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false})",
       nullptr, nullptr, std::nullopt},
      {"chat page without hasPrevPage", As<rv::PaginatedResponseChatResponse>(),
       R"({"docs":[],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false})",
       "no value given for required property hasPrevPage", nullptr, std::nullopt},
      {"chat page with a bad second chat", As<rv::PaginatedResponseChatResponse>(),
       R"({"docs":[)" + c0 + "}," + c0 +
           R"(,"state":"Running"}],"page":1,"totalPages":1,"totalDocs":1,"hasNextPage":false,"hasPrevPage":false})",
       "docs[1].state: Running is not a valid ChatState", nullptr, std::nullopt},
      {"chat creation with a kind", As<rv::CreateChatRequest>(),
       R"({"agentType":"chat","inputData":{"task_type":"chat","user_prompt":"hi"},"title":null})", nullptr, nullptr,
       std::nullopt},
      {"chat creation with an empty kind cannot be written back", As<rv::CreateChatRequest>(),
       R"({"agentType":{},"inputData":{"user_prompt":"hi"}})", nullptr, nullptr,
       R"({"agentType":{},"inputData":{"user_prompt":"hi"}})"},
      {"chat creation without input", As<rv::CreateChatRequest>(), R"({"agentType":"chat"})",
       "no value given for required property inputData", nullptr, std::nullopt},
      {"run creation keys sorted", As<rv::CreateAgentRunRequest>(),
       R"({"title":null,"projectId":"p","inputData":{"user_prompt":"hi"},"maxAgentBudget":0.1,"maxAgentTokens":1e21})",
       nullptr, nullptr,
       R"({"inputData":{"user_prompt":"hi"},"maxAgentBudget":0.1,"maxAgentTokens":1e+21,"projectId":"p","title":null})"},
  };
  for (const auto& c : cases) Check(c);
}

// Bodies built in code: what each writes, and the unions that cannot be.
TEST(RavelinRuns, BuiltBodies) {
  rv::UpdateAgentRunRequest update;
  // Nothing in an update is required, so an untouched body writes no keys at all and not a row of
  // nulls, which would read as requests to clear fields.
  EXPECT_EQ(*update.MarshalJSON(), "{}");
  // The constructor takes text outside the status list without complaint. Only decoding checks the
  // list, and there awaiting_input is refused as a run status.
  update.SetStatus(rv::AgentRunStatus("awaiting_input"));
  // An empty object counts as set and is written as {}, whereas the untouched body above left the
  // key out.
  update.SetOutputData({});
  // Marks the field as set to null, so the key is written with null. This is different from never
  // setting it, which leaves the key out.
  update.SetMaxAgentStepsNil();
  // A 32-bit float cannot hold 1e21 exactly. The writer puts out the shortest text that reads back
  // as the same float, in exponent form with a plus sign, and not the long exact digits.
  update.SetMaxAgentTokens(1e21f);
  EXPECT_EQ(*update.MarshalJSON(),
            R"({"maxAgentSteps":null,"maxAgentTokens":1e+21,"outputData":{},"status":"awaiting_input"})");

  rv::ContinueAgentRunRequest cont;
  // Here too every field is optional, so an empty body can be written without an error.
  EXPECT_EQ(*cont.MarshalJSON(), "{}");

  rv::CreateAgentRunRequest create;
  // The input is a required union with no member chosen, so there is no text to put under its key
  // and writing the whole body fails. Plain required text would have come out as "" instead.
  EXPECT_FALSE(create.MarshalJSON());  // no task input

  rv::ChatResponse chat;
  // One unset union is enough to fail the record, even though its other required fields have empty
  // values that could be written.
  EXPECT_FALSE(chat.MarshalJSON());  // no agent kind

  rv::Agenttype both;
  // Members can be assigned directly, so code can fill both, a state that decoding a single text
  // does not produce.
  both.TaskType = rv::TaskType("scan");
  both.String = "other";
  // With both set the writer takes TaskType first, the same order as when reading, and "other" is
  // silently left out.
  EXPECT_EQ(*both.MarshalJSON(), R"("scan")");

  rv::AgentRunResponse empty;
  // A record without a required union can always be written, even when nothing was set. Required
  // keys come out with empty values and optional ones are left out. The empty status shows that
  // writing does not check the status list.
  EXPECT_EQ(*empty.MarshalJSON(),
            R"({"agentType":"","chatId":"","createdAt":"0001-01-01T00:00:00Z","id":"","inputData":null,"status":"",)"
            R"("updatedAt":"0001-01-01T00:00:00Z"})");
}

}  // namespace runs_test
