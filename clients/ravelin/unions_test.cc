// The agent-service unions chosen by the key that names their member: tool
// inputs and results by "toolType", events by "type", interrupts and
// resumes by "interruptType", chat configurations by "mode" and task
// requests by "task_type". Each row shows the member a body becomes and that
// writing it back loses nothing; unknown and absent keys show the fallback.
#include <string>

#include <gtest/gtest.h>

#include "clients/ravelin/client_fwd.h"
#include "clients/ravelin/model_agent_input_types.h"
#include "clients/ravelin/model_any_interrupt_end_data.h"
#include "clients/ravelin/model_any_interrupt_start_data.h"
#include "clients/ravelin/model_any_resume.h"
#include "clients/ravelin/model_chat_agent_request.h"
#include "clients/ravelin/model_chat_config.h"
#include "clients/ravelin/model_docs_inner.h"
#include "clients/ravelin/model_interrupt_end_payload1_data.h"
#include "clients/ravelin/model_interrupt_start_payload1_data.h"
#include "clients/ravelin/model_paginated_event_response.h"
#include "clients/ravelin/model_project_chat_config.h"
#include "clients/ravelin/model_stream_agent_events200_response.h"
#include "clients/ravelin/model_stream_chat_events200_response.h"
#include "clients/ravelin/model_user_response_data.h"
#include "clients/ravelin/model_user_response_request.h"
#include "clients/ravelin/test_support.h"

namespace rv = clients::ravelin;

