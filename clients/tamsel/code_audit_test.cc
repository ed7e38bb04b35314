// Code audit and hardware: the code-audit and hardware operations against a
// loopback deployment (request shapes, the numbered twins, refusals,
// replies) and the issue, observation, rule, audit-run and issue-query
// records whose rules matter on their own (required keys, case-insensitive
// key matching, the filter and sort unions, presence kinds).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_audit_api.h"
#include "clients/tamsel/api_hardware_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace code_audit_test {

using namespace tamsel_test;

// Gives the tests short access to the two API services. Both accessors dereference pointers held
// by the inherited client_ and return references, so the client has to exist before a test uses
// them and has to outlive what they return.
class CodeAuditTest : public TamselTest {
 public:
  tamsel::CodeAuditAPI& api() { return *client_->CodeAuditAPI; }
  tamsel::HardwareAPI& hardware() { return *client_->HardwareAPI; }
};

using T = CodeAuditTest;
using ShapeCase = ShapeCaseOf<CodeAuditTest>;

// The text of a failure: the generated client's error, or the plain one.
template <class R>
std::string Failure(const core::Result<R>& r) {
  // Success yields a marker text instead of an empty string, so a test that expects an error
  // message also fails, readably, when the call unexpectedly succeeds.
  if (r) return "<no error>";
  // As gives a null pointer when the error is of another type. The extra template keyword is
  // needed because r depends on R, and the compiler would otherwise read the < as a comparison.
  const auto* e = r.error().template As<rt::GenericOpenAPIError>();
  // The "plain: " prefix keeps the two kinds of error apart. An expected text without it therefore
  // checks the error type as well as the wording.
  return e ? e->Error() : "plain: " + r.error().Text();
}

// ------------------------------------------------------------ request shapes

// Page 2 of 20, descending, by severity then title, severity at least 3.
tamsel::PaginatedIssueFilter SevereFirst() {
  tamsel::PaginatedIssueFilter f;
  f.SetPage(2);
  f.SetPerPage(20);
  f.SetDescending(true);
  // Sortby is a union, so exactly one member is filled here, the list form. A Sortby with no
  // member cannot be written at all, as RequiredValuesAreRefusedBeforeSending shows.
  tamsel::Sortby by;
  by.ArrayOfIssueSortField =
      std::vector<tamsel::IssueSortField>{tamsel::ISSUESORTFIELD_SEVERITY, tamsel::ISSUESORTFIELD_TITLE};
  f.SetSortBy(by);
  tamsel::SeverityFilterParams gte;
  // Only the lower bound is set. Bounds that were never set are left out of the body, so params is
  // written as {"gte":3} and not with nulls for the rest.
  gte.SetGte(3);
  tamsel::Params3 params;
  params.SeverityFilterParams = gte;
  // The filter type and the filled union member have to agree: a severity filter carries
  // SeverityFilterParams. When such a filter is read back, the type alone decides which member its
  // params are decoded into.
  f.SetFilters({tamsel::NewGenericIssueFilter(tamsel::ISSUEFILTERTYPE_SEVERITY, params)});
  return f;
}

// Keys stand in alphabetical order at every level, as in the other bodies expected in these tests,
// not in the order of the setter calls in SevereFirst. A new field has to be inserted at its
// alphabetical place.
constexpr const char* kSevereFirst =
    R"({"descending":true,"filters":[{"params":{"gte":3},"type":"severity"}],"page":2,"perPage":20,"sortBy":["severity","title"]})";

// Shows a value next to an explicit null. SetMirelIdNil makes the key appear as "mirelId":null,
// whereas an optional field that is never touched does not appear. Both association operations
// send this same record.
tamsel::IssuesAssociateBulk TieToTask() {
  auto b = tamsel::NewIssuesAssociateBulk({"i1"});
  b.SetTaskId("t1");
  b.SetMirelIdNil();
  return b;
}

// The first observation sets its start line to 0, which has to reach the body as "startLine":0,
// because presence is decided by the setter call and not by the value. The second passes an empty
// source type: building and writing a record do not check it against the allowed list, so it goes
// out as "sourceType":"".
tamsel::ObservationsCreateBulk TwoObservations() {
  auto a = tamsel::NewObservationCreate("p1", tamsel::OBSERVATIONSOURCETYPE_FILE);
  a.SetFileName("a.py");
  a.SetStartLine(0);
  auto b = tamsel::NewObservationCreate("p1", tamsel::ObservationSourceType(""));
  return tamsel::NewObservationsCreateBulk({a, b});
}

