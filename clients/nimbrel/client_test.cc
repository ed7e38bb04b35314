// The code-review client against a loopback deployment: what each family of
// operations sends, what fails before sending, how each kind of reply comes
// back, and the record rules that have an edge of their own.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/nimbrel/api_default_api.h"
#include "clients/nimbrel/api_default_rules_api.h"
#include "clients/nimbrel/api_internal_coding_notes_api.h"
#include "clients/nimbrel/api_internal_review_notes_api.h"
#include "clients/nimbrel/api_issue_scans_api.h"
#include "clients/nimbrel/api_issues_api.h"
#include "clients/nimbrel/api_issues_internal_api.h"
#include "clients/nimbrel/api_projects_internal_api.h"
#include "clients/nimbrel/api_pyctuator_api.h"
#include "clients/nimbrel/api_rules_api.h"
#include "clients/nimbrel/api_rules_internal_api.h"
#include "clients/nimbrel/client_fwd.h"
#include "clients/nimbrel/model_http_validation_error.h"
#include "tests/testkit/client_fixture.h"
#include "tests/testkit/client_wire.h"
#include "tests/testkit/fake_deployment.h"

namespace nimbrel = clients::nimbrel;
namespace rt = clients::runtime;

namespace client_test {

using testkit::StatusOf;
using testkit::TextOf;
using testkit::WireCase;

// Drives the client through tables of calls, where a row pairs a lambda that executes one
// operation with either the method, path, query and body expected on the wire or the error text
// expected back. The fixture supplies the client, the call context and the wire recorder, and
// Answer sets the reply that a following operation reads, so it has to come before that operation.
// The reply tests follow a response into Data, the raw Http body or a GenericOpenAPIError. The
// record tests use no fixture: they call UnmarshalJSON and MarshalJSON directly and share the
// kIssue document with the reply tests.
constexpr const char* kRoot = "/nimbrel";

// The base is instantiated with the client type and its two factory functions, and it gets the
// root that the expected paths in the tables leave out. ExpectWire is handed the same kRoot, so
// the two must stay equal.
class NimbrelTest
    : public testkit::WireClientTest<nimbrel::APIClient, &nimbrel::NewConfiguration, &nimbrel::NewAPIClient> {
 public:
  NimbrelTest() : WireClientTest(kRoot) {}
  // Dereferences the fixture's client_, so it may be used only while a test body is running, after
  // the fixture has been set up.
  nimbrel::APIClient& c() { return *client_; }
};

// A failed decode is recorded as a test failure together with the offending text, yet the value is
// still returned. EXPECT is needed here because the ASSERT macros return without a value and would
// not compile in a function returning T.
template <class T>
T Decoded(const std::string& json) {
  T v;
  auto st = v.UnmarshalJSON(json);
  EXPECT_TRUE(st) << TextOf(st) << " for " << json;
  return v;
}

// Gives the record's JSON text, or an empty string after recording a failure, so a comparison that
// follows fails as well instead of reading an absent result.
template <class T>
std::string Encoded(const T& v) {
  auto out = v.MarshalJSON();
  EXPECT_TRUE(out);
  return out ? *out : "";
}

// ------------------------------------------------------------ request shapes

TEST_F(NimbrelTest, RequestShapes) {
  // The request records are built ahead of the table and captured by reference. They have to stay
  // in this scope until ExpectWire has run the lambdas.
  nimbrel::UpdateIssueRequest close;
  close.SetStatus("closed");
  nimbrel::SyncIssuesRequest all;
  // Setting an empty list differs from leaving it unset: this one goes out as "issueIds":[], while
  // the unset defaultRuleIds below goes out as null.
  all.SetIssueIds({});
  nimbrel::ImportDefaultRulesRequest every;  // the list never set: every default rule
  nimbrel::CreateScanRequest scan;
  scan.SetRuleIds({"r1", "r2"});
  // A Nil setter marks the key as present with a null value, so "targetIssueCount":null is
  // written. Without the call the key would not be there at all, as the expected body of the plain
  // update shows for its unset keys.
  scan.SetTargetIssueCountNil();
  nimbrel::FileSyncRequest deleted;
  deleted.SetDeleted({"a.py"});
  nimbrel::ReviewNoteUpdateRequest solved;
  // The status is set before the description, but the body is written in key order, so
  // llmDescription comes ahead of status whatever the order of the setters.
  solved.SetStatus(nimbrel::NoteStatus("solved"));
  solved.SetLlmDescriptionNil();
  nimbrel::NoteUpdateRequest note;
  note.SetLlmDescription("x<y");
  nimbrel::UpdateRuleRequest rename;
  // An empty string counts as a set value. The expected body is {"name":""} and not {}, which
  // shows that presence does not depend on the text.
  rename.SetName("");

  // Columns are the case name, the call, the HTTP method, the path with its query, and the body. A
  // body of std::nullopt means that none is sent, which is different from a body holding {} or
  // null.
  std::vector<WireCase> cases = {
      {"issue list sends its two defaults and nothing else",
       [&] { return StatusOf(c().IssuesAPI->ListProjectIssues(ctx(), "p1").Execute()); }, "GET",
       "/v1/projects/p1/issues?page=1&perPage=10", std::nullopt},
      {"issue list filters and sort travel sorted by name, texts as given",
       [&] {
         // Page(2) replaces the default of 1 while the untouched perPage stays at 10. In the query
         // "src/app x" becomes src%2Fapp+x, with the space as a plus, whereas a space in a path
         // segment becomes %20. The empty DisplayId is still sent, as "displayId=".
         return StatusOf(c().IssuesAPI->ListProjectIssues(ctx(), "p1")
                             .Severity("high")
                             .Sort("severity")
                             .SortOrder("desc")
                             .Page(2)
                             .PathPrefix("src/app x")
                             .DisplayId("")
                             .Execute());
       },
       "GET",
       "/v1/projects/p1/"
       "issues?displayId=&page=2&pathPrefix=src%2Fapp+x&perPage=10&severity=high&sort=severity&sortOrder=desc",
       std::nullopt},
      {"sync list keeps a zero page",
       [&] { return StatusOf(c().IssuesAPI->ListProjectIssueSyncs(ctx(), "p1").Page(0).PerPage(50).Execute()); }, "GET",
       "/v1/projects/p1/issue-syncs?page=0&perPage=50", std::nullopt},
      {"an id is one escaped path segment", [&] { return StatusOf(c().IssuesAPI->GetIssue(ctx(), "a/b c").Execute()); },
       "GET", "/v1/issues/a%2Fb%20c", std::nullopt},
      {"an update writes only what was set",
       [&] { return StatusOf(c().IssuesAPI->UpdateIssue(ctx(), "i1").UpdateIssueRequest(close).Execute()); }, "PATCH",
       "/v1/issues/i1", R"({"status":"closed"})"},
      {"a sync of all outdated issues sends an empty list",
       [&] { return StatusOf(c().IssuesAPI->SyncProjectIssues(ctx(), "p1").SyncIssuesRequest(all).Execute()); }, "POST",
       "/v1/projects/p1/issue-syncs", R"({"issueIds":[]})"},
      {"a scan sends its lists and a null it was given",
       [&] { return StatusOf(c().IssueScansAPI->CreateProjectScan(ctx(), "p1").CreateScanRequest(scan).Execute()); },
       "POST", "/v1/projects/p1/issue-scans", R"({"ruleIds":["r1","r2"],"targetIssueCount":null})"},
      {"scan list", [&] { return StatusOf(c().IssueScansAPI->ListProjectScans(ctx(), "p1").Page(3).Execute()); }, "GET",
       "/v1/projects/p1/issue-scans?page=3&perPage=10", std::nullopt},
      {"a plain rule create sends no body",
       [&] { return StatusOf(c().RulesAPI->CreateProjectRule(ctx(), "p1").Execute()); }, "POST",
       "/v1/projects/p1/rules", std::nullopt},
      {"an import of every default rule sends a null list",
       [&] {
         // The request record itself must be passed even though nothing is set in it, since the
         // operation refuses to run without a body. Its unset list is then written as null.
         return StatusOf(c().RulesAPI->ImportDefaultRules(ctx(), "p1").ImportDefaultRulesRequest(every).Execute());
       },
       "POST", "/v1/projects/p1/rules/import-defaults", R"({"defaultRuleIds":null})"},
      {"a rename to the empty name still writes it",
       [&] { return StatusOf(c().RulesAPI->UpdateProjectRule(ctx(), "p1", "r1").UpdateRuleRequest(rename).Execute()); },
       "PATCH", "/v1/projects/p1/rules/r1", R"({"name":""})"},
      {"rule delete", [&] { return StatusOf(c().RulesAPI->DeleteProjectRule(ctx(), "p1", "r 1").Execute()); }, "DELETE",
       "/v1/projects/p1/rules/r%201", std::nullopt},
      {"default rules page by fifty and repeat appliesTo in order",
       [&] { return StatusOf(c().DefaultRulesAPI->ListDefaultRules(ctx()).AppliesTo({"py", "c++"}).Execute()); }, "GET",
       "/v1/default-rules?appliesTo=py&appliesTo=c%2B%2B&page=1&perPage=50", std::nullopt},
      {"an empty appliesTo sends nothing",
       [&] { return StatusOf(c().DefaultRulesAPI->ListDefaultRules(ctx()).AppliesTo({}).PerPage(10).Execute()); },
       "GET", "/v1/default-rules?page=1&perPage=10", std::nullopt},
      {"file changes",
       [&] {
         // Only the deleted list was set on this record, so no other key shows up in the body.
         return StatusOf(
             c().ProjectsInternalAPI->NotifyProjectFileChangesInternal(ctx(), "p1").FileSyncRequest(deleted).Execute());
       },
       "POST", "/internal/projects/p1/file-changes", R"({"deleted":["a.py"]})"},
      {"internal issue list repeats issueIds",
       [&] {
         // A list parameter becomes one issueIds pair for each element, in the order given, while
         // the keys themselves are sorted. That is why projectId comes last although it was set
         // first.
         return StatusOf(
             c().IssuesInternalAPI->ListIssuesInternal(ctx()).ProjectId("p1").IssueIds({"a", "b"}).Execute());
       },
       "GET", "/internal/issues?issueIds=a&issueIds=b&page=1&perPage=10&projectId=p1", std::nullopt},
      {"notes of an issue use the snake-case key",
       [&] { return StatusOf(c().InternalCodingNotesAPI->GetCodingNotesByIssue(ctx()).IssueId("i1").Execute()); },
       "GET", "/internal/coding-notes?issue_id=i1", std::nullopt},
      {"a coding note is replaced with PUT, markup escaped",
       [&] {
         return StatusOf(c().InternalCodingNotesAPI->UpdateCodingNote(ctx(), "n1").NoteUpdateRequest(note).Execute());
       },
       "PUT", "/internal/coding-notes/n1", R"({"llmDescription":"x\u003cy"})"},
      {"a review note is changed with PATCH, null first by key",
       [&] {
         // SetLlmDescriptionNil is what puts the null in this body; a note whose description was
         // not touched would carry the status alone.
         return StatusOf(
             c().InternalReviewNotesAPI->UpdateReviewNote(ctx(), "n1").ReviewNoteUpdateRequest(solved).Execute());
       },
       "PATCH", "/internal/review-notes/n1", R"({"llmDescription":null,"status":"solved"})"},
      {"internal rule list passes sort texts through",
       [&] {
         // "Name DESC" is no plain field name and the sort order is empty, yet both reach the
         // query as given, so the client does not check sort texts before sending.
         return StatusOf(c().RulesInternalAPI->ListRulesInternal(ctx()).Sort("Name DESC").SortOrder("").Execute());
       },
       "GET", "/internal/rules?page=1&perPage=10&sort=Name+DESC&sortOrder=", std::nullopt},
      {"a monitoring path is probed with OPTIONS",
       [&] { return StatusOf(c().DefaultAPI->OptionsMonitoringThreaddumpOptions(ctx()).Execute()); }, "OPTIONS",
       "/monitoring/threaddump", std::nullopt},
      {"the monitoring index keeps its slash",
       [&] { return StatusOf(c().PyctuatorAPI->GetEndpointsMonitoringGet(ctx()).Execute()); }, "GET", "/monitoring/",
       std::nullopt},
      {"readiness", [&] { return StatusOf(c().PyctuatorAPI->GetReadinessMonitoringReadinessGet(ctx()).Execute()); },
       "GET", "/monitoring/readiness", std::nullopt},
  };
  // The lambdas run inside this call, which compares what the wire recorded with each row under
  // the root.
  testkit::ExpectWire(*wire_, kRoot, cases);
}

// Every probe goes to its own monitoring path with the same request shape.
TEST_F(NimbrelTest, ProbesCoverTheMonitoringPaths) {
  // The lambdas below capture this reference to the service, which belongs to the fixture's client
  // and so outlives them.
  auto& d = *c().DefaultAPI;
  // Each pair holds a call and the last segment of the path it has to reach. A probe wired to a
  // neighbour's path would show up as a mismatch in its own row.
  std::vector<std::pair<std::function<core::Status()>, std::string>> probes = {
      {[&] { return StatusOf(d.OptionsMonitoringDumpOptions(ctx()).Execute()); }, "dump"},
      {[&] { return StatusOf(d.OptionsMonitoringEnvOptions(ctx()).Execute()); }, "env"},
      {[&] { return StatusOf(d.OptionsMonitoringHealthOptions(ctx()).Execute()); }, "health"},
      {[&] { return StatusOf(d.OptionsMonitoringHttptraceOptions(ctx()).Execute()); }, "httptrace"},
      {[&] { return StatusOf(d.OptionsMonitoringInfoOptions(ctx()).Execute()); }, "info"},
      {[&] { return StatusOf(d.OptionsMonitoringLogfileOptions(ctx()).Execute()); }, "logfile"},
      {[&] { return StatusOf(d.OptionsMonitoringLoggersOptions(ctx()).Execute()); }, "loggers"},
      {[&] { return StatusOf(d.OptionsMonitoringMetricsOptions(ctx()).Execute()); }, "metrics"},
      {[&] { return StatusOf(d.OptionsMonitoringThreaddumpOptions(ctx()).Execute()); }, "threaddump"},
      {[&] { return StatusOf(d.OptionsMonitoringTraceOptions(ctx()).Execute()); }, "trace"},
  };
  std::vector<WireCase> cases;
  // Binding by reference matters: path.c_str() points into the strings held by probes, which live
  // until after ExpectWire. With a copy for each turn the pointer would refer to a string already
  // destroyed.
  for (auto& [call, path] : probes)
    cases.push_back({path.c_str(), call, "OPTIONS", "/monitoring/" + path, std::nullopt});
  testkit::ExpectWire(*wire_, kRoot, cases);
}

// ------------------------------------------------------ required parameters

TEST_F(NimbrelTest, MissingRequiredInputsSendNothing) {
  // The message column holds just the parameter name; the fixed rest of the sentence is added
  // where the texts are compared.
  struct Case {
    std::function<core::Status()> call;
    const char* message;
  };
  // The names are those of the parameters, not of the wire keys, so a missing issue id reads
  // issueId even for the operation whose query key is issue_id. Two rows go beyond a missing body:
  // ListIssuesInternal has a filter but lacks projectId, and GetIssue is given an empty id, which
  // counts as missing.
  std::vector<Case> cases = {
      {[&] { return StatusOf(c().IssuesAPI->CreateMaintainChat(ctx(), "p").Execute()); }, "createMaintainChatRequest"},
      {[&] { return StatusOf(c().IssuesAPI->FixIssues(ctx()).Execute()); }, "fixIssueRequest"},
      {[&] { return StatusOf(c().IssuesAPI->GenerateIssuePrompt(ctx(), "p").Execute()); }, "issuePromptRequest"},
      {[&] { return StatusOf(c().IssuesAPI->SyncProjectIssues(ctx(), "p").Execute()); }, "syncIssuesRequest"},
      {[&] { return StatusOf(c().IssuesAPI->UpdateIssue(ctx(), "i").Execute()); }, "updateIssueRequest"},
      {[&] { return StatusOf(c().IssueScansAPI->CreateProjectScan(ctx(), "p").Execute()); }, "createScanRequest"},
      {[&] { return StatusOf(c().RulesAPI->CreateProjectRuleFromMarkdown(ctx(), "p").Execute()); },
       "createRuleFromMarkdownRequest"},
      {[&] { return StatusOf(c().RulesAPI->CreateProjectRuleFromPrompt(ctx(), "p").Execute()); },
       "createRuleFromPromptRequest"},
      {[&] { return StatusOf(c().RulesAPI->ImportDefaultRules(ctx(), "p").Execute()); }, "importDefaultRulesRequest"},
      {[&] { return StatusOf(c().RulesAPI->UpdateProjectRule(ctx(), "p", "r").Execute()); }, "updateRuleRequest"},
      {[&] { return StatusOf(c().RulesAPI->UpdateProjectRuleFromMarkdown(ctx(), "p", "r").Execute()); },
       "updateRuleFromMarkdownRequest"},
      {[&] { return StatusOf(c().ProjectsInternalAPI->NotifyProjectFileChangesInternal(ctx(), "p").Execute()); },
       "fileSyncRequest"},
      {[&] { return StatusOf(c().IssuesInternalAPI->CreateIssueInternal(ctx()).Execute()); },
       "issueCreateInternalRequest"},
      {[&] { return StatusOf(c().IssuesInternalAPI->ListIssuesInternal(ctx()).DisplayId("d").Execute()); },
       "projectId"},
      {[&] { return StatusOf(c().IssuesInternalAPI->ReviseFixIssuesInternal(ctx()).Execute()); },
       "reviseFixIssuesRequest"},
      {[&] { return StatusOf(c().IssuesInternalAPI->SeedIssuesInternal(ctx()).Execute()); }, "seedIssuesRequest"},
      {[&] { return StatusOf(c().IssuesInternalAPI->UpdateIssueInternal(ctx(), "i").Execute()); },
       "updateIssueInternalRequest"},
      {[&] { return StatusOf(c().InternalCodingNotesAPI->CreateCodingNote(ctx()).Execute()); }, "noteCreateRequest"},
      {[&] { return StatusOf(c().InternalCodingNotesAPI->GetCodingNotesByIssue(ctx()).Execute()); }, "issueId"},
      {[&] { return StatusOf(c().InternalCodingNotesAPI->UpdateCodingNote(ctx(), "n").Execute()); },
       "noteUpdateRequest"},
      {[&] { return StatusOf(c().InternalReviewNotesAPI->CreateReviewNote(ctx()).Execute()); }, "noteCreateRequest"},
      {[&] { return StatusOf(c().InternalReviewNotesAPI->GetReviewNotesByIssue(ctx()).Execute()); }, "issueId"},
      {[&] { return StatusOf(c().InternalReviewNotesAPI->UpdateReviewNote(ctx(), "n").Execute()); },
       "reviewNoteUpdateRequest"},
      {[&] { return StatusOf(c().RulesInternalAPI->BulkCreateRulesInternal(ctx()).Execute()); },
       "bulkCreateRulesRequest"},
      {[&] { return StatusOf(c().RulesInternalAPI->RenderRuleMarkdownInternal(ctx()).Execute()); },
       "renderRuleMarkdownRequest"},
      {[&] { return StatusOf(c().RulesInternalAPI->UpdateRuleInternal(ctx(), "r").Execute()); },
       "updateRuleInternalRequest"},
      {[&] { return StatusOf(c().IssuesAPI->GetIssue(ctx(), "").Execute()); }, "issueId"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    auto st = k.call();
    // Stops the test before error() is read from a status that holds success.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string(k.message) + " is required and must be specified");
    // A GenericOpenAPIError stands for a reply that was turned into an error. Here no reply
    // exists, so the error must be of another kind, and callers can use that to tell the two
    // apart.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the whole table: none of the calls above may have put a request on the
  // wire.
  EXPECT_TRUE(wire_->Sent().empty());
}

// ------------------------------------------------------------ result kinds

constexpr const char* kIssue =
    R"({"id":"i1","displayId":"ISS-1","ruleId":"r","scanId":"s","name":"n","severity":"high","sizeOfFix":"small",)"
    R"("complexityOfFix":"small","confidence":0.5,"filePath":"a.py","lineStart":1,"lineEnd":2,"commitSha":"c",)"
    R"("description":"d","status":"open","validity":"not_set","fixStatus":"none","prStatus":null,"syncStatus":"ok",)"
    R"("createdAt":"2026-01-02T03:04:05","updatedAt":"2026-01-02T03:04:05.5+02:00"})";

// Follows replies through the client in three groups: reads that succeed, replies that become
// errors, and operations that have no record to decode. The kind of the operation matters, since a
// text reply fails UpdateIssue but is accepted by DeleteProjectRule.
TEST_F(NimbrelTest, ReplyKinds) {
  // An empty or null 2xx reply is "no record", told apart from a record.
  for (const char* body : {"", "null"}) {
    Answer(200, body);
    // The call itself succeeds here, so a caller has to check Data as well as the result before
    // using the record.
    auto r = c().IssuesAPI->GetIssue(ctx(), "i1").Execute();
    ASSERT_TRUE(r) << TextOf(StatusOf(r));
    EXPECT_FALSE(r->Data.has_value()) << body;
  }
  Answer(200, kIssue);
  auto got = c().IssuesAPI->GetIssue(ctx(), "i1").Execute();
  // Both conditions are needed before the dereferences below: the first says the call succeeded,
  // the second that the reply held a record.
  ASSERT_TRUE(got && got->Data);
  EXPECT_EQ(got->Data->GetCreatedAt().Format(), "2026-01-02T03:04:05Z");  // zone-less reads as UTC
  // kIssue has "prStatus":null and no prUrl key. A null therefore counts as present for this
  // field, and just the missing key counts as absent.
  EXPECT_TRUE(got->Data->HasPrStatus());
  EXPECT_FALSE(got->Data->HasPrUrl());
  EXPECT_EQ(got->Http.body, kIssue);  // the reply keeps the bytes as received

  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string type;
    std::string error;
  };
  // Removing one key from the good document keeps all else valid, so the error can only come from
  // syncStatus. The dumped text may order its keys differently from kIssue, which does no harm
  // because the same string is sent and later compared.
  auto doc = nlohmann::json::parse(kIssue);
  doc.erase("syncStatus");
  std::string noSync = doc.dump();
  // Two rows have status 200 and still end as errors, one because a required key is missing and
  // one because of the content type. The 422 row joins both texts: the status line first, then the
  // path to the spot that failed, detail[0].loc.
  std::vector<Case> cases = {
      {"a missing required key", 200, noSync, "application/json", "no value given for required property syncStatus"},
      {"a reply that is no JSON type", 200, kIssue, "text/html", "undefined response type"},
      {"a plain error status", 404, R"({"detail":"Not Found"})", "application/json", "404 Not Found"},
      {"a validation body that does not decode", 422, R"({"detail":[{"msg":"m"}]})", "application/json",
       "422 Unprocessable Entity: detail[0].loc: no value given for required property loc"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Answer(k.status, k.body, k.type);
    // An empty update record counts as a given body, so the required check passes and the request
    // goes out. Without it the call would fail before any reply was read.
    auto r = c().IssuesAPI->UpdateIssue(ctx(), "i1").UpdateIssueRequest({}).Execute();
    ASSERT_FALSE(r);
    auto* e = r.error().As<rt::GenericOpenAPIError>();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Error(), k.error);
    EXPECT_EQ(e->Body(), k.body);
    // No row yields a model: neither the failed 200 replies, nor the plain 404, nor the 422 whose
    // body could not be decoded. The raw body stays available in all of them.
    EXPECT_EQ(e->ModelAs<nimbrel::HTTPValidationError>(), nullptr);
  }

  // The complete counterpart of the failing 422 row. Its loc mixes a text and a number, "body" and
  // 0, and both have to be accepted for the model to exist.
  Answer(422, R"({"detail":[{"loc":["body",0],"msg":"bad","type":"value_error"}]})");
  auto bad = c().IssueScansAPI->ListProjectScans(ctx(), "p").Execute();
  ASSERT_FALSE(bad);
  auto* e = bad.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(e, nullptr);
  // Compares just the start of the text, because more than the status line may follow it when the
  // model was decoded.
  EXPECT_TRUE(e->Error().starts_with("422 Unprocessable Entity")) << e->Error();
  auto* v = e->ModelAs<nimbrel::HTTPValidationError>();
  ASSERT_NE(v, nullptr);
  // ASSERT rather than EXPECT, since the next line indexes element 0.
  ASSERT_EQ(v->GetDetail().size(), 1u);
  EXPECT_EQ(v->GetDetail()[0].GetMsg(), "bad");

  // Operations without a record succeed on any 2xx, whatever the body.
  Answer(204, "");
  EXPECT_TRUE(c().InternalReviewNotesAPI->DeleteReviewNote(ctx(), "n").Execute());
  // The reply is neither JSON nor declared as such, which would fail an operation with a record.
  // Here nothing is decoded, and the bytes are still handed back in Http.body.
  Answer(200, "not json", "text/plain");
  auto del = c().RulesAPI->DeleteProjectRule(ctx(), "p", "r").Execute();
  ASSERT_TRUE(del);
  EXPECT_EQ(del->Http.body, "not json");
}

// Covers replies that have no fixed record: a free-form map for info, and free JSON for the
// probes. The errors are formed as they are for the typed operations.
TEST_F(NimbrelTest, MonitoringReplies) {
  // A lambda rather than a stored result, because each Answer needs a new request to take effect.
  auto info = [&] { return c().PyctuatorAPI->GetInfoMonitoringInfoGet(ctx()).Execute(); };
  Answer(200, "{}");
  auto empty = info();
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->Data.has_value());  // a present map without entries
  EXPECT_TRUE(empty->Data->empty());
  for (const char* absent : {"", "null"}) {
    Answer(200, absent);
    auto r = info();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->Data.has_value()) << absent;
  }
  Answer(200, R"({"build":{"at":"2026-01-02T03:04:05"},"n":9007199254740993})");
  auto full = info();
  ASSERT_TRUE(full && full->Data);
  // The time inside "build" remains plain text without an added "Z", unlike the typed createdAt in
  // ReplyKinds, which is parsed and formatted again.
  EXPECT_EQ(full->Data->at("build").Value().at("at"), "2026-01-02T03:04:05");  // free values arrive unchanged
  // Valid JSON of the wrong shape: an array cannot fill the map, so the call fails although the
  // status is 200, and the error keeps the body.
  Answer(200, "[1]");
  auto list = info();
  ASSERT_FALSE(list);
  ASSERT_NE(list.error().As<rt::GenericOpenAPIError>(), nullptr);
  EXPECT_EQ(list.error().As<rt::GenericOpenAPIError>()->Body(), "[1]");

