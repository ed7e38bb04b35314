// Optimisation runs, solutions and metrics: the code-optimisation and metrics
// operations against a loopback deployment (query defaults, bodiless POSTs,
// what fails before sending, each kind of reply), and the records whose rules
// have their own edge (required-nullable keys, float32 in shortest form,
// nested required lists, values JSON cannot hold).
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_optimisation_api.h"
#include "clients/tamsel/api_metrics_api.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace optimisation_test {

using namespace tamsel_test;

// Fixture for the optimisation and metrics tests, and the base of the parameterized shape test
// below. The accessors are public for the lambdas of the case tables, which are not members of the
// fixture.
class OptimisationTest : public TamselTest {
 public:
  tamsel::CodeOptimisationAPI& opt() { return *client_->CodeOptimisationAPI; }
  tamsel::MetricsAPI& metrics() { return *client_->MetricsAPI; }
};

using T = OptimisationTest;
using ShapeCase = ShapeCaseOf<OptimisationTest>;

// Sets the spec list to an empty one on purpose: a list that was set is written as [] and not left
// out. The body is returned by value, so a row can alter its own copy.
tamsel::BodyOptimiseProject OneTarget() {
  auto c = tamsel::NewOptimisationConstructRequest("k1");
  c.SetSpecIds({});
  return tamsel::NewBodyOptimiseProject({c});
}

// The figure is not checked while the body is built, so NaN is accepted here too. It fails when
// the body is written as JSON, which the failure table further down relies on.
tamsel::MetricValueBulkCreate OneValue(float v) {
  return tamsel::NewMetricValueBulkCreate({tamsel::NewMetricValueCreate("m1", "o1", v)});
}

// Each row gives a name, the call, and the expected method, path, query and body, with
// std::nullopt for no body at all. Query keys stand in alphabetical order, while repeated values
// of one key keep the order in which they were passed.
std::vector<ShapeCase> RunCases() {
  return {
      {"new run sends its two defaults and no unset text",
       [](T& t) { return St(t.opt().OptimiseProject(t.ctx(), "p1").BodyOptimiseProject(OneTarget()).Execute()); },
       "POST", "/api/code/projects/p1/optimise", "createProcess=false&evaluationRepetitions=10",
       R"({"constructs":[{"constructId":"k1","specIds":[]}]})"},
      {"new run sends set values as set",
       [](T& t) {
         // Being set decides what is sent, not being non-empty: the empty filter is written as []
         // and the empty name as "name=". The set values 3 and true replace the defaults 10 and
         // false and are not sent next to them.
         auto body = OneTarget();
         body.SetFilter({});
         return St(t.opt()
                       .OptimiseProject(t.ctx(), "p1")
                       .BodyOptimiseProject(body)
                       .EvaluationRepetitions(3)
                       .CreateProcess(true)
                       .Name("")
                       .Execute());
       },
       "POST", "/api/code/projects/p1/optimise", "createProcess=true&evaluationRepetitions=3&name=",
       R"({"constructs":[{"constructId":"k1","specIds":[]}],"filter":[]})"},
      {"run list sends only its paging by default",
       [](T& t) { return St(t.opt().GetOptimisations(t.ctx()).Execute()); }, "GET", "/api/code/optimisations",
       "page=1&perPage=10", std::nullopt},
      {"run list repeats its lists and sends a false switch",
       [](T& t) {
         // ProjectId gives one pair per element with p2 still ahead of p1, and the empty UserIds
         // gives no pair. WithBestMetrics(false) is sent because it was set; the row before shows
         // that it is left out otherwise.
         return St(t.opt()
                       .GetOptimisations(t.ctx())
                       .ProjectId({"p2", "p1"})
                       .Metrics({tamsel::Metric("runtime"), tamsel::Metric("watts")})
                       .UserIds({})
                       .WithBestMetrics(false)
                       .Execute());
       },
       "GET", "/api/code/optimisations",
       "metrics=runtime&metrics=watts&page=1&perPage=10&projectId=p2&projectId=p1&withBestMetrics=false", std::nullopt},
      {"one run with a selection",
       [](T& t) { return St(t.opt().GetOptimisation(t.ctx(), "o1").Select_({"id", "status"}).Execute()); }, "GET",
       "/api/code/optimisations/o1", "select=id&select=status", std::nullopt},
      {"change a run with an empty free object",
       [](T& t) { return St(t.opt().UpdateOptimisation(t.ctx(), "o1").RequestBody({}).Execute()); }, "PATCH",
       "/api/code/optimisations/o1", "", "{}"},
      {"start is a POST without a body",
       [](T& t) { return St(t.opt().StartOptimisationProcess(t.ctx(), "o1").Execute()); }, "POST",
       "/api/code/optimisations/o1/start", "", std::nullopt},
      {"cancel is a POST without a body", [](T& t) { return St(t.opt().CancelOptimisation(t.ctx(), "o1").Execute()); },
       "POST", "/api/code/optimisations/o1/cancel", "", std::nullopt},
      {"best solutions with nothing set send no query",
       [](T& t) { return St(t.opt().GetBestSolution(t.ctx(), "o1").Execute()); }, "GET",
       "/api/code/optimisations/o1/best-solution", "", std::nullopt},
      {"run importance defaults", [](T& t) { return St(t.opt().GetShapImportance(t.ctx(), "o1").Execute()); }, "GET",
       "/api/code/optimisations/o1/feature-importance/shap", "explainer_type=linear&metric=runtime", std::nullopt},
      {"solution page", [](T& t) { return St(t.opt().GetSolutions(t.ctx(), "o1").Execute()); }, "GET",
       "/api/code/optimisations/o1/solutions", "page=1&perPage=10", std::nullopt},
      {"solutions of a run deleted",
       [](T& t) { return St(t.opt().DeleteOptimisationSolutions(t.ctx(), "o1").Execute()); }, "DELETE",
       "/api/code/optimisations/o1/solutions", "", std::nullopt},
  };
}