namespace unions_test {

using ravelin_test::Canonical;
using ravelin_test::Chosen;
using ravelin_test::ChosenThrough;
using ravelin_test::Decoder;
using ravelin_test::Outcome;
using ravelin_test::Run;

// Wraps the decoding of one union type in a Decoder. The model type disappears behind the common
// signature, so rows of one table can mix unions, as the event table does with its page, chat
// stream and run stream rows.
template <class U>
Decoder Union() {
  // Run passes the decoded model to the inner lambda only when UnmarshalJSON succeeded, so a
  // failed row carries an error and an empty member name. A body that decodes but sets no member
  // gives "-" instead.
  return [](std::string_view j) { return Run<U>(j, [](const U& u) { return Chosen(u); }); };
}
// The variant for a union that holds another union. Both template arguments are deduced from the
// member pointer, so the caller names just the field, which has to be a std::optional of the inner
// union.
template <class U, class Inner>
Decoder Through(const std::optional<Inner> U::* inner) {
  // The member pointer is captured by value because the returned Decoder outlives this call: the
  // constants below keep it for the whole run. ChosenThrough looks inside the inner union when
  // that is set and falls back to the outer union's own members otherwise.
  return [inner](std::string_view j) { return Run<U>(j, [inner](const U& u) { return ChosenThrough(u, inner); }); };
}

// Plain Chosen on the outer union would stop at the inner union and give the same name for fileAdd
// and gitDiff. Going through the member yields FileAddStartData and GitDiffStartData.
const Decoder kStart = Through(&rv::AnyToolStart::AnyToolStartAnyOf);
// The numbered twins are separate types with rules of their own. The ToolInputs rows feed the same
// issueList body with status "reopened" to kStart and to kStart1 and expect different members.
const Decoder kStart1 = Through(&rv::AnyToolStart1::AnyToolStart1AnyOf);
const Decoder kStart2 = Through(&rv::AnyToolStart2::AnyToolStart2AnyOf);
const Decoder kEnd = Through(&rv::AnyToolEnd::AnyToolEndAnyOf);
const Decoder kEnd2 = Through(&rv::AnyToolEnd2::AnyToolEnd2AnyOf);

// One row of a table. Rows are written as positional brace lists, so the order of the fields is
// part of every table below; a new field belongs at the end or all rows must change.
struct UnionCase {
  const char* name;
  // Held per row rather than per table, which lets a single table compare several unions on
  // similar bodies.
  Decoder decode;
  const char* input;
  // The text "-" is a real expectation and differs from nullptr: decoding succeeded but the union
  // holds no member, as for the body null in the tool tables.
  const char* member;   // member chosen, or nullptr when decoding fails
  // An empty text also differs from nullptr. The row "null" of ToolInputs expects "" as output,
  // while nullptr there would demand that the text null be written back. A row that expects
  // failure must give the error text here, since it is compared without a null check.
  const char* written;  // error text when it fails; else the output, nullptr: the input itself
};

// Returns void because the ASSERT macros of GoogleTest need that. A fatal failure leaves this
// function but not the caller's loop, so the remaining rows of the table still run.
void Check(const UnionCase& c) {
  // All rows fail at the same few source lines below, so the trace is what tells the reader which
  // row was at fault.
  SCOPED_TRACE(c.name);
  Outcome o = c.decode(c.input);
  if (c.member == nullptr) {
    // If a body that should be refused decodes after all, o.error is empty and the comparison
    // fails, so unexpected success is caught here as well.
    EXPECT_EQ(o.error, c.written);
    return;
  }
  // Fatal, because Run returns early on an error and leaves member and written empty; going on
  // would add two misleading failures to the real one.
  ASSERT_EQ(o.error, "");
  EXPECT_EQ(o.member, c.member);
  // Canonical sorts keys but drops nothing. The input
  // {"toolType":"fileAdd","filePath":"a","intent":null} must come back as
  // {"filePath":"a","intent":null,"toolType":"fileAdd"}, so a lost null or a lost unknown key
  // fails the row. A failure to write shows up here too, since Run then puts "marshal error: " and
  // the reason into written.
  EXPECT_EQ(o.written, c.written != nullptr ? std::string(c.written) : Canonical(c.input));
}

// Tool inputs degrade instead of failing when the tool is named: fileAdd with "path" in place of
// "filePath", or a status outside the list, becomes UnknownToolStartData with its body intact. A
// body with other keys but no toolType ends there too. Errors remain for an empty object and for a
// toolType that is a number.
TEST(RavelinUnions, ToolInputs) {
  // Two pairs of rows are meant to be read together. Status "reopened" is unknown to kStart but
  // kept by IssueListStartData1, and {} is an error for kStart but an empty union for kStart1. The
  // issueAdd row spells out its output because the round trip is not exact: severity goes in as
  // null and comes back as "".
  const UnionCase cases[] = {
      {"file", kStart, R"({"toolType":"fileAdd","filePath":"a","intent":null})", "FileAddStartData", nullptr},
      {"diff", kStart, R"({"toolType":"gitDiff","filePaths":["a"],"statOnly":false,"refCommit":"HEAD"})",
       "GitDiffStartData", nullptr},
      {"issue", kStart,
       R"({"toolType":"issueList","status":"open","syncStatus":null,"severity":"high","pathPrefix":null})",
       "IssueListStartData", nullptr},
      {"rule, named in the other word order", kStart, R"({"toolType":"editRule","autoApplied":true})",
       "RuleEditStartData", nullptr},
      {"only the tool name", kStart, R"({"toolType":"ruleRead"})", "RuleReadStartData", nullptr},
      {"project logs", kStart, R"({"toolType":"loadLogs","offset":0,"chunkSize":200})", "LoadLogsStartData", nullptr},
      {"workflow", kStart, R"({"toolType":"think","reflect":"r","convey":null})", "ThinkStartData", nullptr},
      {"memory", kStart, R"({"toolType":"memoryRead","memoryIds":["m"]})", "MemoryReadStartData", nullptr},
      {"mcp call", kStart, R"({"toolType":"mcp","server":"s","tool":"t"})", "McpCallStartData", nullptr},
      {"past discovery", kStart, R"({"toolType":"pastDiscoveryRead","runId":"r"})", "PastDiscoveryReadStartData",
       nullptr},
      {"tool without input record", kStart, R"({"toolType":"todo","items":[1,"a",null]})", "UnknownToolStartData",
       nullptr},
      {"unlisted tool", kStart, R"({"toolType":"shell","cmd":"ls"})", "UnknownToolStartData", nullptr},
      {"named tool whose input does not fit", kStart, R"({"toolType":"fileAdd","path":"a"})", "UnknownToolStartData",
       nullptr},
      {"enumeration outside its list", kStart,
       R"({"toolType":"issueList","status":"reopened","syncStatus":null,"severity":null,"pathPrefix":null})",
       "UnknownToolStartData", nullptr},
      {"first twin keeps the text", kStart1,
       R"({"toolType":"issueList","status":"reopened","syncStatus":null,"severity":null,"pathPrefix":null})",
       "IssueListStartData1", nullptr},
      {"second twin", kStart2,
       R"({"toolType":"issueAdd","name":"n","filePath":"f","lineStart":1,"lineEnd":1,"severity":null,"confidence":1,"complexityOfFix":"small","sizeOfFix":"small","description":"d"})",
       "IssueAddStartData2",
       R"({"complexityOfFix":"small","confidence":1,"description":"d","filePath":"f","lineEnd":1,"lineStart":1,"name":"n","severity":"","sizeOfFix":"small","toolType":"issueAdd"})"},
      {"no tool named", kStart, R"({"path":"a","pattern":"*.cc"})", "UnknownToolStartData", nullptr},
      {"null", kStart, "null", "-", ""},
      {"empty object", kStart, "{}", nullptr, "data failed to match schemas in anyOf(AnyToolStart)"},
      {"empty object, numbered", kStart1, "{}", "-", ""},
      {"tool name of the wrong type", kStart, R"({"toolType":3})", nullptr,
       "data failed to match schemas in anyOf(AnyToolStart)"},
  };
  for (const auto& c : cases) Check(c);
}

// Results treat a missing tool name more strictly than inputs do. With no toolType, filePath and
// contentBefore fit one shape and give FileDeleteEndData, while filePath and contentAfter fit two
// and are refused; the first row has the same two keys plus toolType fileAdd and is accepted. A
// named tool without a record, such as planEdit, still gets the unknown member.
TEST(RavelinUnions, ToolResults) {
  // The row for kEnd2 states its output for the same reason as the one in ToolInputs: the null
  // severity of the nested issue is written as "". Its status "gone" is kept as plain text.
  const UnionCase cases[] = {
      {"file", kEnd, R"({"toolType":"fileAdd","filePath":"a","contentAfter":"b"})", "FileAddEndData", nullptr},
      {"diff", kEnd, R"({"toolType":"changesetDiff","files":[{"path":"p","status":"M","patch":null}],"statOnly":true})",
       "ChangesetDiffEndData", nullptr},
      {"issue", kEnd,
       R"({"toolType":"issueSummary","issueCount":1,"fileCount":1,"issues":[{"id":"i","displayId":"I-1","name":"n","severity":"low","filePath":"f","lineStart":1,"lineEnd":2}]})",
       "IssueSummaryEndData", nullptr},
      {"scan", kEnd, R"({"toolType":"scanV2Start","userPrompt":"u","rules":[],"targetIssueCount":null})",
       "ScanV2StartEndData", nullptr},
      {"rule", kEnd, R"({"toolType":"ruleList","rules":["a"],"mdFallback":"m"})", "RuleListEndData", nullptr},
      {"scores", kEnd,
       R"({"toolType":"loadScores","aggregatedScore":0.5,"tasks":[{"task":"t","models":[{"name":"m","score":1}]}]})",
       "LoadScoresEndData", nullptr},
      {"machine", kEnd, R"({"toolType":"machineInfo","cpuCount":8,"os":null})", "MachineInfoEndData", nullptr},
      {"suggestion", kEnd,
       R"({"toolType":"suggestTargets","ctaLabel":"Go","targets":[{"file_path":"f","line_start":1,"line_end":2,"content":"c","description":"d","tag":null}],"description":"d"})",
       "SuggestTargetsEndData", nullptr},
      {"workflow", kEnd,
       R"({"toolType":"todo","groups":[{"id":"g","description":"d","sub_items":[{"id":"s","description":"x","done":true}]}],"total":1})",
       "TodoEndData", nullptr},
      {"mcp call", kEnd, R"({"toolType":"mcp","server":"s","tool":"t"})", "McpCallEndData", nullptr},
      {"past discovery", kEnd, R"({"toolType":"pastDiscoveryList","runs":[{"id":"r"}],"total":1})",
       "PastDiscoveryListEndData", nullptr},
      {"tool without result record", kEnd, R"({"toolType":"planEdit","plan":{"a":1}})", "UnknownToolEndData", nullptr},
      {"second twin", kEnd2,
       R"({"toolType":"issueList","issues":[{"id":"i","displayId":"d","name":"n","ruleId":"r","severity":null,"status":"gone","syncStatus":"current","filePath":"f","lineStart":1,"lineEnd":1}],"page":1,"totalPages":1,"totalDocs":1,"shown":1,"hasNextPage":false})",
       "IssueListEndData2",
       R"({"hasNextPage":false,"issues":[{"displayId":"d","filePath":"f","id":"i","lineEnd":1,"lineStart":1,"name":"n","ruleId":"r","severity":"","status":"gone","syncStatus":"current"}],"page":1,"shown":1,"toolType":"issueList","totalDocs":1,"totalPages":1})"},
      // Without a tool name the shape decides, as far as it can.
      {"no tool named, one shape fits", kEnd, R"({"filePath":"a","contentBefore":"b"})", "FileDeleteEndData", nullptr},
      {"no tool named, two shapes fit", kEnd, R"({"filePath":"a","contentAfter":"b"})", nullptr,
       "data failed to match schemas in anyOf(AnyToolEnd)"},
      {"null", kEnd, "null", "-", ""},
  };
  for (const auto& c : cases) Check(c);
}

// Builds the whole event at compile time by joining adjacent literals, so both arguments must be
// string literals and the result can sit in a const char* field. With "assistant.end" and
// {"id":"a"} it gives
// {"eventId":"e","agentRunId":"r","type":"assistant.end","payload":{"id":"a"},"timestamp":"2026-01-02T03:04:05Z"}.
// Commas inside a raw literal do not split macro arguments, and the word type inside the literals
// is not replaced.
#define ENVELOPE(type, payload) \
  R"({"eventId":"e","agentRunId":"r","type":")" type R"(","payload":)" payload R"(,"timestamp":"2026-01-02T03:04:05Z"})"
// The form used for the stream unions: the same envelope without a timestamp. The payload goes in
// as JSON text without quotes, the type goes between quotes that the macro supplies.
#define STREAMED(type, payload) R"({"agentRunId":"r","eventId":"e","payload":)" payload R"(,"type":")" type R"("})"

// A known type commits the decoder to its member: assistant.delta without delta reports the error
// of that member, with the path payload.delta, and no other shape is tried. An unknown type is
// matched by shape instead. For run.end the payload {"note":"x"} fits SessionStartEvent alone and
// the type run.end survives the round trip, while {"id":"x"} fits several events and is refused.
TEST(RavelinUnions, Events) {
  const Decoder page = Union<rv::DocsInner>();
  // Unlike the tool unions, where null leaves an empty union, null is an error here, reported as
  // matching more than one schema. The last three rows use the stream unions, whose members carry
  // numbers: ToolEndEvent1 accepts a toolType of "anything" with an empty output, and the run
  // stream mixes ToolStartEvent2 with SessionEndEvent1.
  const UnionCase cases[] = {
      {"assistant start", page, ENVELOPE("assistant.start", R"({"id":"a"})"), "AssistantStartEvent", nullptr},
      {"assistant delta", page, ENVELOPE("assistant.delta", R"({"id":"a","delta":"Hi"})"), "AssistantDeltaEvent",
       nullptr},
      {"assistant end", page, ENVELOPE("assistant.end", R"({"id":"a"})"), "AssistantEndEvent", nullptr},
      {"user", page, ENVELOPE("user.message", R"({"id":"u","message":"m"})"), "UserEvent", nullptr},
      {"task started", page, ENVELOPE("task.started", R"({"taskId":"t"})"), "TaskStartedEvent", nullptr},
      {"task completed", page, ENVELOPE("task.completed", R"({"taskId":"t"})"), "TaskCompletedEvent", nullptr},
      {"model changed", page, ENVELOPE("model.changed", R"({"modelId":"m","previousModelId":null})"),
       "ModelChangedEvent", nullptr},
      {"session start", page, ENVELOPE("session.start", R"({"id":"s","nested":{"a":[1,true]}})"), "SessionStartEvent",
       nullptr},
      {"session end", page, ENVELOPE("session.end", R"({"status":"done","finishReason":"turn_complete"})"),
       "SessionEndEvent", nullptr},
      {"interrupt start", page,
       ENVELOPE("interrupt.start", R"({"id":"i","data":{"interruptType":"editRule","modifiedMarkdown":"m"}})"),
       "InterruptStartEvent", nullptr},
      {"interrupt end", page,
       ENVELOPE("interrupt.end", R"({"id":"i","data":{"interruptType":"editRule","approved":true}})"),
       "InterruptEndEvent", nullptr},
      {"tool start", page,
       ENVELOPE(
           "tool.start",
           R"({"id":"t","internalToolName":"read","toolType":"fileRead","input":{"toolType":"fileRead","path":"a","startLine":1,"lineCount":5}})"),
       "ToolStartEvent", nullptr},
      {"tool update", page,
       ENVELOPE("tool.update", R"({"id":"t","internalToolName":"read","data":{"mdFallback":"x"}})"), "ToolUpdateEvent",
       nullptr},
      {"tool end", page,
       ENVELOPE(
           "tool.end",
           R"({"id":"t","internalToolName":"read","status":"ok","output":{"toolType":"fileRead","startLine":1,"endLine":5}})"),
       "ToolEndEvent", nullptr},
      {"named kind whose payload does not fit", page, ENVELOPE("assistant.delta", R"({"id":"a"})"), nullptr,
       "payload.delta: no value given for required property delta"},
      {"unknown kind, free payload", page, ENVELOPE("run.end", R"({"note":"x"})"), "SessionStartEvent", nullptr},
      {"unknown kind, payload of several kinds", page, ENVELOPE("run.end", R"({"id":"x"})"), nullptr,
       "data matches more than one schema in oneOf(DocsInner)"},
      {"null", page, "null", nullptr, "data matches more than one schema in oneOf(DocsInner)"},
      {"chat stream", Union<rv::StreamChatEvents200Response>(),
       STREAMED("tool.end", R"({"id":"t","internalToolName":"x","status":"ok","toolType":"anything","output":{}})"),
       "ToolEndEvent1", nullptr},
      {"run stream", Union<rv::StreamAgentEvents200Response>(),
       STREAMED("tool.start", R"({"id":"t","internalToolName":"x","input":{"toolType":"finish","reason":null}})"),
       "ToolStartEvent2", nullptr},
      {"run stream session end twin", Union<rv::StreamAgentEvents200Response>(),
       STREAMED("session.end", R"({"status":"s","finishReason":"later"})"), "SessionEndEvent1", nullptr},
  };
  for (const auto& c : cases) Check(c);
}

TEST(RavelinUnions, EventPage) {
  // The leading std::string makes every + a string concatenation; two bare literals cannot be
  // added.
  const std::string page = std::string(R"({"docs":[)") + ENVELOPE("assistant.delta", R"({"id":"a","delta":"d"})") +
                           "," + ENVELOPE("session.end", R"({"status":"done"})") +
                           R"(],"hasMore":true,"nextCursor":"c","totalDocs":null})";
  // Run is called without a naming function, so o.member stays empty. The unions sit one level
  // down in docs and are examined separately below.
  Outcome o = ravelin_test::Run<rv::PaginatedEventResponse>(page);
  ASSERT_EQ(o.error, "");
  // Also covers the fields around the list: the null totalDocs has to be written as null and not
  // left out.
  EXPECT_EQ(o.written, Canonical(page));
  rv::PaginatedEventResponse p;
  // Decoded a second time because Run keeps its model to itself and hands back text alone.
  ASSERT_TRUE(p.UnmarshalJSON(page));
  // Fatal, since the next lines index both elements and would read past the end of a shorter list.
  ASSERT_EQ(p.GetDocs().size(), 2u);
  // The two events have different types, so this pair of checks also shows that each element is
  // resolved by itself and that the order is kept.
  EXPECT_EQ(Chosen(p.GetDocs()[0]), "AssistantDeltaEvent");
  EXPECT_EQ(Chosen(p.GetDocs()[1]), "SessionEndEvent");
}

// Without a usable interruptType the shape decides, and it must be unambiguous. {"rules":[]} fits
// only the delete rule start, and the type "other" with an interruptId gives
// DiscoveryApprovalInterruptStart with "other" preserved. {"approved":true} fits more than one
// answer and is refused.
TEST(RavelinUnions, InterruptsAndResumes) {
  const Decoder start = Union<rv::AnyInterruptStartData>();
  const Decoder end = Union<rv::AnyInterruptEndData>();
  // The resume union lists the interrupt answers beside the plain reply as members of its own, so
  // Union is enough and no Through is needed to get the name DeleteRuleInterruptEnd.
  const Decoder resume = Union<rv::AnyResume>();
  const UnionCase cases[] = {
      {"delete rule", start,
       R"({"interruptType":"deleteRule","interruptId":"i","parentToolType":"ruleDelete","rules":[{"ruleId":"r","displayId":"R-1","name":"n","description":"d"}]})",
       "DeleteRuleInterruptStart", nullptr},
      {"discovery approval", start,
       R"({"interruptType":"discoveryApproval","pendingExperimentIds":["e"],"message":"ok?"})",
       "DiscoveryApprovalInterruptStart", nullptr},
      {"edit rule", start, R"({"interruptType":"editRule","originalMarkdown":null,"modifiedMarkdown":"m"})",
       "EditRuleInterruptStart", nullptr},
      {"options bundle", start,
       R"({"interruptType":"optionsBundle","questions":[{"question":"q","choices":["a","b"]}]})",
       "OptionsBundleInterruptStart", nullptr},
      {"no type, one shape fits", start, R"({"rules":[]})", "DeleteRuleInterruptStart", nullptr},
      {"unknown type", start, R"({"interruptType":"other","interruptId":"i"})", "DiscoveryApprovalInterruptStart",
       nullptr},
      {"numbered start keeps any tool", Union<rv::InterruptStartPayload1Data>(),
       R"({"interruptType":"editRule","parentToolType":"ruleEdit","modifiedMarkdown":"m"})", "EditRuleInterruptStart1",
       nullptr},
      {"delete rule answer", end, R"({"interruptType":"deleteRule","interruptId":"i","approved":true})",
       "DeleteRuleInterruptEnd", nullptr},
      {"edit rule answer", end, R"({"interruptType":"editRule","userPrompt":null,"approved":false})",
       "EditRuleInterruptEnd", nullptr},
      {"discovery answer", end,
       R"({"interruptType":"discoveryApproval","experimentDecisions":[{"experimentId":"e","queue":true,"feedback":null}]})",
       "DiscoveryApprovalInterruptEnd", nullptr},
      {"options answer", end, R"({"interruptType":"optionsBundle","answers":[{"index":0,"selected":"a"}]})",
       "OptionsBundleInterruptEnd", nullptr},
      {"numbered answer", Union<rv::InterruptEndPayload1Data>(), R"({"interruptType":"optionsBundle","answers":[]})",
       "OptionsBundleInterruptEnd1", nullptr},
      {"answer without type", end, R"({"approved":true})", nullptr,
       "data matches more than one schema in oneOf(AnyInterruptEndData)"},
      {"plain reply", resume, R"({"interruptType":"userPrompt","message":"hi","skip_interaction":null})",
       "UserResponseData", nullptr},
      {"answer as resume", resume, R"({"interruptType":"deleteRule","approved":false})", "DeleteRuleInterruptEnd",
       nullptr},
      {"null", resume, "null", nullptr, "data matches more than one schema in oneOf(AnyResume)"},
  };
  for (const auto& c : cases) Check(c);
}

// There is no unknown member to fall back on here. {"mode":"x","project_id":"p"} is refused as
// ambiguous, and the same body with mode code_snippet is refused for its missing version_id. The
// error has no path in front because the property is at the top level of the body.
TEST(RavelinUnions, ChatConfigurations) {
  const Decoder cfg = Union<rv::ChatConfig>();
  const UnionCase cases[] = {
      {"changeset", cfg,
       R"({"mode":"changeset_coder","project_id":"p","changeset_id":"c","file_focus_ranges":[{"file_path":"f","start_line":1,"end_line":null}]})",
       "ChangesetCoderChatConfig", nullptr},
      {"snippet", cfg, R"({"mode":"code_snippet","project_id":"p","version_id":"v"})", "CodeSnippetChatConfig",
       nullptr},
      {"discovery", cfg, R"({"mode":"discovery","project_id":"p","discovery_run_id":"d","discovery_version_id":null})",
       "DiscoveryChatConfig", nullptr},
      {"global", cfg, R"({"mode":"global"})", "GlobalChatConfig", nullptr},
      {"memories", cfg, R"({"mode":"memories","selected_memory_id":"m"})", "MemoriesChatConfig", nullptr},
      {"project build", cfg, R"({"mode":"project_build","project_id":"p"})", "ProjectBuildChatConfig", nullptr},
      {"project", cfg, R"({"mode":"project","project_id":"p"})", "ProjectChatConfig", nullptr},
      {"project targets", cfg, R"({"mode":"project_opt_targets","project_id":"p","auto_create_targets":true})",
       "ProjectOptTargetsChatConfig", nullptr},
      {"no mode, one shape fits", cfg, R"({"selected_memory_id":"m"})", "MemoriesChatConfig", nullptr},
      {"unknown mode", cfg, R"({"mode":"x","project_id":"p"})", nullptr,
       "data matches more than one schema in oneOf(ChatConfig)"},
      {"named mode whose body does not fit", cfg, R"({"mode":"code_snippet","project_id":"p"})", nullptr,
       "no value given for required property version_id"},
  };
  for (const auto& c : cases) Check(c);
}

// Task requests behave like tool inputs and not like chat configurations: a chat task with effort
// "extreme" is not an error but becomes UnknownTaskRequest, body intact. So a caller that finds
// this member cannot conclude that the task_type was unknown. With no task_type,
// {"project_id":"p"} fits IssueSyncRequest and {} fits nothing.
TEST(RavelinUnions, TaskRequests) {
  const Decoder task = Union<rv::AgentInputTypes>();
  // The chat and basic_chat rows also carry a nested union, in chat_config and interrupt_response,
  // so they check that inner unions survive the round trip.
  const UnionCase cases[] = {
      {"chat", task,
       R"({"task_type":"chat","user_prompt":"u","compact":false,"version":1,"effort":null,"chat_config":{"mode":"project","project_id":"p"}})",
       "ChatAgentRequest", nullptr},
      {"basic chat", task,
       R"({"task_type":"basic_chat","user_prompt":"u","interrupt_response":{"interruptType":"optionsBundle","answers":[{"index":1}]}})",
       "BasicChatRequest", nullptr},
      {"changeset coder", task,
       R"({"task_type":"changeset_coder","user_prompt":"u","project_id":"p","changeset_id":"c","changeset_validation":{"commands":[{"order":1,"command":"make"}]}})",
       "ChangesetCoderRequest", nullptr},
      {"spec coder", task, R"({"task_type":"customspec_coder","spec_id":"s","prompt_id":"p","context":[]})",
       "CustomSpecCoderRequest", nullptr},
      {"spec split", task, R"({"task_type":"customspec_split","spec_id":"s","prompt_id":null})",
       "CustomSpecSplitRequest", nullptr},
      {"discovery", task, R"({"task_type":"discovery","project_id":"p","discovery_run_id":"d","num_versions":3})",
       "DiscoveryRequest", nullptr},
      {"experiment review", task, R"({"task_type":"experiment_review","discovery_run_id":"d","experiment_ids":["e"]})",
       "ExperimentReviewRequest", nullptr},
      {"genetic coder", task,
       R"({"task_type":"ga_coder","ai_run_id":"a","project_id":"p","spec_id":"s","objective_prompt_id":"o","population_size":8})",
       "GaCoderRequest", nullptr},
      {"issue coder", task, R"({"task_type":"issue_coder","project_id":"p","changeset_id":"c","issue_ids":["i"]})",
       "IssueCoderRequest", nullptr},
      {"issue sync", task, R"({"task_type":"issue_sync","project_id":"p","head_sha":null})", "IssueSyncRequest",
       nullptr},
      {"maintain", task, R"({"task_type":"maintain","project_id":"p","user_prompt":"u"})", "MaintainRequest", nullptr},
      {"planned coder", task,
       R"({"task_type":"mirel_coder","user_prompt":"u","mirel_id":"m","project_id":"p","changeset_id":"c"})",
       "MirelCoderRequest", nullptr},
      {"scan", task, R"({"task_type":"scan","project_id":"p","rule_ids":["r"],"max_dispatch_cycles":null})",
       "ScanRequest", nullptr},
      {"scan v2", task, R"({"task_type":"scan_v2","user_prompt":"u","project_id":"p","explore_effort":"low"})",
       "ScanV2Request", nullptr},
      {"target generation", task, R"({"task_type":"target_generation","project_id":"p","user_goal":"g"})",
       "TargetGenerationRequest", nullptr},
      {"kind without its own record", task, R"({"task_type":"plan","project_id":"p","extra":{"a":1}})",
       "UnknownTaskRequest", nullptr},
      {"named kind whose body does not fit", task, R"({"task_type":"chat","effort":"extreme","user_prompt":"u"})",
       "UnknownTaskRequest", nullptr},
      {"no kind, one shape fits", task, R"({"project_id":"p"})", "IssueSyncRequest", nullptr},
      {"no kind, nothing fits", task, "{}", nullptr, "data failed to match schemas in anyOf(AgentInputTypes)"},
  };
  for (const auto& c : cases) Check(c);
}

// The chat request and the reply to a chat, as the program builds them,
// byte for byte, and read back into the members that were set.
TEST(RavelinUnions, ChatBodies) {
  rv::ProjectChatConfig project;
  project.SetProjectId("p-1");
  // The mode is set by hand like any other field; it is the key by which the configuration is
  // recognised when the text is read back.
  project.SetMode("project");
  rv::ChatConfig cfg;
  // A union is built by assigning the member itself. One member should be set, as Chosen reports
  // the first one present.
  cfg.ProjectChatConfig = project;
  rv::ChatAgentRequest chat;
  // An explicitly set false must still appear in the text, as "compact":false in the expected
  // body.
  chat.SetCompact(false);
  chat.SetVersion(1);
  chat.SetTaskType("chat");
  chat.SetUserPrompt("Why <this>?");
  chat.SetModelId("m-1");
  chat.SetChatConfig(cfg);
  rv::AgentInputTypes input;
  input.ChatAgentRequest = chat;
  const std::string want_chat =
      R"({"chat_config":{"mode":"project","project_id":"p-1"},"compact":false,"model_id":"m-1","task_type":"chat",)"
      R"("user_prompt":"Why \u003cthis\u003e?","version":1})";
  // The union adds no wrapper of its own; the text is the object of the chat request.
  auto text = input.MarshalJSON();
  // Fatal, because text is dereferenced next and holds nothing when writing failed.
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, want_chat);
  rv::AgentInputTypes back;
  ASSERT_TRUE(back.UnmarshalJSON(*text));
  // Fatal for the same reason: the checks below reach through this member, which is empty if
  // task_type led to another one.
  ASSERT_TRUE(back.ChatAgentRequest.has_value());
  EXPECT_EQ(Chosen(back.ChatAgentRequest->GetChatConfig()), "ProjectChatConfig");
  // The escapes are a matter of the text alone; reading turns them back into the plain characters.
  EXPECT_EQ(back.ChatAgentRequest->GetUserPrompt(), "Why <this>?");

  // skip_interaction is left unset here and is missing from the expected text, whereas the "plain
  // reply" row reads it as null and gets null back. Unset and null are thus different states.
  rv::UserResponseData reply;
  reply.SetInterruptType("userPrompt");
  reply.SetMessage("yes");
  rv::AnyResume resume;
  resume.UserResponseData = reply;
  rv::UserResponseRequest body;
  body.SetInputData(resume);
  auto sent = body.MarshalJSON();
  ASSERT_TRUE(sent.has_value());
  // The resume union appears directly as the value of inputData, again without a level for the
  // union itself.
  EXPECT_EQ(*sent, R"({"inputData":{"interruptType":"userPrompt","message":"yes"}})");
  rv::UserResponseRequest read;
  ASSERT_TRUE(read.UnmarshalJSON(*sent));
  EXPECT_EQ(Chosen(read.GetInputData()), "UserResponseData");
  EXPECT_EQ(read.GetInputData().UserResponseData->GetMessage(), "yes");
}

}  // namespace unions_test