  // The body is good JSON, but a status outside 2xx decides the outcome first, and the error text
  // is the status line alone.
  Answer(503, R"({"status":"down"})");
  auto ready = c().PyctuatorAPI->GetReadinessMonitoringReadinessGet(ctx()).Execute();
  ASSERT_FALSE(ready);
  EXPECT_EQ(ready.error().Text(), "503 Service Unavailable");
  // The health read expects a decoded value, so a text/plain reply fails even with status 200.
  Answer(200, "up", "text/plain");
  auto health = c().PyctuatorAPI->GetHealthMonitoringHealthGet(ctx()).Execute();
  ASSERT_FALSE(health);
  EXPECT_EQ(health.error().Text(), "undefined response type");
  Answer(200, R"({"methods":["GET"]})");
  auto probe = c().DefaultAPI->OptionsMonitoringHealthOptions(ctx()).Execute();
  ASSERT_TRUE(probe && probe->Data);
  EXPECT_EQ(probe->Data->Dump(), R"({"methods":["GET"]})");
}

// ------------------------------------------------------------ record rules

TEST(NimbrelRecords, RequiredKeysEnumerationsAndNesting) {
  // The table stores decode steps as functions, so records of different types can share one loop.
  // Each returns the status of its own UnmarshalJSON.
  struct Case {
    const char* name;
    std::function<core::Status()> decode;
    std::string error;  // empty: decodes
  };
  // The argument is pasted in as raw JSON, so a text has to bring its own quotes and null can be
  // passed bare. The inner lambda captures it by value because it outlives this call.
  auto note = [](std::string status) {
    return [status] {
      nimbrel::ReviewNoteResponse n;
      return n.UnmarshalJSON(
          R"({"id":"n","issueId":"i","status":)" + status +
          R"(,"llmDescription":"d","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})");
    };
  };
  // Builds a full rule in which just the metadata varies, so a failure can only stem from that
  // part. Its error is then prefixed with the path "metadata.".
  auto rule = [](std::string metadata) {
    return [metadata] {
      nimbrel::RuleResponse r;
      return r.UnmarshalJSON(R"({"id":"r","name":"n","description":"d","category":"c","scanDescription":"s",)"
                             R"("codeDescription":"c","reviewDescription":"r","markdown":null,"metadata":)" +
                             metadata + R"(,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})");
    };
  };
  // The docs argument is a whole JSON value, an array or null, which lets the table show that a
  // null list is accepted while a bad element is not.
  auto page = [](std::string docs) {
    return [docs] {
      nimbrel::PaginatedResponseScanResponse p;
      return p.UnmarshalJSON(R"({"docs":)" + docs +
                             R"(,"page":1,"totalPages":1,"totalDocs":null,"hasNextPage":false,"hasPrevPage":false})");
    };
  };
  // "new-state" is deliberately not a usual state: a scan's status is taken as free text, while a
  // note's status is checked against a list.
  const std::string scan =
      R"({"id":"s","projectId":"p","chatId":"c","status":"new-state","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z"})";
  // A null note state is reported as an empty name, which is why that message starts with a space.
  // Null metadata behaves like an object without keys, so the error names isNew, the first flag
  // checked. In the spoiled page the first scan is good, and the path docs[1] points at the
  // second.
  std::vector<Case> cases = {
      {"a note state from the list", note(R"("unsolved")"), ""},
      {"a note state outside the list", note(R"("Solved")"), "Solved is not a valid NoteStatus"},
      {"a null note state", note("null"), " is not a valid NoteStatus"},
      {"rule metadata complete", rule(R"({"isNew":true,"isDraft":false})"), ""},
      {"rule metadata missing a flag", rule(R"({"isNew":true})"),
       "metadata.isDraft: no value given for required property isDraft"},
      {"rule metadata null", rule("null"), "metadata.isNew: no value given for required property isNew"},
      {"a page of scans in any state", page("[" + scan + "," + scan + "]"), ""},
      {"a page whose docs is null", page("null"), ""},
      {"one bad scan spoils the page", page("[" + scan + R"(,{"id":"s"}])"),
       "docs[1].projectId: no value given for required property projectId"},
      {"an internal issue with the public description",
       [] {
         // kIssue has a "description" but no llmDescription, so a document that satisfies the
         // public record is refused by the internal one.
         nimbrel::IssueResponseInternal i;
         std::string doc = kIssue;
         return i.UnmarshalJSON(doc);
       },
       "no value given for required property llmDescription"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto st = k.decode();
    // TextOf gives "<success>" for a status without an error, so one comparison serves both kinds
    // of row and an unexpected error prints its text.
    EXPECT_EQ(TextOf(st), k.error.empty() ? "<success>" : k.error);
  }
}

