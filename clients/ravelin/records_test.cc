// Record rules of the agent-service models, one row per rule that has its
// own edge: required-key checks, required nullable lists, enumerations and
// the twins that read them as text, 32-bit floats, kept extra keys, event
// time stamps and tool names.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "clients/ravelin/client_fwd.h"
#include "clients/ravelin/model_any_tool_start.h"
#include "clients/ravelin/model_assistant_delta_event.h"
#include "clients/ravelin/model_assistant_delta_event1.h"
#include "clients/ravelin/model_bundled_question.h"
#include "clients/ravelin/model_custom_spec_split_request.h"
#include "clients/ravelin/model_file_add_start_data.h"
#include "clients/ravelin/model_file_edit_end_data.h"
#include "clients/ravelin/model_file_read_end_data.h"
#include "clients/ravelin/model_git_diff_start_data.h"
#include "clients/ravelin/model_issue_add_start_data.h"
#include "clients/ravelin/model_issue_add_start_data1.h"
#include "clients/ravelin/model_issue_summary_end_data.h"
#include "clients/ravelin/model_issue_summary_item.h"
#include "clients/ravelin/model_issue_summary_item1.h"
#include "clients/ravelin/model_issue_summary_item2.h"
#include "clients/ravelin/model_machine_info_end_data.h"
#include "clients/ravelin/model_model_score.h"
#include "clients/ravelin/model_pr_content_end_data.h"
#include "clients/ravelin/model_pr_content_start_data.h"
#include "clients/ravelin/model_rule_delete_end_data.h"
#include "clients/ravelin/model_scan_v2_start_end_data.h"
#include "clients/ravelin/model_scan_v2_summary_end_data1.h"
#include "clients/ravelin/model_session_end_payload.h"
#include "clients/ravelin/model_session_start_event.h"
#include "clients/ravelin/model_tool_start_payload.h"
#include "clients/ravelin/model_tool_start_payload1.h"
#include "clients/ravelin/model_tool_type.h"
#include "clients/ravelin/model_unknown_task_request.h"
#include "clients/ravelin/model_unknown_tool_end_data.h"
#include "clients/ravelin/model_user_event1.h"
#include "clients/ravelin/test_support.h"

namespace rv = clients::ravelin;