// Each row gives a name, the call, then the expected method, path, query and body, with nullopt
// where no body is expected. The calls are lambdas over the fixture, so building the table sends
// nothing. Numbered twins repeat the full expectation of their plain operation, so a change to one
// of them alone is noticed.
std::vector<ShapeCase> IssueCases() {
  return {
      {"issue list with only the project sends the page defaults",
       [](T& t) { return St(t.api().GetIssues(t.ctx()).ProjectId("p1").Execute()); }, "GET", "/api/code/issues",
       "page=1&perPage=10&projectId=p1", std::nullopt},
      {"severity bounds at 32-bit precision, exponent form for a million",
       [](T& t) {
         // Widened to double, 0.1f would print as 0.10000000149011612, so the expected 0.1
         // requires formatting at float precision. A million prints as 1e+06, and its plus sign
         // must become %2B because a bare + in a query stands for a space. Page(0) replaces the
         // default of 1, since an explicit zero counts as given, while perPage keeps its default
         // of 10.
         return St(t.api()
                       .GetIssues(t.ctx())
                       .ProjectId("p1")
                       .MinSeverity(0.1f)
                       .MaxSeverity(1e6f)
                       .AuditRunId("a1")
                       .Page(0)
                       .Execute());
       },
       "GET", "/api/code/issues", "auditRunId=a1&maxSeverity=1e%2B06&minSeverity=0.1&page=0&perPage=10&projectId=p1",
       std::nullopt},
      {"search sends the query record",
       [](T& t) {
         // The project travels in the query and the filter in the body, so the two are checked
         // separately.
         return St(t.api().SearchIssues(t.ctx()).ProjectId("p1").PaginatedIssueFilter(SevereFirst()).Execute());
       },
       "POST", "/api/code/issues/search", "projectId=p1", kSevereFirst},
      {"statistics carry project_id and the same query",
       [](T& t) { return St(t.api().GetIssueStats(t.ctx()).ProjectId("p1").PaginatedIssueFilter({}).Execute()); },
       "POST", "/api/code/issues/stats", "project_id=p1", "{}"},
      {"statistics twin sends the same request",
       [](T& t) { return St(t.api().GetIssueStats_3(t.ctx()).ProjectId("p1").PaginatedIssueFilter({}).Execute()); },
       "POST", "/api/code/issues/stats", "project_id=p1", "{}"},
      {"association",
       [](T& t) {
         // The setter is called ProjectId here too, but this operation writes the key as
         // project_id, while the list and search operations write projectId. The spelling belongs
         // to each operation and must not be unified.
         return St(t.api().AssociateIssues(t.ctx()).ProjectId("p1").IssuesAssociateBulk(TieToTask()).Execute());
       },
       "POST", "/api/code/issues/associate", "project_id=p1", R"({"issueIds":["i1"],"mirelId":null,"taskId":"t1"})"},
      {"association twin",
       [](T& t) {
         // The twin is a separate method with its own request type, so it is given the same record
         // and must produce the same path, query and body as AssociateIssues.
         return St(t.api().AssociateIssues_1(t.ctx()).ProjectId("p1").IssuesAssociateBulk(TieToTask()).Execute());
       },
       "POST", "/api/code/issues/associate", "project_id=p1", R"({"issueIds":["i1"],"mirelId":null,"taskId":"t1"})"},
      {"bulk delete is a POST",
       [](T& t) { return St(t.api().DeleteIssuesBulk(t.ctx()).ProjectId("p1").IssuesDeleteBulk({}).Execute()); },
       "POST", "/api/code/issues/delete", "project_id=p1", R"({"issueIds":null})"},
      {"bulk delete twin",
       [](T& t) { return St(t.api().DeleteIssuesBulk_2(t.ctx()).ProjectId("p1").IssuesDeleteBulk({}).Execute()); },
       "POST", "/api/code/issues/delete", "project_id=p1", R"({"issueIds":null})"},
      {"creation writes a new issue's four required keys",
       [](T& t) {
         // A default-built IssueCreate still writes its required keys, with 0 and "" as values,
         // and leaves the optional ones such as taskId out. The delete rows above show the
         // matching rule for a list that was never given: it is written as null, not as [].
         return St(t.api()
                       .CreateIssues(t.ctx())
                       .IssuesCreateBulk(tamsel::NewIssuesCreateBulk({tamsel::IssueCreate{}}))
                       .Execute());
       },
       "POST", "/api/code/issues", "",
       R"({"issues":[{"fixDifficultyScore":0,"observationId":"","severity":0,"title":""}]})"},
      {"update with no setter sends no query", [](T& t) { return St(t.api().UpdateIssue(t.ctx(), "i1").Execute()); },
       "PATCH", "/api/code/issues/i1", "", std::nullopt},
      {"update sends its values as query pairs",
       [](T& t) { return St(t.api().UpdateIssue(t.ctx(), "i1").MirelId("m1").Severity(7.5f).Execute()); }, "PATCH",
       "/api/code/issues/i1", "mirelId=m1&severity=7.5", std::nullopt},
      {"read", [](T& t) { return St(t.api().GetIssue(t.ctx(), "i1").Execute()); }, "GET", "/api/code/issues/i1", "",
       std::nullopt},
      {"delete escapes the id as one segment", [](T& t) { return St(t.api().DeleteIssue(t.ctx(), "a/b c").Execute()); },
       "DELETE", "/api/code/issues/a%2Fb%20c", "", std::nullopt},
  };
}