// The defaults differ by operation and are not shared: an evaluation repeats once, where a new run
// in the table above repeats 10 times, and a generation asks for a download, where the log does
// not.
std::vector<ShapeCase> SolutionCases() {
  return {
      {"analysis sends its float defaults in shortest form",
       [](T& t) { return St(t.opt().AnalyzeSolution(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/solutions/s1/analysis", "significance_level=0.05&z_threshold=2", std::nullopt},
      {"analysis with set values and metrics in order",
       [](T& t) {
         // 0.1f widened to a double would print as 0.10000000149011612. The query has to carry the
         // shortest digits that read back as the same float, which gives 0.1, and the default of 2
         // likewise appears without a fraction.
         return St(t.opt()
                       .AnalyzeSolution(t.ctx(), "s1")
                       .ZThreshold(1.5f)
                       .SignificanceLevel(0.1f)
                       .Metrics({tamsel::Metric("runtime"), tamsel::Metric("cpu")})
                       .Execute());
       },
       "GET", "/api/code/solutions/s1/analysis", "metrics=runtime&metrics=cpu&significance_level=0.1&z_threshold=1.5",
       std::nullopt},
      {"evaluation sends its three defaults",
       [](T& t) { return St(t.opt().EvaluateSolution(t.ctx(), "s1").Execute()); }, "POST",
       "/api/code/solutions/s1/evaluate", "evaluationRepetitions=1&forceRun=false&unitTest=false", std::nullopt},
      {"evaluation with repetitions and a runner",
       [](T& t) {
         // Setting the repetitions to 5 replaces the default of 1, while forceRun and unitTest
         // keep their false and are still sent. The blank in the runner's name becomes a plus.
         return St(
             t.opt().EvaluateSolution(t.ctx(), "s1").EvaluationRepetitions(5).CustomWorkerName("gpu 1").Execute());
       },
       "POST", "/api/code/solutions/s1/evaluate",
       "customWorkerName=gpu+1&evaluationRepetitions=5&forceRun=false&unitTest=false", std::nullopt},
      {"pull request with nothing set: no query, no body",
       [](T& t) { return St(t.opt().CreateSolutionPr(t.ctx(), "s1").Execute()); }, "POST", "/api/code/solutions/s1/pr",
       "", std::nullopt},
      {"log download asks for no download by default",
       [](T& t) { return St(t.opt().DownloadSolutionLog(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/solutions/s1/log", "download=false", std::nullopt},
      {"generation asks for a download by default",
       [](T& t) { return St(t.opt().GenerateSolution(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/solutions/s1/generate", "download=true", std::nullopt},
      {"one construct with an empty id passes its check",
       [](T& t) { return St(t.opt().GenerateSingleConstruct(t.ctx(), "s1").ConstructId("").Execute()); }, "GET",
       "/api/code/solutions/s1/generate-single", "constructId=", std::nullopt},
      {"solution importance sends a metric outside the list unchanged",
       [](T& t) {
         // The Metric built from text is not compared with the list of values, so "watts" goes out
         // as given. The explainer was not set and keeps its default.
         return St(t.opt().GetSolutionShapImportance(t.ctx(), "s1").Metric(tamsel::Metric("watts")).Execute());
       },
       "GET", "/api/code/solutions/s1/feature-importance/shap", "explainer_type=linear&metric=watts", std::nullopt},
      {"results with a null status and stats metrics in key order",
       [](T& t) {
         // A request for results may carry a null status, and it must be written as null because
         // SetStatusNil marks it as set.
         tamsel::SolutionResultsRequest r;
         r.SetStatusNil();
         auto base = tamsel::NewSolutionResultsResponseBase({0.1f}, {}, {});
         // The five figures are positional: mean 1, meanAdjusted 2, std 3, min 4 and max 5, as the
         // expected body shows. Distinct numbers make a swapped argument visible. The map is
         // filled with runtime first, but cpu is written first because its keys are sorted.
         base.SetStats({{"runtime", tamsel::NewResultsStatsModelResponse(1, 2, 3, 4, 5)},
                        {"cpu", tamsel::NewResultsStatsModelResponse(0, 0, 0, 0, 0)}});
         r.SetResults(base);
         return St(t.opt().AddSolutionResults(t.ctx(), "s1").SolutionResultsRequest(r).Execute());
       },
       "POST", "/api/code/solutions/s1/results", "",
       R"({"results":{"cpu":[],"memory":[],"runtime":[0.1],"stats":{"cpu":{"max":0,"mean":0,"meanAdjusted":0,"min":0,"std":0},)"
       R"("runtime":{"max":5,"mean":1,"meanAdjusted":2,"min":4,"std":3}}},"status":null})"},
      {"creation writes the nested solution, its never-set specs as null",
       [](T& t) {
         // The solution is built without a constructor function, so its spec list was never given
         // a value. The key is required and is written regardless, as null, while the optional
         // keys of the solution are left out. An empty list that was set would give [] instead.
         auto r = tamsel::NewCreateSolutionRequest(tamsel::FullSolutionInfoRequest{});
         r.SetOptimisationIdNil();
         return St(t.opt().CreateSolution(t.ctx()).CreateSolutionRequest(r).Execute());
       },
       "POST", "/api/code/solutions", "", R"({"optimisationId":null,"solution":{"specs":null}})"},
      {"file update",
       [](T& t) {
         return St(t.opt()
                       .UpdateSolutionFile(t.ctx(), "s1")
                       .SolutionFileUpdate(tamsel::NewSolutionFileUpdate("c1"))
                       .Execute());
       },
       "POST", "/api/code/solutions/s1/file", "", R"({"changesetId":"c1"})"},
      {"status", [](T& t) { return St(t.opt().GetSolutionStatus(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/solutions/s1/status", "", std::nullopt},
  };
}

// Covers the metric operations on projects, runs and discovery runs. The deletion of values and
// the searches are POST requests, since they carry their selection in the body, and the searches
// still send their paging in the query.
std::vector<ShapeCase> MetricCases() {
  return {
      {"definitions page defaults", [](T& t) { return St(t.metrics().ListMetrics(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/metrics", "page=1&perPage=10", std::nullopt},
      {"definitions with a null description",
       [](T& t) {
         // The null description is written because it was set to null explicitly; a description
         // never set would not appear in the item.
         auto item = tamsel::NewMetricCreateItem("latency");
         item.SetDescriptionNil();
         return St(t.metrics().CreateMetrics(t.ctx(), "p1").MetricCreate(tamsel::NewMetricCreate({item})).Execute());
       },
       "POST", "/api/code/projects/p1/metrics", "", R"({"items":[{"description":null,"name":"latency"}]})"},
      {"a value of 0.1 is written as 0.1",
       [](T& t) {
         // Figures in a body follow the same shortest-form rule as those in a query, so 0.1f does
         // not show its binary tail.
         return St(t.metrics().CreateMetricValues(t.ctx(), "p1").MetricValueBulkCreate(OneValue(0.1f)).Execute());
       },
       "POST", "/api/code/projects/p1/metric/values", "",
       R"({"items":[{"metricId":"m1","observationId":"o1","value":0.1}]})"},
      {"values of a run",
       [](T& t) {
         // A very small figure switches to exponent form. The exponent is written without padding,
         // as 1e-7 and not 1e-07, and the text comparison depends on that.
         return St(t.metrics()
                       .CreateOptimisationMetricValues(t.ctx(), "o1")
                       .MetricValueBulkCreate(OneValue(1e-7f))
                       .Execute());
       },
       "POST", "/api/code/optimisations/o1/metric/values", "",
       R"({"items":[{"metricId":"m1","observationId":"o1","value":1e-7}]})"},
      {"deleting values is a POST",
       [](T& t) {
         // The request is default-constructed, so its required id list has no value and is written
         // as null, like the specs of a new solution above.
         return St(t.metrics()
                       .DeleteMetricValues(t.ctx(), "p1")
                       .MetricValueDeleteRequest(tamsel::MetricValueDeleteRequest{})
                       .Execute());
       },
       "POST", "/api/code/projects/p1/metric/values/delete", "", R"({"valueIds":null})"},
      {"delete a definition", [](T& t) { return St(t.metrics().DeleteMetric(t.ctx(), "p1", "m1").Execute()); },
       "DELETE", "/api/code/projects/p1/metrics/m1", "", std::nullopt},
      {"update with a null name",
       [](T& t) {
         // A null name is an explicit value and has to reach the server. An update with nothing
         // set would send an empty object instead.
         tamsel::MetricUpdate u;
         u.SetNameNil();
         return St(t.metrics().UpdateMetric(t.ctx(), "p1", "m1").MetricUpdate(u).Execute());
       },
       "PATCH", "/api/code/projects/p1/metrics/m1", "", R"({"name":null})"},
      {"statistics with an empty filter and a set 0",
       [](T& t) {
         // A page size of 0 counts as set, so it is sent and not replaced by 10. The filter has no
         // keys but is still required, which is why an empty object is passed and not simply
         // omitted.
         return St(t.metrics().GetMetricValueStats(t.ctx(), "p1").MetricValueFilter({}).PerPage(0).Execute());
       },
       "POST", "/api/code/projects/p1/metric/values/stats", "page=1&perPage=0", "{}"},
      {"run statistics",
       [](T& t) {
         return St(t.metrics().GetOptimisationMetricValueStats(t.ctx(), "o1").MetricValueFilter({}).Execute());
       },
       "POST", "/api/code/optimisations/o1/metric/values/stats", "page=1&perPage=10", "{}"},
      {"search of a discovery run with an empty id list",
       [](T& t) {
         tamsel::MetricValueFilter f;
         // Setting an empty id list writes "metricIds":[], which the server can tell from a filter
         // that does not mention metrics at all, as in the rows around this one.
         f.SetMetricIds({});
         return St(t.metrics().SearchDiscoveryMetricValues(t.ctx(), "d1").MetricValueFilter(f).Execute());
       },
       "POST", "/api/code/discovery/runs/d1/metric/values/search", "page=1&perPage=10", R"({"metricIds":[]})"},
      {"project search",
       [](T& t) { return St(t.metrics().SearchMetricValues(t.ctx(), "p1").MetricValueFilter({}).Execute()); }, "POST",
       "/api/code/projects/p1/metric/values/search", "page=1&perPage=10", "{}"},
      {"run search",
       [](T& t) {
         return St(t.metrics().SearchOptimisationMetricValues(t.ctx(), "o1").MetricValueFilter({}).Execute());
       },
       "POST", "/api/code/optimisations/o1/metric/values/search", "page=1&perPage=10", "{}"},
  };
}

// The parameter is a pointer to a table function and not the table itself, so the rows are built
// while a test runs.
class OptimisationShapeTest : public OptimisationTest,
                              public ::testing::WithParamInterface<std::vector<ShapeCase> (*)()> {};

TEST_P(OptimisationShapeTest, EachOperationSendsItsMethodPathQueryAndBody) {
  // The first pair of parentheses fetches the table function and the second calls it.
  ExpectShapes(*this, fake_, kBase, GetParam()());
}

// Gives one test per table, each with a fixture of its own. A further table runs only once it is
// listed here.
INSTANTIATE_TEST_SUITE_P(Families, OptimisationShapeTest, ::testing::Values(&RunCases, &SolutionCases, &MetricCases));

// ---------------------------------------------------- failures before sending

TEST_F(OptimisationTest, MissingRequiredInputOrUnwritableFigureFailsBeforeAnythingIsSent) {
  // The call returns a bare status, because a request that never leaves has no reply whose type
  // could matter.
  struct Case {
    const char* name;
    std::function<core::Status(T&)> call;
    const char* message;  // the whole text, or its start for values JSON cannot hold
  };
  // Captured by value in the one lambda that needs it; the other rows capture nothing.
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  // The first rows leave out a required body or query value. Some of them set an optional
  // parameter as well, to show that it does not stand in for the required one. The last two rows
  // supply everything, but with a number that cannot be written.
  const std::vector<Case> cases = {
      {"new run, before its query",
       [](T& t) { return St(t.opt().OptimiseProject(t.ctx(), "p").EvaluationRepetitions(2).Execute()); },
       "bodyOptimiseProject is required and must be specified"},
      {"run change", [](T& t) { return St(t.opt().UpdateOptimisation(t.ctx(), "o").Execute()); },
       "requestBody is required and must be specified"},
      {"results", [](T& t) { return St(t.opt().AddSolutionResults(t.ctx(), "s").Execute()); },
       "solutionResultsRequest is required and must be specified"},
      {"creation", [](T& t) { return St(t.opt().CreateSolution(t.ctx()).Execute()); },
       "createSolutionRequest is required and must be specified"},
      {"file", [](T& t) { return St(t.opt().UpdateSolutionFile(t.ctx(), "s").Execute()); },
       "solutionFileUpdate is required and must be specified"},
      {"one construct", [](T& t) { return St(t.opt().GenerateSingleConstruct(t.ctx(), "s").Execute()); },
       "constructId is required and must be specified"},
      {"values", [](T& t) { return St(t.metrics().CreateMetricValues(t.ctx(), "p").Execute()); },
       "metricValueBulkCreate is required and must be specified"},
      {"run values", [](T& t) { return St(t.metrics().CreateOptimisationMetricValues(t.ctx(), "o").Execute()); },
       "metricValueBulkCreate is required and must be specified"},
      {"definitions", [](T& t) { return St(t.metrics().CreateMetrics(t.ctx(), "p").Execute()); },
       "metricCreate is required and must be specified"},
      {"value deletion", [](T& t) { return St(t.metrics().DeleteMetricValues(t.ctx(), "p").Execute()); },
       "metricValueDeleteRequest is required and must be specified"},
      {"search, before its paging",
       [](T& t) { return St(t.metrics().SearchMetricValues(t.ctx(), "p").Page(2).Execute()); },
       "metricValueFilter is required and must be specified"},
      {"discovery search", [](T& t) { return St(t.metrics().SearchDiscoveryMetricValues(t.ctx(), "d").Execute()); },
       "metricValueFilter is required and must be specified"},
      {"statistics", [](T& t) { return St(t.metrics().GetOptimisationMetricValueStats(t.ctx(), "o").Execute()); },
       "metricValueFilter is required and must be specified"},
      {"definition change", [](T& t) { return St(t.metrics().UpdateMetric(t.ctx(), "p", "m").Execute()); },
       "metricUpdate is required and must be specified"},
      {"a value that is not a number",
       [nan](T& t) {
         // Here the required body is present, and the failure comes from writing it, since JSON
         // has no form for NaN. Each level of nesting adds its type and key to the text, from the
         // outside in, so the message leads from the list of items to the single value.
         return St(t.metrics().CreateMetricValues(t.ctx(), "p").MetricValueBulkCreate(OneValue(nan)).Execute());
       },
       "MetricValueBulkCreate.items: MetricValueCreate.value: json: unsupported value: "},
      {"an infinite result inside a nested solution",
       [](T& t) {
         // The first figure is fine and the second is infinite, so one bad element is enough to
         // stop the whole request. The error passes through three records, and the expected start
         // names all of them: request, solution and results.
         auto base = tamsel::NewSolutionResultsResponseBase({1.0f, std::numeric_limits<float>::infinity()}, {}, {});
         tamsel::FullSolutionInfoRequest sol;
         sol.SetResults(base);
         return St(
             t.opt().CreateSolution(t.ctx()).CreateSolutionRequest(tamsel::NewCreateSolutionRequest(sol)).Execute());
       },
       "CreateSolutionRequest.solution: FullSolutionInfoRequest.results: SolutionResultsResponseBase.runtime: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    // A comparison of the start serves both kinds of row, the complete sentences and the texts
    // that go on after the named path. The full text is streamed so that a mismatch can be read.
    EXPECT_TRUE(st.error().Text().starts_with(c.message)) << st.error().Text();
    // The error is plain and holds no reply, both for a missing value and for a body that could
    // not be written.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Holds for the last two rows as well, which means that the body is written completely before
  // anything goes out.
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------------ replies

constexpr const char* kRun =
    R"({"id":"o1","projectId":"p1","userId":"u1","hardware":null,"status":null,"bestSolutions":{}})";

// Takes a single JSON object and adds the brackets itself, so it must not be given an array. The
// counters describe a page of one item.
std::string PageOf(const std::string& item) {
  return R"({"docs":[)" + item +
         R"(],"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":true,"page":1,"pagingCounter":1})";
}

// Goes through the replies one after the other on the same fixture. Each Answer call replaces the
// reply that the following calls receive.
TEST_F(OptimisationTest, RepliesOfEachKindDecode) {
  Answer(200, kRun);
  auto run = opt().GetOptimisation(ctx(), "o1").Execute();
  ASSERT_TRUE(run) << ErrText(run);
  // The null hardware counts as present, although its getter gives a record of zero values, hence
  // a CPU number of 0. Presence has to be tested before those figures are taken as real.
  EXPECT_TRUE(run->Data->HasHardware());
  EXPECT_EQ(run->Data->GetHardware().GetCpuNumber(), 0);
  EXPECT_EQ(run->Data->GetStatus().String(), "");
  // Keys that arrived as null are written back as null and not dropped, so a run survives being
  // read and written. The empty status text must not appear as "".
  EXPECT_EQ(MustEncode(*run->Data),
            R"({"bestSolutions":{},"hardware":null,"id":"o1","projectId":"p1","status":null,"userId":"u1"})");

  // The page nests a complete run inside the solution. Wrapping kRun in a std::string is required,
  // because two character pointers cannot be added.
  Answer(
      200,
      PageOf(R"({"projectId":"p1","id":"s1","number":3,"status":"success","specs":[{"specId":"a","constructId":"k"}],)"
             R"("results":{"values":{"runtime":[0.5,0.25],"cpu":null},"stats":{"runtime":{"mean":1,"meanAdjusted":1,)"
             R"("std":0,"min":1,"max":1}}},"optimisation":)" +
             std::string(kRun) + R"(,"createdAt":"dropped"})"));
  auto sols = opt().GetSolutions(ctx(), "o1").Execute();
  ASSERT_TRUE(sols) << ErrText(sols);
  // A reference into the decoded page, so sols has to stay alive for as long as sol is used.
  const auto& sol = sols->Data->GetDocs().at(0);
  EXPECT_EQ(sol.GetNumber(), 3);
  EXPECT_EQ(sol.GetResults().GetValues().at("runtime"), (std::vector<float>{0.5f, 0.25f}));
  // A null in the map of values keeps its key but reads as an empty list, so at("cpu") finds an
  // entry and does not throw.
  EXPECT_TRUE(sol.GetResults().GetValues().at("cpu").empty());
  EXPECT_EQ(sol.GetOptimisation().GetUserId(), "u1");

  Answer(200, R"({"status":null})");
  auto status = opt().GetOptimisationStatus(ctx(), "o1").Execute();
  ASSERT_TRUE(status) << ErrText(status);
  // A null status counts as present and reads as empty text, without the check against the listed
  // values that a non-null state goes through.
  EXPECT_TRUE(status->Data->HasStatus());
  EXPECT_EQ(status->Data->GetStatus().String(), "");

  Answer(200, R"({"a":true,"b":false})");
  auto gone = opt().DeleteOptimisationSolutions(ctx(), "o1").Execute();
  ASSERT_TRUE(gone) << ErrText(gone);
  // The reply is a plain map from name to flag. A member that is not a flag fails the decoding, as
  // the table of broken replies below shows.
  EXPECT_EQ(*gone->Data, (std::map<std::string, bool>{{"a", true}, {"b", false}}));

  // The cancel reply has no fixed form, so an array, a text, a number and a flag must all decode.
  for (const char* body : {"[1,2]", R"("stopping")", "7", "true", "null"}) {
    SCOPED_TRACE(body);
    Answer(200, body);
    auto c = opt().CancelOptimisation(ctx(), "o1").Execute();
    ASSERT_TRUE(c) << ErrText(c);
    // For a null reply only the success of the call is checked, and nothing is assumed about Data.
    // In the other cases Data has to be there before it is read, and the parsed values are
    // compared so that spacing plays no part.
    if (std::string(body) != "null") {
      ASSERT_TRUE(c->Data);
      EXPECT_EQ(c->Data->Value(), nlohmann::json::parse(body));
    }
  }

  Answer(200, R"({"id":"m1","projectId":"p1","name":"lat","description":null,"createdAt":null,"updatedAt":null})");
  // The update needs a body even with nothing to change; without one, the call would be refused
  // before sending.
  auto m = metrics().UpdateMetric(ctx(), "p1", "m1").MetricUpdate({}).Execute();
  ASSERT_TRUE(m) << ErrText(m);
  EXPECT_TRUE(m->Data->GetDescriptionOk().second);
  // The null times come back as the zero time and are written as year 1, not as null, while the
  // null description stays null. Writing this record is therefore not an exact copy of the reply.
  EXPECT_EQ(MustEncode(*m->Data), R"({"createdAt":"0001-01-01T00:00:00Z","description":null,"id":"m1","name":"lat",)"
                                  R"("projectId":"p1","updatedAt":"0001-01-01T00:00:00Z"})");

  // Generated code and logs come back as the reply's bytes, whatever their type.
  const std::string code = "def f():\n    return 1\n";
  for (const char* type : {"text/x-python", "application/zip", ""}) {
    SCOPED_TRACE(type);
    Answer(200, code, type);
    // The answer set above serves both this call and the log download below. The text is read from
    // Http.body, because these operations yield raw bytes and not a decoded record.
    auto gen = opt().GenerateSolution(ctx(), "s1").Execute();
    ASSERT_TRUE(gen) << ErrText(gen);
    EXPECT_EQ(gen->Http.body, code);
    auto log = opt().DownloadSolutionLog(ctx(), "s1").Download(true).Execute();
    ASSERT_TRUE(log) << ErrText(log);
    EXPECT_EQ(log->Http.body, code);
  }
}

TEST_F(OptimisationTest, ReplyThatBreaksARecordRuleFailsWithTheDecoderTextAndTheBody) {
  // The body is kept in the row because the error must hand back exactly the text that was
  // received.
  struct Case {
    const char* name;
    std::string body;
    std::function<core::Status(T&)> call;
    std::string message;  // "" when the JSON reader's own text is enough
  };
  // Several rows share this call and the next one and differ only in the reply they provoke.
  const auto solutions = [](T& t) { return St(t.opt().GetSolutions(t.ctx(), "o").Execute()); };
  const auto analysis = [](T& t) { return St(t.opt().AnalyzeSolution(t.ctx(), "s").Execute()); };
  // A complete set of figures, so that a row using it on one side fails only for what it breaks
  // elsewhere.
  const std::string stats =
      R"({"mean":1,"firstQuartile":1,"median":1,"thirdQuartile":1,"min":1,"max":1,"count":3,"stdDev":0})";
  // Opens a JSON object and ends after a comma, so it is not valid on its own. A row has to add
  // the statistics, the labels and the outliers, leaving out or spoiling what it tests, and then
  // close the object.
  const std::string verdict_head =
      R"({"statisticalSignificance":true,"statisticalSignificanceLabel":"yes","testUsed":"t","effectSize":0.8,)"
      R"("effectSizeLabel":"large","effectDirection":"down","power":0.8,"confidenceIntervals":{"before":[],"after":null},)";
  // Each reply breaks a rule on purpose, and the path in the message shows where. A null in the
  // place of a record is read as a record without keys, so its first required key is named. A
  // record's own missing keys are reported before those nested inside it: the memory verdict lacks
  // its label and has empty statistics, and the label wins. The count of 12.0 is refused because a
  // whole number must be written without a fraction.
  const std::vector<Case> cases = {
      {"a run in a page without its owner", PageOf(R"({"id":"o","projectId":"p"})"),
       [](T& t) { return St(t.opt().GetOptimisations(t.ctx()).Execute()); },
       "docs[0].userId: no value given for required property userId"},
      {"a run state outside the list", R"({"id":"o","projectId":"p","userId":"u","status":"done"})",
       [](T& t) { return St(t.opt().StartOptimisationProcess(t.ctx(), "o").Execute()); },
       "done is not a valid ExecutionStatusEnum"},
      {"a solution state read strictly", PageOf(R"({"projectId":"p","status":"Success"})"), solutions,
       "docs[0].status: Success is not a valid SolutionStatusEnum"},
      {"results without stats", PageOf(R"({"projectId":"p","results":{"values":{}}})"), solutions,
       "docs[0].results.stats: no value given for required property stats"},
      {"a null stats entry", PageOf(R"({"projectId":"p","results":{"values":{},"stats":{"cpu":null}}})"), solutions,
       "docs[0].results.stats.cpu.mean: no value given for required property mean"},
      {"a null spec", PageOf(R"({"projectId":"p","specs":[null]})"), solutions,
       "docs[0].specs[0].specId: no value given for required property specId"},
      {"best solutions missing", "{}", [](T& t) { return St(t.opt().GetBestSolution(t.ctx(), "o").Execute()); },
       "no value given for required property bestSolutions"},
      {"an outer key missing wins over an inner one", R"({"memory":{"statisticalSignificance":true,"statistics":{}}})",
       analysis,
       "memory.statisticalSignificanceLabel: no value given for required property statisticalSignificanceLabel"},
      {"a verdict without outliers",
       R"({"cpu":)" + verdict_head + R"("statistics":{"before":)" + stats + R"(,"after":)" + stats +
           R"(},"labels":[]}})",
       analysis, "cpu.outliers: no value given for required property outliers"},
      {"a null side of the statistics",
       R"({"cpu":)" + verdict_head + R"("statistics":{"before":null,"after":)" + stats +
           R"(},"labels":[],"outliers":[]}})",
       analysis, "cpu.statistics.before.mean: no value given for required property mean"},
      {"a count written with a fraction",
       R"({"runtime":)" + verdict_head + R"("statistics":{"before":)" + stats +
           R"(,"after":{"mean":1,"firstQuartile":1,"median":1,"thirdQuartile":1,"min":1,)"
           R"("max":1,"count":12.0,"stdDev":0}},"labels":[],"outliers":[]}})",
       analysis, ""},
      {"hardware without its memory",
       R"({"id":"o","projectId":"p","userId":"u","hardware":{"cpuName":"x","cpuNumber":4,"id":"h"}})",
       [](T& t) { return St(t.opt().GetOptimisation(t.ctx(), "o").Execute()); },
       "hardware.ram: no value given for required property ram"},
      {"a metric definition without its description key",
       PageOf(R"({"id":"m","projectId":"p","name":"n","createdAt":null,"updatedAt":null})"),
       [](T& t) { return St(t.metrics().ListMetrics(t.ctx(), "p").Execute()); },
       "docs[0].description: no value given for required property description"},
      {"a null observation",
       PageOf(R"({"id":"v","metricId":"m","observationId":"o","observation":null,"value":1,"createdAt":null})"),
       [](T& t) { return St(t.metrics().SearchMetricValues(t.ctx(), "p").MetricValueFilter({}).Execute()); },
       "docs[0].observation.id: no value given for required property id"},
      {"statistics lacking mean and count name mean",
       PageOf(R"({"metricId":"m","observationId":"o","observation":{"id":"o"},"min":0,"max":0})"),
       [](T& t) { return St(t.metrics().GetMetricValueStats(t.ctx(), "p").MetricValueFilter({}).Execute()); },
       "docs[0].mean: no value given for required property mean"},
      {"a delete answer that is an array", "[]",
       [](T& t) { return St(t.metrics().DeleteMetric(t.ctx(), "p", "m").Execute()); }, ""},
      {"a solution-deletion answer with a text member", R"({"deleted":"yes"})",
       [](T& t) { return St(t.opt().DeleteOptimisationSolutions(t.ctx(), "o").Execute()); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(200, c.body);
    // The status is 200 in every row, so the failure stems from decoding and not from the HTTP
    // code.
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    const auto* api_err = st.error().As<rt::GenericOpenAPIError>();
    // This kind of error marks a reply that arrived but did not fit, in contrast to the plain
    // errors of the test above.
    ASSERT_NE(api_err, nullptr) << st.error().Text();
    EXPECT_EQ(api_err->Body(), c.body);
    // Rows without a message still check the kind of error and the body; the wording of the JSON
    // library is left open.
    if (!c.message.empty()) {
      EXPECT_EQ(api_err->Error(), c.message);
    }
  }
}

// ---------------------------------------------------------------- records

TEST(OptimisationRecords, WritingFollowsEachKeysPresence) {
  // The record is built and written inside the lambda, which runs in the loop below, so a decoding
  // failure is reported under the name of its row.
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    std::string want;
  };
  // The first two rows differ only in one null key: an absent analysis is left out when written,
  // and one that arrived as null is written as null.
  const std::vector<Case> cases = {
      {"an empty analysis reply", [] { return MustEncode(MustDecode<tamsel::SolutionAnalysisResultsResponse>("{}")); },
       "{}"},
      {"a null metric analysis is kept as null",
       [] { return MustEncode(MustDecode<tamsel::SolutionAnalysisResultsResponse>(R"({"memory":null})")); },
       R"({"memory":null})"},
      {"a power of 0.8 is written as 0.8",
       [] {
         // Required keys are written even when never set, with the zero value of their kind: empty
         // text, 0, false, null for lists, and complete nested records of zeros. The sample size
         // is optional and appears only because it was set to null here.
         tamsel::SolutionAnalysisResultsResponseBase b;
         b.SetPower(0.8f);
         b.SetRequiredSampleSizeNil();
         return MustEncode(b);
       },
       R"({"confidenceIntervals":{"after":null,"before":null},"effectDirection":"","effectSize":0,"effectSizeLabel":"",)"
       R"("labels":null,"outliers":null,"power":0.8,"requiredSampleSize":null,"statisticalSignificance":false,)"
       R"("statisticalSignificanceLabel":"","statistics":{"after":{"count":0,"firstQuartile":0,"max":0,"mean":0,"median":0,)"
       R"("min":0,"stdDev":0,"thirdQuartile":0},"before":{"count":0,"firstQuartile":0,"max":0,"mean":0,"median":0,"min":0,)"
       R"("stdDev":0,"thirdQuartile":0}},"testUsed":""})"},
      {"a filter with nothing set", [] { return MustEncode(tamsel::MetricValueFilter{}); }, "{}"},
      {"a solution form never writes a null status",
       [] {
         // The null status of a solution counts as unset when read and is dropped when written,
         // whereas the null status of a run above is kept. The empty spec list did arrive, so it
         // stays as [].
         return MustEncode(
             MustDecode<tamsel::FullSolutionInfoResponse>(R"({"projectId":"p","status":null,"specs":[]})"));
       },
       R"({"projectId":"p","specs":[]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An exact comparison of text works because the keys are written in sorted order and the
    // figures in shortest form.
    EXPECT_EQ(c.encode(), c.want);
  }
}

}  // namespace optimisation_test