namespace records_test {

using ravelin_test::Canonical;
using ravelin_test::Decoder;
using ravelin_test::Outcome;
using ravelin_test::Run;

// Wraps the shared Run for one record type behind the plain Decoder type, so rows for unrelated
// types can sit in one array and go through the same loop.
template <class T>
Decoder As() {
  // The lambda captures nothing; the type to decode is fixed by T alone, so a row can hold the
  // Decoder for as long as it likes.
  return [](std::string_view j) { return Run<T>(j); };
}

// A row is either an error row, where only the error text is checked and written is ignored, or a
// success row, where the output is checked and then read back in.
struct RecordCase {
  const char* name;
  // Also run a second time, on its own output, for each row that decodes without error.
  Decoder decode;
  const char* input;
  const char* error;    // expected error text, or nullptr
  const char* written;  // expected output; nullptr: the input itself
};

// Required keys are looked up by exact spelling, while filling a field ignores case: "FilePath"
// alone fails for filePath, yet "INTENT" beside a proper "filePath" fills intent. The first
// missing key in field order is the one named. A null meets the required check, since the key is
// there, and then each type decides: a nullable field keeps null, plain text becomes empty, and an
// enumeration refuses it as empty text, which is why that error begins with a blank.
TEST(RavelinRecords, DecodeAndWriteBack) {
  // Errors inside nested records carry their path. In the entry error row the null entry is read
  // as a record with no keys, so its first required key is missing and the text starts with
  // issues[0].id. Number rows sit just past the edge: 2147483648 is one more than an int32 holds,
  // 1e39 is above the largest float of about 3.4e38, and 1.0 is refused for an integer although it
  // is whole. The kept time stamp holds its +02:00 offset and is not turned into UTC.
  const RecordCase cases[] = {
      // A required nullable list holding no list is written as null, so the
      // output reads back; an empty list stays an empty list.
      {"null required nullable list", As<rv::GitDiffStartData>(), R"({"filePaths":null,"statOnly":true})", nullptr,
       nullptr},
      {"empty required nullable list", As<rv::PRContentStartData>(),
       R"({"url":"u","includeDiff":false,"filePatterns":[]})", nullptr, nullptr},
      {"required nullable list missing", As<rv::GitDiffStartData>(), R"({"statOnly":true})",
       "no value given for required property filePaths", nullptr},
      {"required list null", As<rv::RuleDeleteEndData>(), R"({"names":null})", nullptr, nullptr},
      {"first missing key in field order", As<rv::PRContentEndData>(), R"({"number":1,"state":"open"})",
       "no value given for required property title", nullptr},
      {"required key spelled in capitals", As<rv::FileAddStartData>(), R"({"FilePath":"a"})",
       "no value given for required property filePath", nullptr},
      {"other keys match ignoring case", As<rv::FileAddStartData>(), R"({"filePath":"a","INTENT":"x","extra":1})",
       nullptr, R"({"filePath":"a","intent":"x"})"},
      {"null holder and null text", As<rv::FileEditEndData>(),
       R"({"filePath":null,"contentBefore":null,"contentAfter":"a<b"})", nullptr,
       R"({"contentAfter":"a\u003cb","contentBefore":null,"filePath":""})"},
      // Enumerations bind the plain issue records; the twins keep any text.
      {"enumeration refuses other text", As<rv::IssueSummaryItem>(),
       R"({"id":"i","displayId":"d","name":"n","severity":"High","filePath":"f","lineStart":1,"lineEnd":2})",
       "High is not a valid IssueSeverity", nullptr},
      {"first twin keeps the text", As<rv::IssueSummaryItem1>(),
       R"({"id":"i","displayId":"d","name":"n","severity":"High","filePath":"f","lineStart":1,"lineEnd":2})", nullptr,
       nullptr},
      {"second twin reads null as text", As<rv::IssueSummaryItem2>(),
       R"({"id":"i","displayId":"d","name":"n","severity":null,"filePath":"f","lineStart":1,"lineEnd":2})", nullptr,
       R"({"displayId":"d","filePath":"f","id":"i","lineEnd":2,"lineStart":1,"name":"n","severity":""})"},
      {"plain enumeration refuses null", As<rv::IssueAddStartData>(),
       R"({"name":"n","filePath":"f","lineStart":1,"lineEnd":2,"severity":null,"confidence":0.5,"complexityOfFix":null,"sizeOfFix":"small","description":"d"})",
       " is not a valid IssueComplexityOfFix", nullptr},
      {"twin takes null as empty text", As<rv::IssueAddStartData1>(),
       R"({"name":"n","filePath":"f","lineStart":1,"lineEnd":2,"severity":null,"confidence":0.5,"complexityOfFix":null,"sizeOfFix":"huge","description":"d"})",
       nullptr,
       R"({"complexityOfFix":"","confidence":0.5,"description":"d","filePath":"f","lineEnd":2,"lineStart":1,"name":"n","severity":null,"sizeOfFix":"huge"})"},
      {"entry error fails the list", As<rv::IssueSummaryEndData>(), R"({"issueCount":1,"fileCount":1,"issues":[null]})",
       "issues[0].id: no value given for required property id", nullptr},
      {"scan summary twin lists second-twin items", As<rv::ScanV2SummaryEndData1>(),
       R"({"fileCount":1,"issues":[{"id":"i","displayId":"d","name":"n","severity":null,"filePath":"f","lineStart":1,"lineEnd":1}],"targetIssueCount":null,"targetMet":null})",
       nullptr,
       R"({"fileCount":1,"issues":[{"displayId":"d","filePath":"f","id":"i","lineEnd":1,"lineStart":1,"name":"n","severity":""}],"targetIssueCount":null,"targetMet":false})"},
      // 32-bit numbers.
      {"shortest float", As<rv::ModelScore>(), R"({"name":"m","score":0.1})", nullptr, nullptr},
      {"small float in exponent form", As<rv::MachineInfoEndData>(), R"({"ramGb":1e-7,"gpuMemoryGb":1e21})", nullptr,
       R"({"gpuMemoryGb":1e+21,"ramGb":1e-7})"},
      {"float beyond 32 bits", As<rv::MachineInfoEndData>(), R"({"ramGb":1e39})",
       "json: cannot unmarshal number 1e39 into field MachineInfoEndData.ramGb of type float32", nullptr},
      {"integer beyond 32 bits", As<rv::FileReadEndData>(), R"({"startLine":2147483648,"endLine":1})",
       "json: cannot unmarshal number 2147483648 into field FileReadEndData.startLine of type int32", nullptr},
      {"integer with a fraction", As<rv::FileReadEndData>(), R"({"startLine":1.0,"endLine":1})",
       "json: cannot unmarshal number 1.0 into field FileReadEndData.startLine of type int32", nullptr},
      // Records that keep every key they do not declare.
      {"unknown tool result", As<rv::UnknownToolEndData>(), R"({"toolType":"x","a":{"b":[1,null]}})", nullptr, nullptr},
      {"unknown tool result needs its tool", As<rv::UnknownToolEndData>(), R"({"a":1})",
       "no value given for required property toolType", nullptr},
      {"unknown task request", As<rv::UnknownTaskRequest>(), R"({"version":2,"task_type":"x","foo":1})", nullptr,
       nullptr},
      // Events: the base envelope needs its time stamp; a twin ignores one.
      {"time stamp kept", As<rv::AssistantDeltaEvent>(),
       R"({"eventId":"e","agentRunId":"r","type":"assistant.delta","payload":{"id":"a","delta":"d"},"timestamp":"2026-01-02T03:04:05.5+02:00"})",
       nullptr, nullptr},
      {"base envelope without time stamp", As<rv::AssistantDeltaEvent>(),
       R"({"eventId":"e","agentRunId":"r","type":"t","payload":{"id":"a","delta":"d"}})",
       "no value given for required property timestamp", nullptr},
      {"twin envelope ignores the time stamp", As<rv::AssistantDeltaEvent1>(),
       R"({"eventId":"e","agentRunId":"r","type":"t","payload":{"id":"a","delta":"d"},"timestamp":7})", nullptr,
       R"({"agentRunId":"r","eventId":"e","payload":{"delta":"d","id":"a"},"type":"t"})"},
      {"payload key missing", As<rv::UserEvent1>(), R"({"eventId":"e","agentRunId":"r","type":"t","payload":null})",
       "payload.id: no value given for required property id", nullptr},
      {"session end details", As<rv::SessionEndPayload>(),
       R"({"status":"failed","details":{"steps":null,"limit":null,"body":null},"finishReason":"error"})", nullptr,
       R"({"details":{"steps":null},"finishReason":"error","status":"failed"})"},
      {"finish reason outside the list", As<rv::SessionEndPayload>(), R"({"status":"s","finishReason":"Done"})",
       "Done is not a valid FinishReason", nullptr},
      {"tool name outside the list", As<rv::ToolStartPayload>(),
       R"({"id":"t","internalToolName":"x","toolType":"ruleEdit"})", "ruleEdit is not a valid ToolType", nullptr},
      {"twin payload keeps any tool name", As<rv::ToolStartPayload1>(),
       R"({"id":"t","internalToolName":"x","toolType":"ruleEdit","input":null})", nullptr, nullptr},
      {"effort outside the list", As<rv::CustomSpecSplitRequest>(), R"({"spec_id":"s","effort":"extreme"})",
       "extreme is not a valid EffortLevel", nullptr},
      {"question without choices list", As<rv::BundledQuestion>(), R"({"question":"q","choices":null})", nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    // Failures below report only the line in this loop, so the row name is what tells which case
    // broke.
    SCOPED_TRACE(c.name);
    Outcome o = c.decode(c.input);
    // A null error pointer marks a success row. An empty string here would instead send the row
    // down the error branch and skip the checks on its output.
    if (c.error != nullptr) {
      EXPECT_EQ(o.error, c.error);
      // A refused input leaves no output worth comparing, so the write and read-back checks are
      // skipped.
      continue;
    }
    // ASSERT leaves the whole test, so one row that unexpectedly fails to decode also stops the
    // rows after it from running.
    ASSERT_EQ(o.error, "");
    // The input goes through Canonical because rows list keys in a readable order while the writer
    // sorts them: url, includeDiff, filePatterns comes out as filePatterns, includeDiff, url.
    std::string want = c.written != nullptr ? c.written : Canonical(c.input);
    EXPECT_EQ(o.written, want);
    // What a record writes, it reads back the same.
    Outcome again = c.decode(o.written);
    // This catches a writer that drops or alters something the reader insists on. If the required
    // filePaths were left out when it holds no list, the first pass could look fine but this one
    // would report the key as missing.
    EXPECT_EQ(again.error, "");
    // The comparison is with the first output and not the input, because the first pass may change
    // a value. A null severity in the second twin becomes "" once, and must then stay "".
    EXPECT_EQ(again.written, o.written);
  }
}

// Records built in code: what a field never set writes, and what cannot be
// written at all.
TEST(RavelinRecords, BuiltRecordsWrite) {
  // Local to this test because the rows start from finished output and have no decode step.
  struct Built {
    const char* name;
    // Kept as a Result and not as text, since some rows expect writing to fail and the error is
    // needed for the message when another row fails.
    core::Result<std::string> text;
    const char* want;  // nullptr: writing fails
  };
  rv::MachineInfoEndData nan;
  // JSON has no form for NaN, so the writer has to report an error and not put out text that no
  // reader would take.
  nan.SetRamGb(std::numeric_limits<float>::quiet_NaN());
  rv::ScanV2StartEndData zero;
  // Zero is a set value and must come out as 0; a writer that took zero for unset would write null
  // or drop the key.
  zero.SetTargetIssueCount(0);
  rv::ToolStartPayload unlisted;
  // Neither the constructor nor the setter checks the text against the list. The same "ruleEdit"
  // is refused when it is decoded, as a row in the test above shows.
  unlisted.SetToolType(rv::ToolType("ruleEdit"));
  rv::ToolStartPayload empty_input;
  // The union is set but holds no member, so there is nothing to write for input. The failure has
  // to reach the enclosing record and not leave a hole or a null in its output.
  empty_input.SetInput(rv::AnyToolStart{});
  // MarshalJSON runs while this array is being filled, so the setters above must come first; a
  // change made to a record after this point would not show in its row. The fresh rows show that
  // writing does not demand that required fields were set: text comes out as "", numbers as 0 and
  // nullable fields as null.
  const Built cases[] = {
      {"fresh issue input", rv::IssueAddStartData{}.MarshalJSON(),
       R"({"complexityOfFix":"","confidence":0,"description":"","filePath":"","lineEnd":0,"lineStart":0,"name":"","severity":null,"sizeOfFix":""})"},
      {"fresh diff input", rv::GitDiffStartData{}.MarshalJSON(), R"({"filePaths":null,"statOnly":false})"},
      {"fresh list filter", rv::IssueListStartData{}.MarshalJSON(),
       R"({"pathPrefix":null,"severity":null,"status":null,"syncStatus":null})"},
      {"fresh event", rv::SessionStartEvent{}.MarshalJSON(),
       R"({"agentRunId":"","eventId":"","payload":null,"timestamp":null,"type":""})"},
      {"required nullable count set to zero", zero.MarshalJSON(),
       R"({"rules":null,"targetIssueCount":0,"userPrompt":""})"},
      {"setter takes an unlisted tool name", unlisted.MarshalJSON(),
       R"({"id":"","internalToolName":"","toolType":"ruleEdit"})"},
      {"float that is not a number", nan.MarshalJSON(), nullptr},
      {"union without a member inside a record", empty_input.MarshalJSON(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.want == nullptr) {
      // Only the fact of failure is checked, not its wording, so the error text may change without
      // touching these rows.
      EXPECT_FALSE(c.text.has_value());
      continue;
    }
    // Must stay ahead of the next line, which dereferences the Result and may do so only when it
    // holds a value.
    ASSERT_TRUE(c.text.has_value()) << c.text.error().Text();
    EXPECT_EQ(*c.text, c.want);
  }
}

}  // namespace records_test
