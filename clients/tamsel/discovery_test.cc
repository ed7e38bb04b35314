// Discovery: the discovery operations against a loopback deployment (what
// each request carries, what is refused before sending, how replies decode)
// and the run, experiment and version records whose rules matter on their
// own (required keys, enumerations, three-state nullables, constructor
// defaults, 32-bit floats).
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_discovery_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace discovery_test {

using namespace tamsel_test;

class DiscoveryTest : public TamselTest {
 public:
  tamsel::DiscoveryAPI& api() { return *client_->DiscoveryAPI; }
};

using T = DiscoveryTest;
using ShapeCase = ShapeCaseOf<DiscoveryTest>;

// The text of the generated client's error, or a marker when the call did
// not fail that way.
template <class R>
std::string APIErrorText(const core::Result<R>& r) {
  if (r) return "<no error>";
  const auto* e = r.error().template As<rt::GenericOpenAPIError>();
  return e ? e->Error() : "<plain error> " + r.error().Text();
}

// ------------------------------------------------------------ request shapes

tamsel::DiscoveryRunCreate PlainRunCreate() {
  tamsel::DiscoveryRunCreate r;
  r.SetProjectId("p1");
  r.SetTaskDescription("t");
  r.SetTargetFiles({});
  return r;
}

tamsel::DiscoveryVersionCreate VersionWithNullChangeset() {
  auto v = tamsel::NewDiscoveryVersionCreate("e1");
  v.SetChangesetIdNil();
  return v;
}

tamsel::DiscoveryGenerateExperimentsRequest ExploratoryProposal() {
  auto g = tamsel::NewDiscoveryGenerateExperimentsRequest("r1", "more cache hits");
  g.SetDiversity(tamsel::DISCOVERYDIVERSITY_EXPLORATORY);
  g.SetSave(false);
  return g;
}

tamsel::DiscoveryCombineExperimentsRequest CombineTwo() {
  auto c = tamsel::NewDiscoveryCombineExperimentsRequest("mix");
  c.SetExperimentIds({"e1", "e2"});
  c.SetModelIdNil();
  return c;
}

tamsel::DiscoveryExperimentUpdate RetitleToNothing() {
  tamsel::DiscoveryExperimentUpdate u;
  u.SetTitleNil();
  u.SetMetricFocus({});
  u.SetStatus(tamsel::DISCOVERYEXPERIMENTSTATUS_REFUTED);
  return u;
}

tamsel::DiscoveryRunUpdate ClearStatus() {
  tamsel::DiscoveryRunUpdate u;
  u.SetStatusNil();
  u.SetRunningContext("notes");
  return u;
}

tamsel::DiscoveryVersionUpdate ScoredVersion() {
  tamsel::DiscoveryVersionUpdate u;
  u.SetFitnessScore(static_cast<float>(0.123456789));
  u.SetLifecycle(tamsel::DiscoveryLifecycleStatus("not-listed"));
  u.SetExecutionLogIdNil();
  return u;
}

tamsel::DiscoveryMetricsSchemaUpdate OneMetric() {
  auto m = tamsel::NewMetricDescriptor("latency", "bench", false, static_cast<float>(0.3));
  m.SetDescriptionNil();
  return tamsel::NewDiscoveryMetricsSchemaUpdate({m});
}

std::vector<ShapeCase> RunCases() {
  return {
      {"run creation through the constructor carries its three defaults",
       [](T& t) {
         return St(t.api()
                       .CreateDiscoveryRun(t.ctx())
                       .DiscoveryRunCreate(tamsel::NewDiscoveryRunCreate("p1", "t"))
                       .Execute());
       },
       "POST", "/api/code/discovery/runs", "",
       R"({"mode":"automatic","numVersions":10,"projectId":"p1","skipExecution":false,"taskDescription":"t"})"},
      {"run creation without the constructor writes what was set, an empty list included",
       [](T& t) { return St(t.api().CreateDiscoveryRun(t.ctx()).DiscoveryRunCreate(PlainRunCreate()).Execute()); },
       "POST", "/api/code/discovery/runs", "", R"({"projectId":"p1","targetFiles":[],"taskDescription":"t"})"},
      {"run list sends the project, an empty one too, and the page defaults",
       [](T& t) { return St(t.api().GetDiscoveryRuns(t.ctx()).ProjectId("").Execute()); }, "GET",
       "/api/code/discovery/runs", "page=1&perPage=10&projectId=", std::nullopt},
      {"run list sends a status outside the list and set pages unchanged",
       [](T& t) {
         return St(t.api()
                       .GetDiscoveryRuns(t.ctx())
                       .ProjectId("p1")
                       .Status(tamsel::DiscoveryStatusEnum("Running"))
                       .Page(0)
                       .PerPage(-1)
                       .Execute());
       },
       "GET", "/api/code/discovery/runs", "page=0&perPage=-1&projectId=p1&status=Running", std::nullopt},
      {"run read escapes its id as one segment",
       [](T& t) { return St(t.api().GetDiscoveryRun(t.ctx(), "a/b c").Execute()); }, "GET",
       "/api/code/discovery/runs/a%2Fb%20c", "", std::nullopt},
      {"run update writes a status set to nothing as null",
       [](T& t) { return St(t.api().UpdateDiscoveryRun(t.ctx(), "r1").DiscoveryRunUpdate(ClearStatus()).Execute()); },
       "PATCH", "/api/code/discovery/runs/r1", "", R"({"runningContext":"notes","status":null})"},
      {"continue writes a zero budget",
       [](T& t) {
         return St(t.api()
                       .ContinueDiscoveryRun(t.ctx(), "r1")
                       .DiscoveryRunContinue(tamsel::NewDiscoveryRunContinue(0))
                       .Execute());
       },
       "POST", "/api/code/discovery/runs/r1/continue", "", R"({"additionalVersions":0})"},
      {"run delete", [](T& t) { return St(t.api().DeleteDiscoveryRun(t.ctx(), "r1").Execute()); }, "DELETE",
       "/api/code/discovery/runs/r1", "", std::nullopt},
      {"baseline is a POST whose unset schema is null",
       [](T& t) {
         return St(t.api().UpdateDiscoveryRunBaseline(t.ctx(), "r1").DiscoveryRunBaselineUpdate({}).Execute());
       },
       "POST", "/api/code/discovery/runs/r1/baseline", "", R"({"metricsSchema":null})"},
      {"baseline execution sends the free object it was given, an empty one too",
       [](T& t) { return St(t.api().ExecuteDiscoveryBaseline(t.ctx(), "r1").RequestBody({}).Execute()); }, "POST",
       "/api/code/discovery/runs/r1/baseline/execute", "", "{}"},
      {"metrics schema keeps 32-bit importance and a null description",
       [](T& t) {
         return St(
             t.api().UpdateDiscoveryMetricsSchema(t.ctx(), "r1").DiscoveryMetricsSchemaUpdate(OneMetric()).Execute());
       },
       "PATCH", "/api/code/discovery/runs/r1/metrics-schema", "",
       R"({"metricsSchema":[{"description":null,"higherIsBetter":false,"importance":0.3,"metricId":"latency","source":"bench"}]})"},
      {"changed files", [](T& t) { return St(t.api().GetDiscoveryRunChangedFiles(t.ctx(), "r1").Execute()); }, "GET",
       "/api/code/discovery/runs/r1/files-changed", "", std::nullopt},
  };
}

std::vector<ShapeCase> VersionCases() {
  return {
      {"version creation writes a changeset set to nothing",
       [](T& t) {
         return St(t.api()
                       .CreateDiscoveryVersion(t.ctx(), "r1")
                       .DiscoveryVersionCreate(VersionWithNullChangeset())
                       .Execute());
       },
       "POST", "/api/code/discovery/runs/r1/versions", "", R"({"changesetId":null,"experimentId":"e1"})"},
      {"version list sends file_path escaped and the page defaults",
       [](T& t) { return St(t.api().GetDiscoveryVersions(t.ctx(), "r1").FilePath("src/a b.py").Execute()); }, "GET",
       "/api/code/discovery/runs/r1/versions", "file_path=src%2Fa+b.py&page=1&perPage=10", std::nullopt},
      {"version read", [](T& t) { return St(t.api().GetDiscoveryVersion(t.ctx(), "v1").Execute()); }, "GET",
       "/api/code/discovery/versions/v1", "", std::nullopt},
      {"version update: 32-bit score, unchecked lifecycle, a null log",
       [](T& t) {
         return St(t.api().UpdateDiscoveryVersion(t.ctx(), "v1").DiscoveryVersionUpdate(ScoredVersion()).Execute());
       },
       "PATCH", "/api/code/discovery/versions/v1", "",
       R"({"executionLogId":null,"fitnessScore":0.12345679,"lifecycle":"not-listed"})"},
      {"version execution is a POST without a body",
       [](T& t) { return St(t.api().ExecuteDiscoveryVersion(t.ctx(), "r1", "v1").Execute()); }, "POST",
       "/api/code/discovery/runs/r1/versions/v1/execute", "", std::nullopt},
      {"version cancel is a POST without a body",
       [](T& t) { return St(t.api().CancelDiscoveryVersion(t.ctx(), "r1", "v1").Execute()); }, "POST",
       "/api/code/discovery/runs/r1/versions/v1/cancel", "", std::nullopt},
  };
}

std::vector<ShapeCase> ExperimentCases() {
  return {
      {"experiment creation through the constructor is a draft by the agent",
       [](T& t) {
         return St(t.api()
                       .CreateDiscoveryExperiment(t.ctx(), "r1")
                       .DiscoveryExperimentCreate(tamsel::NewDiscoveryExperimentCreate("t", "h"))
                       .Execute());
       },
       "POST", "/api/code/discovery/runs/r1/experiments", "",
       R"({"createdBy":"agent","hypothesis":"h","status":"draft","title":"t"})"},
      {"experiment creation without the constructor writes only the two required keys",
       [](T& t) {
         return St(t.api().CreateDiscoveryExperiment(t.ctx(), "r1").DiscoveryExperimentCreate({}).Execute());
       },
       "POST", "/api/code/discovery/runs/r1/experiments", "", R"({"hypothesis":"","title":""})"},
      {"experiment list sends a free status and the page defaults",
       [](T& t) { return St(t.api().GetDiscoveryExperiments(t.ctx(), "r1").Status("any text").Execute()); }, "GET",
       "/api/code/discovery/runs/r1/experiments", "page=1&perPage=10&status=any+text", std::nullopt},
      {"experiment read", [](T& t) { return St(t.api().GetDiscoveryExperiment(t.ctx(), "e1").Execute()); }, "GET",
       "/api/code/discovery/experiments/e1", "", std::nullopt},
      {"experiment update writes a null title and an empty focus list",
       [](T& t) {
         return St(
             t.api().UpdateDiscoveryExperiment(t.ctx(), "e1").DiscoveryExperimentUpdate(RetitleToNothing()).Execute());
       },
       "PATCH", "/api/code/discovery/experiments/e1", "", R"({"metricFocus":[],"status":"refuted","title":null})"},
      {"experiment delete", [](T& t) { return St(t.api().DeleteDiscoveryExperiment(t.ctx(), "e1").Execute()); },
       "DELETE", "/api/code/discovery/experiments/e1", "", std::nullopt},
      {"review request never given a list writes null",
       [](T& t) {
         return St(t.api().ReviewDiscoveryExperiments(t.ctx(), "r1").DiscoveryExperimentReviewRequest({}).Execute());
       },
       "POST", "/api/code/discovery/runs/r1/experiments/review", "", R"({"experimentIds":null})"},
      {"generate names the run in its body",
       [](T& t) {
         return St(t.api()
                       .GenerateDiscoveryExperiments(t.ctx())
                       .DiscoveryGenerateExperimentsRequest(ExploratoryProposal())
                       .Execute());
       },
       "POST", "/api/code/discovery/experiments/generate", "",
       R"({"description":"more cache hits","discoveryRunId":"r1","diversity":"exploratory","save":false})"},
      {"combine names no run",
       [](T& t) {
         return St(
             t.api().CombineDiscoveryExperiments(t.ctx()).DiscoveryCombineExperimentsRequest(CombineTwo()).Execute());
       },
       "POST", "/api/code/discovery/experiments/combine", "",
       R"({"description":"mix","experimentIds":["e1","e2"],"modelId":null})"},
  };
}

TEST_F(DiscoveryTest, EachOperationSendsItsMethodPathQueryAndBody) {
  for (auto* family : {&RunCases, &VersionCases, &ExperimentCases}) {
    ExpectShapes(*this, fake_, kBase, (*family)());
    if (HasFatalFailure()) return;
  }
}

// ------------------------------------------------------ refused before sending

struct RefusalCase {
  const char* message;
  std::function<core::Status(T&)> call;
};

TEST_F(DiscoveryTest, MissingRequiredValuesAndUnusablePathIdsAreRefusedBeforeSending) {
  const std::string req = " is required and must be specified";
  const std::vector<RefusalCase> cases = {
      {"discoveryRunCreate", [](T& t) { return St(t.api().CreateDiscoveryRun(t.ctx()).Execute()); }},
      {"projectId", [](T& t) { return St(t.api().GetDiscoveryRuns(t.ctx()).Page(2).Execute()); }},
      {"discoveryRunUpdate", [](T& t) { return St(t.api().UpdateDiscoveryRun(t.ctx(), "r").Execute()); }},
      {"discoveryRunContinue", [](T& t) { return St(t.api().ContinueDiscoveryRun(t.ctx(), "r").Execute()); }},
      {"discoveryRunBaselineUpdate",
       [](T& t) { return St(t.api().UpdateDiscoveryRunBaseline(t.ctx(), "r").Execute()); }},
      {"requestBody", [](T& t) { return St(t.api().ExecuteDiscoveryBaseline(t.ctx(), "r").Execute()); }},
      {"discoveryMetricsSchemaUpdate",
       [](T& t) { return St(t.api().UpdateDiscoveryMetricsSchema(t.ctx(), "r").Execute()); }},
      {"discoveryVersionCreate", [](T& t) { return St(t.api().CreateDiscoveryVersion(t.ctx(), "r").Execute()); }},
      {"discoveryVersionUpdate", [](T& t) { return St(t.api().UpdateDiscoveryVersion(t.ctx(), "v").Execute()); }},
      {"discoveryExperimentCreate", [](T& t) { return St(t.api().CreateDiscoveryExperiment(t.ctx(), "r").Execute()); }},
      {"discoveryExperimentUpdate", [](T& t) { return St(t.api().UpdateDiscoveryExperiment(t.ctx(), "e").Execute()); }},
      {"discoveryExperimentReviewRequest",
       [](T& t) { return St(t.api().ReviewDiscoveryExperiments(t.ctx(), "r").Execute()); }},
      {"discoveryGenerateExperimentsRequest",
       [](T& t) { return St(t.api().GenerateDiscoveryExperiments(t.ctx()).Execute()); }},
      {"discoveryCombineExperimentsRequest",
       [](T& t) { return St(t.api().CombineDiscoveryExperiments(t.ctx()).Execute()); }},
      // An empty id would address the collection or another resource.
      {"runId", [](T& t) { return St(t.api().GetDiscoveryExperiments(t.ctx(), "").Execute()); }},
      {"versionId", [](T& t) { return St(t.api().ExecuteDiscoveryVersion(t.ctx(), "r", "").Execute()); }},
      {"experimentId", [](T& t) { return St(t.api().DeleteDiscoveryExperiment(t.ctx(), "").Execute()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message + req);
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  auto dots = St(api().DeleteDiscoveryRun(ctx(), "..").Execute());
  ASSERT_FALSE(dots);
  EXPECT_EQ(dots.error().Text(), R"(runId must not be "..": it would change the request path)");

  // A body that cannot be written fails the call before sending, too.
  tamsel::DiscoveryVersionUpdate nan;
  nan.SetFitnessScore(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(api().UpdateDiscoveryVersion(ctx(), "v").DiscoveryVersionUpdate(nan).Execute());
  EXPECT_TRUE(fake_.Requests().empty());

  // An unresolvable server is reported before the missing body.
  auto bad = rt::WithContextValue(ctx(), tamsel::ContextServerIndex, 3);
  EXPECT_EQ(APIErrorText(api().CreateDiscoveryRun(bad).Execute()), "index 3 out of range 0");
}

// ------------------------------------------------------------ reply decoding

constexpr const char* kRun =
    R"({"id":"r1","projectId":"p","userId":"u","status":"awaiting_approval","taskDescription":"t","numVersions":3,)"
    R"("versionCount":null,"mode":null,"createdAt":"2024-05-01T10:00:00","metricsSchema":[],"surplus":1})";

std::string RunWith(const std::string& replace_status) {
  auto j = nlohmann::json::parse(kRun);
  j["status"] = nlohmann::json::parse(replace_status);
  return j.dump();
}

struct ReplyCase {
  const char* name;
  std::string body;
  std::function<void(T&)> check;
};

TEST_F(DiscoveryTest, RepliesDecodeIntoTheirKindOrFailAsAWhole) {
  const std::vector<ReplyCase> cases = {
      {"a run: unknown keys dropped, null count set to nothing, null mode unset, zoneless time as UTC", kRun,
       [](T& t) {
         auto r = t.api().GetDiscoveryRun(t.ctx(), "r1").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& run = *r->Data;
         EXPECT_EQ(run.GetStatus(), tamsel::DISCOVERYSTATUSENUM_AWAITING_APPROVAL);
         EXPECT_TRUE(run.HasVersionCount());
         EXPECT_EQ(run.GetVersionCountOk().first, nullptr);
         EXPECT_FALSE(run.HasExperimentCount());
         EXPECT_FALSE(run.HasMode());
         EXPECT_TRUE(run.HasMetricsSchema());
         EXPECT_EQ(run.GetCreatedAt().Format(), "2024-05-01T10:00:00Z");
         EXPECT_EQ(MustEncode(run).find("surplus"), std::string::npos);
       }},
      {"a run status outside the list", RunWith(R"("paused")"),
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryRun(t.ctx(), "r1").Execute()),
                   "paused is not a valid DiscoveryStatusEnum");
       }},
      {"a null run status is the empty text", RunWith("null"),
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryRun(t.ctx(), "r1").Execute()),
                   " is not a valid DiscoveryStatusEnum");
       }},
      {"a metric without importance fails the run",
       R"({"id":"r","projectId":"p","userId":"u","status":"created","taskDescription":"t","numVersions":1,)"
       R"("metricsSchema":[{"metricId":"m","source":"s","higherIsBetter":true}]})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryRun(t.ctx(), "r1").Execute()),
                   "metricsSchema[0].importance: no value given for required property importance");
       }},
      {"a page names its first missing key",
       R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryRuns(t.ctx()).ProjectId("p").Execute()),
                   "no value given for required property page");
       }},
      {"a null page element names the record's first key",
       R"({"docs":[null],"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryVersions(t.ctx(), "r1").Execute()),
                   "docs[0].id: no value given for required property id");
       }},
      {"a page: absent limit, null previous page, docs null read as none",
       R"({"docs":null,"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":true,"page":1,"pagingCounter":1,"prevPage":null,"nextPage":2})",
       [](T& t) {
         auto r = t.api().GetDiscoveryExperiments(t.ctx(), "r1").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_FALSE(r->Data->HasLimit());
         EXPECT_TRUE(r->Data->HasPrevPageNumber());
         EXPECT_EQ(r->Data->GetPrevPageNumber(), 0);
         EXPECT_EQ(r->Data->GetNextPageNumber(), 2);
         EXPECT_TRUE(r->Data->GetDocs().empty());
       }},
      {"an experiment: null status, note without a model",
       R"({"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"draft","reviewNotes":[{"critique":"c"}]})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryExperiment(t.ctx(), "e").Execute()),
                   "reviewNotes[0].model: no value given for required property model");
       }},
      {"an experiment: null summary set to nothing, null conclusion, note confidence kept",
       R"({"id":"e","discoveryRunId":"r","title":null,"hypothesis":"h","status":"validated","conclusion":null,)"
       R"("reviewSummary":null,"reviewNotes":[{"model":"m","confidence":0.1}],"createdBy":null})",
       [](T& t) {
         auto r = t.api().GetDiscoveryExperiment(t.ctx(), "e").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& e = *r->Data;
         EXPECT_EQ(e.GetTitle(), "");
         EXPECT_TRUE(e.HasConclusion());
         EXPECT_TRUE(e.HasReviewSummary());
         EXPECT_EQ(e.GetReviewSummaryOk().first, nullptr);
         EXPECT_FALSE(e.HasCreatedBy());
         EXPECT_EQ(MustEncode(e.GetReviewNotes()[0]), R"({"confidence":0.1,"model":"m"})");
       }},
      {"experiment status compares case and blanks exactly",
       R"({"id":"e","discoveryRunId":"r","title":"t","hypothesis":"h","status":"Draft"})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryExperiment(t.ctx(), "e").Execute()),
                   "Draft is not a valid DiscoveryExperimentStatus");
       }},
      {"a null proposal names its first required key", R"({"discoveryRunId":"r","saved":true,"experiments":[null]})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(
                       t.api().GenerateDiscoveryExperiments(t.ctx()).DiscoveryGenerateExperimentsRequest({}).Execute()),
                   "experiments[0].title: no value given for required property title");
       }},
      {"a version lifecycle from the experiment list fails",
       R"({"id":"v","discoveryRunId":"r","versionNumber":1,"lifecycle":"queued","executionStatus":"pending","experimentId":"e"})",
       [](T& t) {
         EXPECT_EQ(APIErrorText(t.api().GetDiscoveryVersion(t.ctx(), "v").Execute()),
                   "queued is not a valid DiscoveryLifecycleStatus");
       }},
      {"a version: null exit code, empty metric map, members of any kind",
       R"({"id":"v","discoveryRunId":"r","versionNumber":null,"lifecycle":"completed","executionStatus":"skipped",)"
       R"("experimentId":"e","executionExitCode":null,"metricValues":{"ms":12,"note":"x","nested":{"a":null}}})",
       [](T& t) {
         auto r = t.api().CancelDiscoveryVersion(t.ctx(), "r", "v").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& v = *r->Data;
         EXPECT_EQ(v.GetVersionNumber(), 0);
         EXPECT_TRUE(v.HasExecutionExitCode());
         EXPECT_EQ(v.GetExecutionExitCode(), 0);
         ASSERT_EQ(v.GetMetricValues().size(), 3u);
         EXPECT_EQ(v.GetMetricValues().at("ms").Dump(), "12");
         EXPECT_EQ(v.GetMetricValues().at("nested").Dump(), R"({"a":null})");
       }},
      {"changed files: absent map", "{}",
       [](T& t) {
         auto r = t.api().GetDiscoveryRunChangedFiles(t.ctx(), "r").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_FALSE(r->Data->HasFiles());
         EXPECT_FALSE(r->Data->GetFilesOk().second);
         EXPECT_EQ(MustEncode(*r->Data), "{}");
       }},
      {"free-object result keeps every member", R"({"processId":"pr","runId":"r","n":1})",
       [](T& t) {
         auto r = t.api().ExecuteDiscoveryVersion(t.ctx(), "r", "v").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->at("processId").Dump(), R"("pr")");
         EXPECT_EQ(r->Data->size(), 3u);
       }},
      {"a free-object result that is no object fails", "[1]",
       [](T& t) { EXPECT_NE(APIErrorText(t.api().DeleteDiscoveryRun(t.ctx(), "r").Execute()), "<no error>"); }},
      {"an empty success reply gives neither a result nor an error", "",
       [](T& t) {
         auto del = t.api().DeleteDiscoveryExperiment(t.ctx(), "e").Execute();
         ASSERT_TRUE(del) << ErrText(del);
         EXPECT_FALSE(del->Data.has_value());
         auto run = t.api().GetDiscoveryRun(t.ctx(), "r").Execute();
         ASSERT_TRUE(run) << ErrText(run);
         EXPECT_FALSE(run->Data.has_value());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnswerJson(c.body);
    c.check(*this);
  }
}