// Same row layout as IssueCases, for observations, rules, audit runs and hardware. Escaping
// depends on the place: a space is %20 inside a path segment, as in a%2Fb%20c, but + inside a
// query value, as in cpu+name. List values repeat their key once per element, so an empty list
// adds nothing to the query.
std::vector<ShapeCase> OtherCases() {
  return {
      {"one observation",
       [](T& t) {
         // For creation the project is part of the record, so projectId is expected in the body
         // and the query is empty.
         return St(t.api()
                       .CreateObservation(t.ctx())
                       .ObservationCreate(tamsel::NewObservationCreate("p1", tamsel::OBSERVATIONSOURCETYPE_SPEC))
                       .Execute());
       },
       "POST", "/api/code/observations", "", R"({"projectId":"p1","sourceType":"spec"})"},
      {"observations in bulk, an unset source type written empty",
       [](T& t) {
         return St(t.api().CreateObservationsBulk(t.ctx()).ObservationsCreateBulk(TwoObservations()).Execute());
       },
       "POST", "/api/code/observations/bulk", "",
       R"({"observations":[{"fileName":"a.py","projectId":"p1","sourceType":"file","startLine":0},{"projectId":"p1","sourceType":""}]})"},
      {"rule list always sends enabledOnly and repeats tags",
       [](T& t) { return St(t.api().GetRules(t.ctx()).ProjectId("p1").Tags({"a", "b"}).Execute()); }, "GET",
       "/api/code/rules", "enabledOnly=false&page=1&perPage=10&projectId=p1&tags=a&tags=b", std::nullopt},
      {"rule creation",
       [](T& t) {
         // The arguments are project, title, description, importance and source, in that order.
         // The first three are all texts, so swapping two of them would still compile; distinct
         // values make the expected body reveal it.
         return St(t.api()
                       .CreateRule(t.ctx())
                       .RuleCreate(tamsel::NewRuleCreate("p1", "t", "d", 0.5f, tamsel::RULESOURCE_USER))
                       .Execute());
       },
       "POST", "/api/code/rules", "",
       R"({"description":"d","importance":0.5,"projectId":"p1","source":"user","title":"t"})"},
      {"rule replacement is a PUT; nothing set is {}",
       [](T& t) { return St(t.api().ReplaceRule(t.ctx(), "r1").RuleUpdate({}).Execute()); }, "PUT",
       "/api/code/rules/r1", "", "{}"},
      {"rule read", [](T& t) { return St(t.api().GetRule(t.ctx(), "r1").Execute()); }, "GET", "/api/code/rules/r1", "",
       std::nullopt},
      {"rule delete", [](T& t) { return St(t.api().DeleteRule(t.ctx(), "r1").Execute()); }, "DELETE",
       "/api/code/rules/r1", "", std::nullopt},
      {"audit run list", [](T& t) { return St(t.api().GetAuditRuns(t.ctx()).ProjectId("p1").PerPage(200).Execute()); },
       "GET", "/api/audit-runs", "page=1&perPage=200&projectId=p1", std::nullopt},
      {"audit run start with its rule list never given",
       [](T& t) { return St(t.api().CreateAuditRun(t.ctx()).AuditRunCreate(tamsel::AuditRunCreate{}).Execute()); },
       "POST", "/api/audit-runs", "", R"({"projectId":"","ruleIds":null})"},
      {"cost estimate",
       [](T& t) {
         // The second argument becomes ruleIds and the third models. The empty list passed for
         // models is written as [], unlike the list in the audit run start above, which was never
         // given and is written as null.
         return St(t.api()
                       .EstimateAuditCost(t.ctx())
                       .AuditCostEstimateRequest(tamsel::NewAuditCostEstimateRequest("p", {"r"}, {}))
                       .Execute());
       },
       "POST", "/api/audit-runs/cost", "", R"({"models":[],"projectId":"p","ruleIds":["r"]})"},
      {"audit run read", [](T& t) { return St(t.api().GetAuditRun(t.ctx(), "a1").Execute()); }, "GET",
       "/api/audit-runs/a1", "", std::nullopt},
      {"audit run delete", [](T& t) { return St(t.api().DeleteAuditRun(t.ctx(), "a1").Execute()); }, "DELETE",
       "/api/audit-runs/a1", "", std::nullopt},
      {"hardware registration",
       [](T& t) {
         // gpuNumber is not set and so is missing from the body. It is optional when sent,
         // although a reply can carry it as an explicit null.
         return St(t.hardware()
                       .CreateHardware(t.ctx())
                       .HardwareInfoRequest(tamsel::NewHardwareInfoRequest("x86", 8, 16))
                       .Execute());
       },
       "POST", "/api/code/hardware", "", R"({"cpuName":"x86","cpuNumber":8,"ram":16})"},
      {"solution hardware repeats select, escaped, never joined",
       [](T& t) { return St(t.hardware().GetSolutionHardware(t.ctx(), "s/1").Select_({"cpu name", "a&b"}).Execute()); },
       "GET", "/api/code/solutions/s%2F1/hardware", "select=cpu+name&select=a%26b", std::nullopt},
      {"solution hardware with an empty select list",
       [](T& t) { return St(t.hardware().GetSolutionHardware(t.ctx(), "s1").Select_({}).Execute()); }, "GET",
       "/api/code/solutions/s1/hardware", "", std::nullopt},
  };
}

TEST_F(CodeAuditTest, EachOperationSendsItsMethodPathQueryAndBody) {
  ExpectShapes(*this, fake_, kBase, IssueCases());
  ExpectShapes(*this, fake_, kBase, OtherCases());
}

TEST_F(CodeAuditTest, ServersConfiguredForATwinMoveOnlyTheTwin) {
  // An empty server list is stored under the service name and the method name of the twin. The
  // client already exists at this point, so the list has to be looked up when a call runs, not
  // when the client is built.
  cfg_->OperationServers["CodeAuditAPIService.GetIssueStats_3"] = {};
  // The call fails while choosing a server: index 0 is asked for, but the highest index of an
  // empty list is 0 - 1 = -1, hence the odd range in the message. Since Failure adds no "plain: "
  // prefix, this is a GenericOpenAPIError, unlike the refusals for missing values.
  EXPECT_EQ(Failure(api().GetIssueStats_3(ctx()).ProjectId("p").PaginatedIssueFilter({}).Execute()),
            "index 0 out of range -1");
  // The plain operation has a key of its own and still goes through, although both share one path.
  EXPECT_EQ(Failure(api().GetIssueStats(ctx()).ProjectId("p").PaginatedIssueFilter({}).Execute()), "<no error>");
}