// Shows that fields do not all treat null alike, so a record read and written back need not equal
// its source. Each key in the document below stands for one of the possible fates.
TEST(NimbrelRecords, PresenceSurvivesARoundTrip) {
  auto r = Decoded<nimbrel::ScanResponse>(
      R"({"id":"s","projectId":"p","chatId":"c","status":"done","ruleIds":[],"modelId":null,"scanPaths":null,)"
      R"("targetIssueCount":null,"createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-01T00:00:00Z","extra":1})");
  // An empty list is present and is written back as [], while the null scanPaths counts as absent
  // and vanishes from the output.
  EXPECT_TRUE(r.HasRuleIds());
  EXPECT_FALSE(r.HasScanPaths());
  // A null modelId is present, reads as the empty string, and is written back as null. Code that
  // looks at the getter alone cannot tell it from an empty id.
  EXPECT_TRUE(r.HasModelId());
  EXPECT_EQ(r.GetModelId(), "");
  EXPECT_FALSE(r.HasCommitSha());
  // The getter gives 0 for null, yet the output below still has "targetIssueCount":null, so the
  // null is kept apart from a real zero.
  EXPECT_EQ(r.GetTargetIssueCount(), 0);
  // The output is sorted by key, and the unknown "extra" is dropped rather than carried along.
  EXPECT_EQ(Encoded(r),
            R"({"chatId":"c","createdAt":"2026-01-01T00:00:00Z","id":"s","modelId":null,"projectId":"p","ruleIds":[],)"
            R"("status":"done","targetIssueCount":null,"updatedAt":"2026-01-01T00:00:00Z"})");

  nimbrel::UpdateIssueInternalRequest u;
  // With nothing set, every field of this record is left out, so an untouched update changes
  // nothing.
  EXPECT_EQ(Encoded(u), "{}");
  u.SetStartLine(12);
  u.SetEndLineNil();
  // The value has to be written in the short form of a float. Widened to double first, 0.1f would
  // print as roughly 0.10000000149 and the comparison below would fail.
  u.SetConfidence(0.1f);
  EXPECT_EQ(Encoded(u), R"({"confidence":0.1,"endLine":null,"startLine":12})");
  nimbrel::BulkCreateRulesRequest bulk;
  // Unlike the optional fields of the update record, this list is written even when unset, as
  // null.
  EXPECT_EQ(Encoded(bulk), R"({"rules":null})");
  auto meta = Decoded<nimbrel::RuleMetadata>(R"({"isDraft":true,"isNew":false})");
  EXPECT_EQ(Encoded(meta), R"({"isDraft":true,"isNew":false})");
}

}  // namespace client_test