TEST_F(DiscoveryTest, FailureStatusesCarryTheReplyBody) {
  fake_.SetDefault(testkit::Reply::Text(404, R"({"detail":"no such run"})", "application/json"));
  auto r = api().GetDiscoveryRun(ctx(), "r1").Execute();
  ASSERT_FALSE(r);
  const auto* e = r.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Error(), "404 Not Found");
  EXPECT_EQ(e->Body(), R"({"detail":"no such run"})");

  fake_.SetDefault(testkit::Reply::Text(200, kRun, "text/plain"));
  EXPECT_EQ(APIErrorText(api().GetDiscoveryRun(ctx(), "r1").Execute()), "undefined response type");
}

// ------------------------------------------------------------------- records

TEST(DiscoveryRecordTest, DecodingChecksRequiredKeysInOrderAndKeepsTheTargetOnFailure) {
  struct Case {
    std::function<core::Status(std::string_view)> decode;
    std::string json;
    std::string message;
  };
  auto as = [](auto proto) { return [proto](std::string_view j) mutable { return proto.UnmarshalJSON(j); }; };
  const std::vector<Case> cases = {
      {as(tamsel::DiscoveryRunResponse{}), R"({"id":"r","projectId":"p","userId":"u","taskDescription":"t"})",
       "no value given for required property status"},
      {as(tamsel::DiscoveryExperimentResponse{}), R"({"id":"e","title":"t"})",
       "no value given for required property discoveryRunId"},
      {as(tamsel::DiscoveryVersionResponse{}), R"({"id":"v","discoveryRunId":"r","versionNumber":1})",
       "no value given for required property lifecycle"},
      {as(tamsel::MetricDescriptor{}), R"({"metricId":"m","higherIsBetter":true})",
       "no value given for required property source"},
      {as(tamsel::DiscoveryGeneratedExperimentsResponse{}), R"({"saved":true})",
       "no value given for required property discoveryRunId"},
      {as(tamsel::ExperimentReviewSummary{}), R"({"summary":"s","agreements":[]})",
       "no value given for required property model"},
      {as(tamsel::DiscoveryRunContinue{}), "{}", "no value given for required property additionalVersions"},
      {as(tamsel::DiscoveryExperimentCreate{}), R"({"title":"t","hypothesis":"h","createdBy":"robot"})",
       "robot is not a valid CreatedBy"},
      {as(tamsel::DiscoveryGenerateExperimentsRequest{}),
       R"({"discoveryRunId":"r","description":"d","diversity":"wild"})", "wild is not a valid DiscoveryDiversity"},
      {as(tamsel::DiscoveryRunResponse{}),
       R"({"id":"r","projectId":"p","userId":"u","status":"created","taskDescription":"t","numVersions":1,"mode":"auto"})",
       "auto is not a valid DiscoveryRunMode"},
      {as(tamsel::DiscoveryVersionResponse{}),
       R"({"id":"v","discoveryRunId":"r","versionNumber":1,"lifecycle":"proposed","executionStatus":null,"experimentId":"e"})",
       " is not a valid DiscoveryExecutionStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto st = c.decode(c.json);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
  }

  auto kept =
      MustDecode<tamsel::MetricDescriptor>(R"({"metricId":"kept","source":"s","higherIsBetter":true,"importance":1})");
  EXPECT_FALSE(kept.UnmarshalJSON(R"({"metricId":"other","source":"s","higherIsBetter":"yes","importance":1})"));
  EXPECT_EQ(kept.GetMetricId(), "kept");
}

TEST(DiscoveryRecordTest, WritingFollowsEachKeysPresenceKind) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    const char* json;
  };
  const std::vector<Case> cases = {
      {"empty run update", [] { return MustEncode(tamsel::DiscoveryRunUpdate{}); }, "{}"},
      {"empty version update", [] { return MustEncode(tamsel::DiscoveryVersionUpdate{}); }, "{}"},
      {"fitness set to nothing, then unset again",
       [] {
         tamsel::DiscoveryVersionUpdate u;
         u.SetFitnessScoreNil();
         auto with = MustEncode(u);
         u.UnsetFitnessScore();
         return with + MustEncode(u);
       },
       R"({"fitnessScore":null}{})"},
      {"schema update with an empty list", [] { return MustEncode(tamsel::NewDiscoveryMetricsSchemaUpdate({})); },
       R"({"metricsSchema":[]})"},
      {"generated proposals with nothing set",
       [] { return MustEncode(tamsel::DiscoveryGeneratedExperimentsResponse{}); },
       R"({"discoveryRunId":"","saved":false})"},
      {"review response without its list", [] { return MustEncode(tamsel::DiscoveryExperimentReviewResponse{}); },
       R"({"discoveryRunId":"","experimentIds":null})"},
      {"experiment update with a summary and one note",
       [] {
         tamsel::DiscoveryExperimentUpdate u;
         auto s = tamsel::NewExperimentReviewSummary("m");
         s.SetDisagreements({});
         u.SetReviewSummary(s);
         auto n = tamsel::NewExperimentReviewNote("m2");
         n.SetCritiqueNil();
         u.SetReviewNotes({n});
         return MustEncode(u);
       },
       R"({"reviewNotes":[{"critique":null,"model":"m2"}],"reviewSummary":{"disagreements":[],"model":"m"}})"},
      {"files map present but empty",
       [] {
         tamsel::DiscoveryVersionFilesResponse f;
         f.SetFiles({});
         return MustEncode(f);
       },
       R"({"files":{}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.json);
  }
  tamsel::DiscoveryExperimentResponse inf;
  inf.SetConfidence(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(inf.MarshalJSON());
}

TEST(DiscoveryEnumerationTest, ListsHoldTheServiceValuesInOrder) {
  struct Case {
    std::vector<std::string> got;
    std::vector<std::string> want;
  };
  auto texts = [](const auto& list) {
    std::vector<std::string> out;
    for (const auto& v : list) out.push_back(v.String());
    return out;
  };
  const std::vector<Case> cases = {
      {texts(tamsel::AllowedDiscoveryStatusEnumEnumValues),
       {"created", "running", "awaiting_approval", "completed", "failed", "cancelled"}},
      {texts(tamsel::AllowedDiscoveryRunModeEnumValues), {"automatic", "manual"}},
      {texts(tamsel::AllowedCreatedByEnumValues), {"agent", "user"}},
      {texts(tamsel::AllowedDiscoveryDiversityEnumValues), {"focused", "balanced", "exploratory"}},
      {texts(tamsel::AllowedDiscoveryExperimentStatusEnumValues),
       {"draft", "waiting_for_approval", "queued", "running", "dismissed", "validated", "refuted", "inconclusive"}},
      {texts(tamsel::AllowedDiscoveryLifecycleStatusEnumValues),
       {"proposed", "generating", "generated", "scoring", "completed", "generation_failed", "scoring_failed"}},
      {texts(tamsel::AllowedDiscoveryExecutionStatusEnumValues),
       {"pending", "running", "success", "failed", "skipped"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

}  // namespace discovery_test