TEST_F(CodeAuditTest, RequiredValuesAreRefusedBeforeSending) {
  // Here missing is the parameter name exactly as the error text spells it, which is the camelCase
  // name even where the query key is project_id.
  struct Case {
    std::function<core::Status(T&)> call;
    const char* missing;
  };
  // When several values are missing, the first one is named: AssociateIssues with nothing set
  // reports projectId, and its body is reported only once the project is given. Setting optional
  // values such as Page or Tags does not make up for a missing project. An empty path id counts as
  // missing too, since the last three rows pass "" and are refused.
  const std::vector<Case> cases = {
      {[](T& t) { return St(t.api().AssociateIssues(t.ctx()).Execute()); }, "projectId"},
      {[](T& t) { return St(t.api().AssociateIssues_1(t.ctx()).ProjectId("p").Execute()); }, "issuesAssociateBulk"},
      {[](T& t) { return St(t.api().DeleteIssuesBulk_2(t.ctx()).IssuesDeleteBulk({}).Execute()); }, "projectId"},
      {[](T& t) { return St(t.api().DeleteIssuesBulk(t.ctx()).ProjectId("p").Execute()); }, "issuesDeleteBulk"},
      {[](T& t) { return St(t.api().GetIssueStats_3(t.ctx()).ProjectId("p").Execute()); }, "paginatedIssueFilter"},
      {[](T& t) { return St(t.api().SearchIssues(t.ctx()).PaginatedIssueFilter({}).Execute()); }, "projectId"},
      {[](T& t) { return St(t.api().GetIssues(t.ctx()).Page(2).Execute()); }, "projectId"},
      {[](T& t) { return St(t.api().CreateIssues(t.ctx()).Execute()); }, "issuesCreateBulk"},
      {[](T& t) { return St(t.api().CreateObservation(t.ctx()).Execute()); }, "observationCreate"},
      {[](T& t) { return St(t.api().CreateObservationsBulk(t.ctx()).Execute()); }, "observationsCreateBulk"},
      {[](T& t) { return St(t.api().CreateRule(t.ctx()).Execute()); }, "ruleCreate"},
      {[](T& t) { return St(t.api().ReplaceRule(t.ctx(), "r").Execute()); }, "ruleUpdate"},
      {[](T& t) { return St(t.api().GetRules(t.ctx()).Tags({"a"}).Execute()); }, "projectId"},
      {[](T& t) { return St(t.api().CreateAuditRun(t.ctx()).Execute()); }, "auditRunCreate"},
      {[](T& t) { return St(t.api().EstimateAuditCost(t.ctx()).Execute()); }, "auditCostEstimateRequest"},
      {[](T& t) { return St(t.api().GetAuditRuns(t.ctx()).Page(1).PerPage(5).Execute()); }, "projectId"},
      {[](T& t) { return St(t.hardware().CreateHardware(t.ctx()).Execute()); }, "hardwareInfoRequest"},
      {[](T& t) { return St(t.api().GetAuditRun(t.ctx(), "").Execute()); }, "auditRunId"},
      {[](T& t) { return St(t.api().DeleteRule(t.ctx(), "").Execute()); }, "ruleId"},
      {[](T& t) { return St(t.hardware().GetSolutionHardware(t.ctx(), "").Execute()); }, "solutionId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.missing);
    auto st = c.call(*this);
    // This has to be an ASSERT: the next lines read st.error(), which has no meaning after a
    // success.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string(c.missing) + " is required and must be specified");
    // Refusals are plain errors. GenericOpenAPIError must not appear here, so callers can tell a
    // missing argument from the failures that Failure prints without a prefix.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // A query union without a member cannot be written: nothing is sent.
  tamsel::PaginatedIssueFilter empty_sort;
  // The setter marks sortBy as present, so it cannot simply be left out when written, yet the
  // union inside holds neither a single field nor a list. Encoding the body fails, and with it the
  // call.
  empty_sort.SetSortBy(tamsel::Sortby{});
  EXPECT_FALSE(St(api().SearchIssues(ctx()).ProjectId("p").PaginatedIssueFilter(empty_sort).Execute()));
  // Checked once, after every call above, so a single request that slipped out of any row or of
  // the empty sort would fail the test.
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------ reply decoding

constexpr const char* kObservation =
    R"({"id":"o1","projectId":"p","sourceType":"file","createdAt":"2024-05-01T10:00:00"})";

// The observation is pasted in as raw JSON, so a caller can pass a good object, a broken one or
// null. All the other required keys are present, which leaves the observation as the only possible
// cause of a failure.
std::string IssueDoc(const std::string& observation) {
  return R"({"id":"i","observationId":"o","title":"t","severity":1,"fixDifficultyScore":2,"observation":)" +
         observation + "}";
}

// The totals are fixed at 1 whatever docs holds. The first reply case passes two issues and is
// still refused only for its second document, so the counts play no part in the outcome. There is
// no groupCounts key; the row that needs one spells out its page by hand.
std::string Page(const std::string& docs) {
  return R"({"docs":)" + docs +
         R"(,"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})";
}

// Every key is present, but four are null: title, tags, sourceFile and createdAt. The record
// passes the required-key check, and the rule row can then show what each kind of field makes of a
// null.
constexpr const char* kRule =
    R"({"id":"r","projectId":"p","enabled":true,"title":null,"description":"d","importance":0.1,"tags":null,)"
    R"("source":"ai","sourceFile":null,"createdAt":null,"updatedAt":"2024-05-01T10:00:00Z"})";

// Each row serves one body, makes one call and reduces the result to text: a decoded detail, the
// record written back, or the error. A record with one bad part gives no partial result; the error
// names the path to that part, such as docs[1].observation.
TEST_F(CodeAuditTest, RepliesDecodeIntoTheirKindOrFailAsAWhole) {
  struct Case {
    const char* name;
    std::string body;
    std::function<std::string(T&)> call;
    std::string want;
  };
  // Shared by value with the row that uses it. It returns the raw result, so the row itself
  // decides how to turn it into text.
  auto issues = [](T& t) { return t.api().SearchIssues(t.ctx()).ProjectId("p").PaginatedIssueFilter({}).Execute(); };
  // A missing key and a null value fail differently. Without the key, the error names observation
  // itself. With null, an observation is read that has no keys, so the error names its first
  // required key, observation.id. Listed values are matched with letter case, which is why "File"
  // is refused although "file" is valid.
  const std::vector<Case> cases = {
      {"a page whose second issue lacks its observation",
       Page("[" + IssueDoc(kObservation) +
            R"(,{"id":"i2","observationId":"o","title":"t","severity":1,"fixDifficultyScore":2}])"),
       [issues](T& t) { return Failure(issues(t)); },
       "docs[1].observation: no value given for required property observation"},
      {"an issue whose observation is null", IssueDoc("null"),
       [](T& t) { return Failure(t.api().GetIssue(t.ctx(), "i").Execute()); },
       "observation.id: no value given for required property id"},
      {"an observation source outside the list",
       IssueDoc(R"({"id":"o","projectId":"p","sourceType":"File","createdAt":null})"),
       [](T& t) { return Failure(t.api().GetIssue(t.ctx(), "i").Execute()); },
       "observation.sourceType: File is not a valid ObservationSourceType"},
      {"an issue: a zoneless observation time reads as UTC, group counts kept",
       R"({"docs":[)" + IssueDoc(kObservation) +
           R"(],"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1,"groupCounts":{}})",
       [](T& t) {
         // Success is needed before r->Data is read, hence the early return.
         auto r = t.api().GetIssues(t.ctx()).ProjectId("p").Execute();
         if (!r) return r.error().Text();
         // The time in kObservation has no zone and must come out with a Z. HasGroupCounts is a
         // bool, so to_string gives "1": an empty groupCounts object still counts as present.
         return r->Data->GetDocs()[0].GetObservation().GetCreatedAt().Format() + " " +
                std::to_string(r->Data->HasGroupCounts());
       },
       "2024-05-01T10:00:00Z 1"},
      {"statistics: null counts record, empty map, null list",
       R"({"files":{},"ruleIds":null,"rules":{"r":2},"difficultyCounts":null,"severityCounts":{"high":0}})",
       [](T& t) {
         // Writing the record back shows how each kind of field treats null: the counts record
         // turns null into {}, while the ruleIds list stays null. The empty files map stays {}.
         auto r = t.api().GetIssueStats(t.ctx()).ProjectId("p").PaginatedIssueFilter({}).Execute();
         return r ? MustEncode(*r->Data) : r.error().Text();
       },
       R"({"difficultyCounts":{},"files":{},"ruleIds":null,"rules":{"r":2},"severityCounts":{"high":0}})"},
      {"statistics with a fractional count",
       R"({"files":{"a":2.5},"ruleIds":[],"rules":{},"difficultyCounts":{},"severityCounts":{}})",
       [](T& t) {
         // Only success or failure is compared, so the wording of the number error is left open.
         // The value 2.5 cannot be a whole count and must not be rounded to 2 or 3.
         auto r = t.api().GetIssueStats_3(t.ctx()).ProjectId("p").PaginatedIssueFilter({}).Execute();
         return r ? "decoded" : "failed";
       },
       "failed"},
      {"a text-map reply with a number member fails", R"({"status":"deleted","n":1})",
       [](T& t) { return t.api().DeleteIssue(t.ctx(), "i").Execute() ? "decoded" : "failed"; }, "failed"},
      {"a text-map reply", R"({"status":"deleted"})",
       [](T& t) {
         // The reply is a map from text to text, so a member is looked up by key. In the row
         // before, the number 1 under "n" makes the whole reply fail, although "status" alone
         // would decode.
         auto r = t.api().DeleteRule(t.ctx(), "r").Execute();
         return r ? r->Data->at("status") : r.error().Text();
       },
       "deleted"},
      {"any JSON value, arriving unchanged", R"(["2024-05-01T10:00:00",1])",
       [](T& t) {
         // This reply has no fixed record and is kept as arbitrary JSON. The first element looks
         // like a zoneless time, but nothing may add a Z to it as happens for a typed createdAt.
         auto r = t.api().CreateIssues(t.ctx()).IssuesCreateBulk({}).Execute();
         return r ? r->Data->Dump() : r.error().Text();
       },
       R"(["2024-05-01T10:00:00",1])"},
      {"a rule: null title, tags and time read as empty; null source file kept", kRule,
       [](T& t) {
         // Title and createdAt are plain fields, so null becomes "" and the zero time in year 1.
         // sourceFile keeps its null and is written back as null. Its key must nevertheless be
         // there, as the next row shows.
         auto r = t.api().GetRule(t.ctx(), "r").Execute();
         return r ? MustEncode(*r->Data) : r.error().Text();
       },
       R"({"createdAt":"0001-01-01T00:00:00Z","description":"d","enabled":true,"id":"r","importance":0.1,)"
       R"("projectId":"p","source":"ai","sourceFile":null,"tags":null,"title":"","updatedAt":"2024-05-01T10:00:00Z"})"},
      {"a rule without sourceFile",
       R"({"id":"r","projectId":"p","enabled":true,"title":"t","description":"d","importance":1,"tags":[],"source":"ai","createdAt":null,"updatedAt":null})",
       [](T& t) { return Failure(t.api().GetRule(t.ctx(), "r").Execute()); },
       "no value given for required property sourceFile"},
      {"a rule page with a source in capitals",
       Page(
           R"([{"id":"r","projectId":"p","enabled":true,"title":"t","description":"d","importance":1,"tags":[],"source":"AI","sourceFile":null,"createdAt":null,"updatedAt":null}])"),
       [](T& t) { return Failure(t.api().GetRules(t.ctx()).ProjectId("p").Execute()); },
       "docs[0].source: AI is not a valid RuleSource"},
      {"an audit run status in capitals",
       R"({"id":"a","projectId":"p","userId":"u","ruleIds":[],"createdAt":null,"updatedAt":null,"status":"Running"})",
       [](T& t) { return Failure(t.api().GetAuditRun(t.ctx(), "a").Execute()); },
       "Running is not a valid ExecutionStatusEnum"},
      {"an audit run: null status set to nothing, free progress kept",
       R"({"id":"a","projectId":"p","userId":"u","ruleIds":["r"],"createdAt":"2024-05-01T10:00:00","updatedAt":null,"status":null,"progressDetails":{"b":[1,"x"],"a":null}})",
       [](T& t) {
         // HasStatus gives "1" for a null status because presence records that the key arrived,
         // not that it has a value. Code that needs a status must check for null as well. Progress
         // details are free JSON, so the mixed list under "b" comes back unchanged.
         auto r = t.api().CreateAuditRun(t.ctx()).AuditRunCreate({}).Execute();
         if (!r) return r.error().Text();
         return std::to_string(r->Data->HasStatus()) + " " + r->Data->GetProgressDetails().at("b").Dump();
       },
       R"(1 [1,"x"])"},
      {"a cost beyond the 32-bit range", R"({"perModelCost":{"m":1e39}})",
       [](T& t) {
         // The largest 32-bit float is about 3.4e38, so 1e39 does not fit. The reply must be
         // refused rather than stored as infinity.
         return t.api().EstimateAuditCost(t.ctx()).AuditCostEstimateRequest({}).Execute() ? "decoded" : "failed";
       },
       "failed"},
      {"a bulk observation reply with a bad second element",
       std::string(R"({"observations":[)") + kObservation +
           R"(,{"projectId":"p","sourceType":"file","createdAt":null}]})",
       [](T& t) { return Failure(t.api().CreateObservationsBulk(t.ctx()).ObservationsCreateBulk({}).Execute()); },
       "observations[1].id: no value given for required property id"},
      {"hardware without its id", R"({"cpuName":"x","cpuNumber":1,"ram":2,"gpuNumber":null})",
       [](T& t) { return Failure(t.hardware().GetSolutionHardware(t.ctx(), "s").Execute()); },
       "no value given for required property id"},
      {"hardware with a null GPU count", R"({"cpuName":"x","cpuNumber":1,"ram":2,"gpuNumber":null,"id":"h"})",
       [](T& t) {
         // A null gpuNumber survives the round trip as null; it is neither dropped nor turned into
         // 0, so an unknown count stays distinct from none.
         auto r = t.hardware().CreateHardware(t.ctx()).HardwareInfoRequest({}).Execute();
         return r ? MustEncode(*r->Data) : r.error().Text();
       },
       R"({"cpuName":"x","cpuNumber":1,"gpuNumber":null,"id":"h","ram":2})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply has to be in place before the call, which sends its request at once. Each round
    // replaces the default left by the previous one.
    fake_.SetDefault(testkit::Reply::Text(200, c.body, "application/json"));
    EXPECT_EQ(c.call(*this), c.want);
  }
}

// ------------------------------------------------------------------- records

// Which member of a params union is set, by name.
std::string Member(const tamsel::Params3& p) {
  // Members are tested in a fixed order and the first one set is reported, with the free map last.
  // A member added to the union needs a line here, or it would be reported as "none".
  if (p.AuditRunIdFilterParams) return "AuditRunId";
  if (p.CreatedAtFilterParams) return "CreatedAt";
  if (p.FileNameFilterParams) return "FileName";
  if (p.FixDifficultyScoreFilterParams) return "FixDifficultyScore";
  if (p.ModelTypeFilterParams) return "ModelType";
  if (p.RuleIdFilterParams) return "RuleId";
  if (p.SeverityFilterParams) return "Severity";
  if (p.TitleFilterParams) return "Title";
  if (p.MapmapOfStringAny) return "free map";
  return "none";
}

TEST(IssueQueryTest, ParamsOnTheirOwnGoToTheFirstMemberThatTakesThem) {
  struct Case {
    const char* json;
    std::string outcome;  // member and written form, or the error
  };
  // Without a type, the first member that fits wins. A time under eq is also a text, so AuditRunId
  // takes it; numeric bounds go to FixDifficultyScore, although severity bounds look the same.
  // With both like and eq, AuditRunId is chosen and only eq is written back. The free map takes
  // what no typed member accepts, such as eq set to true, but {} and a bare text match nothing.
  const std::vector<Case> cases = {
      {R"({"eq":"2024-05-01T10:00:00Z"})", R"(AuditRunId {"eq":"2024-05-01T10:00:00Z"})"},
      {R"({"gte":1,"lte":2})", R"(FixDifficultyScore {"gte":1,"lte":2})"},
      {R"({"gte":"2024-05-01T10:00:00Z"})", R"(CreatedAt {"gte":"2024-05-01T10:00:00Z"})"},
      {R"({"like":"a%"})", R"(Title {"like":"a%"})"},
      {R"({"patterns":["*.py"],"matchCase":true})", R"(FileName {"matchCase":true,"patterns":["*.py"]})"},
      {R"({"like":"x","eq":"y"})", R"(AuditRunId {"eq":"y"})"},
      {R"({"eq":true,"z":1})", R"(free map {"eq":true,"z":1})"},
      {R"({"eq":null})", R"(AuditRunId {"eq":null})"},
      {"{}", "data failed to match schemas in anyOf(Params3)"},
      {R"("text")", "data failed to match schemas in anyOf(Params3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // A new union for each row, so a member set by an earlier row cannot show up in this one.
    tamsel::Params3 p;
    auto st = p.UnmarshalJSON(c.json);
    EXPECT_EQ(st ? Member(p) + " " + MustEncode(p) : st.error().Text(), c.outcome);
  }
}

// Inside a filter the type settles what the order of members decides for params on their own.
// {"gte":3} becomes Severity here instead of FixDifficultyScore, and a title filter keeps both eq
// and like.
TEST(IssueQueryTest, AFiltersParamsAreReadAsTheMemberItsTypeNames) {
  struct Case {
    const char* json;
    std::string outcome;
  };
  // The type may stand before or after params. Types without a params member of their own, here
  // tags and start_line, use the free map. A null type is read as an empty text, so its error
  // begins with a space where the value would stand. created_at is refused although it is a valid
  // sort field.
  const std::vector<Case> cases = {
      {R"({"params":{"gte":3},"type":"severity"})", R"(Severity {"params":{"gte":3},"type":"severity"})"},
      {R"({"type":"model_type","params":{"in":["a"]}})", R"(ModelType {"params":{"in":["a"]},"type":"model_type"})"},
      {R"({"type":"title","params":{"eq":"x","like":"y"}})",
       R"(Title {"params":{"eq":"x","like":"y"},"type":"title"})"},
      {R"({"type":"tags","params":{"any":["x"]}})", R"(free map {"params":{"any":["x"]},"type":"tags"})"},
      {R"({"type":"start_line","params":{"gte":3}})", R"(free map {"params":{"gte":3},"type":"start_line"})"},
      {R"({"type":"severity","params":{"eq":"high"}})", "\"params\" does not fit \"type\" \"severity\": "},
      {R"({"type":"severity","params":[1]})", R"("params" does not fit "type" "severity": expected a JSON object)"},
      {R"({"type":"created_at","params":{"eq":"x"}})", "created_at is not a valid IssueFilterType"},
      {R"({"type":null,"params":{}})", " is not a valid IssueFilterType"},
      {R"({"params":{}})", "no value given for required property type"},
      {R"({"type":"title"})", "no value given for required property params"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    tamsel::GenericIssueFilter f;
    auto st = f.UnmarshalJSON(c.json);
    auto got = st ? Member(f.GetParams()) + " " + MustEncode(f) : st.error().Text();
    // Only the beginning is compared, because the row with eq set to "high" leaves the end of its
    // message open. The full text is printed when a row fails.
    EXPECT_TRUE(got.starts_with(c.outcome)) << got;
  }
}

TEST(IssueQueryTest, SortAndGroupUnionsAndTheirNulls) {
  struct Case {
    const char* json;
    std::string outcome;  // written back, or the error
  };
  // sortBy takes a single field or a list, and one unknown name makes the whole list fail. groupBy
  // takes a single field, so its error names the value directly instead of anyOf. Nulls, an empty
  // list, page 0 and a false descending are all kept when written back, because each key was
  // present.
  const std::vector<Case> cases = {
      {R"({"sortBy":"fix_difficulty"})", R"({"sortBy":"fix_difficulty"})"},
      {R"({"sortBy":[]})", R"({"sortBy":[]})"},
      {R"({"sortBy":null,"groupBy":null,"page":0})", R"({"groupBy":null,"page":0,"sortBy":null})"},
      {R"({"sortBy":"fix_difficulty_score"})", "data failed to match schemas in anyOf(Sortby)"},
      {R"({"sortBy":["title","nope"]})", "data failed to match schemas in anyOf(Sortby)"},
      {R"({"groupBy":"severity"})", "severity is not a valid IssueGroupByField"},
      {R"({"filters":[null]})", "filters[0].type: no value given for required property type"},
      {R"({"filters":[],"descending":false})", R"({"descending":false,"filters":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    tamsel::PaginatedIssueFilter f;
    auto st = f.UnmarshalJSON(c.json);
    EXPECT_EQ(st ? MustEncode(f) : st.error().Text(), c.outcome);
  }
  // An empty object leaves sortBy set without a member, which cannot be written back.
  auto f = MustDecode<tamsel::PaginatedIssueFilter>(R"({"sortBy":{}})");
  // This is the same state as empty_sort in RequiredValuesAreRefusedBeforeSending, reached by
  // decoding instead of by a setter. HasSortBy alone therefore does not promise that the query can
  // be sent.
  EXPECT_TRUE(f.HasSortBy());
  EXPECT_FALSE(f.MarshalJSON());
}

TEST(CodeAuditRecordTest, RequiredKeysCaseAndPresenceKinds) {
  struct Case {
    const char* name;
    std::function<std::string()> run;
    std::string want;
  };
  // The first argument only selects the record type. It is taken by value, so every run decodes
  // into its own copy, and the record is then written back to show which keys were kept.
  auto read = [](auto proto, std::string_view json) {
    auto st = proto.UnmarshalJSON(json);
    return st ? MustEncode(proto) : st.error().Text();
  };
  // When several required keys are missing, the error names one of them: an empty issue response
  // reports id, and observationId only once id is there. Required keys must match in exact letter
  // case, while optional ones also match in another case.
  const std::vector<Case> cases = {
      {"an empty issue response names id", [&] { return read(tamsel::IssueResponse{}, "{}"); },
       "no value given for required property id"},
      {"an issue with only id names observationId", [&] { return read(tamsel::IssueResponse{}, R"({"id":"i"})"); },
       "no value given for required property observationId"},
      {"a required key in other letter case is not present",
       [&] {
         // The other three required keys are spelled exactly, so the capital O alone causes the
         // refusal.
         return read(tamsel::IssueCreate{}, R"({"ObservationId":"o","title":"t","severity":1,"fixDifficultyScore":1})");
       },
       "no value given for required property observationId"},
      {"an optional key in other letter case fills its field",
       [&] {
         // TaskId fills the field and is written back under its proper name, taskId; the spelling
         // that arrived is not kept.
         return read(tamsel::IssueCreate{},
                     R"({"observationId":"o","title":"t","severity":1,"fixDifficultyScore":1,"TaskId":"k"})");
       },
       R"({"fixDifficultyScore":1,"observationId":"o","severity":1,"taskId":"k","title":"t"})"},
      {"required keys all null read as zero values",
       [&] {
         // The check for required keys looks at presence, not at values, so nulls pass and become
         // "" or 0. After decoding, a severity of 0 may thus have been sent as null.
         return read(tamsel::IssueCreate{},
                     R"({"observationId":null,"title":null,"severity":null,"fixDifficultyScore":null})");
       },
       R"({"fixDifficultyScore":0,"observationId":"","severity":0,"title":""})"},
      {"an observation response without createdAt",
       [&] { return read(tamsel::ObservationResponse{}, R"({"id":"o","projectId":"p","sourceType":"file"})"); },
       "no value given for required property createdAt"},
      {"a cost request without models",
       [&] { return read(tamsel::AuditCostEstimateRequest{}, R"({"projectId":"p","ruleIds":[]})"); },
       "no value given for required property models"},
      {"an audit run lacking id and userId names id",
       [&] { return read(tamsel::AuditRunResponse{}, R"({"projectId":"p","ruleIds":[]})"); },
       "no value given for required property id"},
      {"an audit run start with a null model keeps it",
       [&] { return read(tamsel::AuditRunCreate{}, R"({"projectId":"p","ruleIds":[],"model":null})"); },
       R"({"model":null,"projectId":"p","ruleIds":[]})"},
      {"a new statistics record", [] { return MustEncode(tamsel::IssueStatsResponse{}); },
       R"({"difficultyCounts":{},"files":null,"ruleIds":null,"rules":null,"severityCounts":{}})"},
      {"a rule update with only a null title",
       [] {
         tamsel::RuleUpdate u;
         // An explicit null is the only thing set, so the body is {"title":null}. It differs from
         // the {} of an update in which nothing was set.
         u.SetTitleNil();
         return MustEncode(u);
       },
       R"({"title":null})"},
      {"a rule creation read back gives its five required keys",
       [&] {
         return read(tamsel::RuleCreate{},
                     R"({"projectId":"p","title":"t","description":"d","importance":2,"source":"file"})");
       },
       R"({"description":"d","importance":2,"projectId":"p","source":"file","title":"t"})"},
      {"a new observation bulk body", [] { return MustEncode(tamsel::ObservationsCreateBulk{}); },
       R"({"observations":null})"},
      {"an empty issue query", [] { return MustEncode(tamsel::PaginatedIssueFilter{}); }, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.run(), c.want);
  }
}

TEST(CodeAuditEnumerationTest, ListsHoldTheServiceValuesInOrder) {
  // Joins the values with a space after each one, the last included, which is why the expected
  // texts end in a space. One comparison thus covers spelling, order and number of values.
  auto texts = [](const auto& list) {
    std::string out;
    for (const auto& v : list) out += v.String() + " ";
    return out;
  };
  EXPECT_EQ(texts(tamsel::AllowedObservationSourceTypeEnumValues),
            "file spec changeset project solution optimisation discovery ");
  EXPECT_EQ(texts(tamsel::AllowedIssueFilterTypeEnumValues),
            "severity fix_difficulty_score title model_type rule_id audit_run_id file_name start_line end_line tags ");
  // The sort list says fix_difficulty where the filter list says fix_difficulty_score, and only
  // the sort list has created_at. The names are not interchangeable, as the refused rows in the
  // query tests show.
  EXPECT_EQ(texts(tamsel::AllowedIssueSortFieldEnumValues),
            "severity fix_difficulty created_at file_name title start_line rule_id ");
  EXPECT_EQ(texts(tamsel::AllowedIssueGroupByFieldEnumValues), "file_name rule_id ");
  EXPECT_EQ(texts(tamsel::AllowedRuleSourceEnumValues), "ai user file ");
}

}  // namespace code_audit_test
