// Targets (code constructs) and their versions: the code-constructs and
// code-versions operations against a loopback deployment, and the records
// whose rules matter (required keys, nullable and required-nullable fields,
// maps of records, enumerations, the version/tag recursion and its depth
// limit).
#include <cctype>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_constructs_api.h"
#include "clients/tamsel/api_code_versions_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_http_validation_error.h"
#include "clients/tamsel/test_support.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace constructs_test {

using namespace tamsel_test;

// ---------------------------------------------------------------- helpers

template <class T>
core::Status Decode(std::string_view json) {
  // Each call decodes into a fresh default record and then drops it, so a case sees only the
  // status. Tests that care about what a record held before or after decoding call UnmarshalJSON
  // on a named record instead.
  T v;
  return v.UnmarshalJSON(json);
}

// A test that runs operations against one fake deployment, with a client
// whose every request is bounded in time.
class ConstructsClientTest : public TamselTest {
 public:
  // Both accessors hand out references into client_, so the settings a test changes through
  // client_->GetConfig() apply to calls made through either of them.
  tamsel::CodeConstructsAPI& constructs() { return *client_->CodeConstructsAPI; }
  tamsel::CodeVersionsAPI& versions() { return *client_->CodeVersionsAPI; }
};

// --------------------------------------------------------- request shapes

using ShapeCase = ShapeCaseOf<ConstructsClientTest>;

// Adds nothing to its base; it only groups the request tests under their own suite name. The
// table's lambdas take a ConstructsClientTest&, which *this converts to.
class RequestShapeTest : public ConstructsClientTest {};

// Each row runs one operation and names the method, path, query and body the deployment must have
// received. The replies play no part here; decoding them is covered by
// RepliesDecodeIntoTheirTypesOrFailAsAWhole.
TEST_F(RequestShapeTest, EachOperationSendsItsMethodPathQueryAndBody) {
  using T = ConstructsClientTest;
  // Columns are name, call, method, escaped path, query and body. std::nullopt means the request
  // carries no body at all, which differs from the text "null" that toggle sends when it is given
  // none. Body keys are listed in alphabetical order because the encoder writes them that way.
  const std::vector<ShapeCase> cases = {
      {"multi-optimise sends createProcess=true when unset",
       [](T& t) {
         // CreateProcess is left alone here, yet the query still has to carry its default of true.
         // The body likewise shows align, method and rawOutput, which the constructor filled in
         // without being asked.
         return St(t.constructs()
                       .MultiOptimiseConstructs(t.ctx())
                       .CodeAIMultiOptimiseRequest(tamsel::NewCodeAIMultiOptimiseRequest("p", {"s"}, "q"))
                       .Execute());
       },
       "POST", "/api/code/versions/recommend/async", "createProcess=true",
       R"({"align":false,"method":"zero_shot","projectId":"p","promptId":"q","rawOutput":false,"specIds":["s"]})"},
      {"multi-optimise sends a set createProcess",
       [](T& t) {
         // An explicit false must replace the default of true and not be mistaken for an unset
         // value. The empty id list has to arrive as [] and not as null.
         return St(t.constructs()
                       .MultiOptimiseConstructs(t.ctx())
                       .CreateProcess(false)
                       .CodeAIMultiOptimiseRequest(tamsel::NewCodeAIMultiOptimiseRequest("p", {}, "q"))
                       .Execute());
       },
       "POST", "/api/code/versions/recommend/async", "createProcess=false",
       R"({"align":false,"method":"zero_shot","projectId":"p","promptId":"q","rawOutput":false,"specIds":[]})"},
      {"delete versions sends delete_all=false when unset",
       [](T& t) { return St(t.constructs().DeleteConstructSpecs(t.ctx(), "c1").Execute()); }, "DELETE",
       "/api/code/constructs/c1/versions", "delete_all=false", std::nullopt},
      {"delete versions sends a set delete_all",
       [](T& t) { return St(t.constructs().DeleteConstructSpecs(t.ctx(), "c1").DeleteAll(true).Execute()); }, "DELETE",
       "/api/code/constructs/c1/versions", "delete_all=true", std::nullopt},
      {"get construct repeats select per entry",
       [](T& t) { return St(t.constructs().GetConstruct(t.ctx(), "c1").Select_({"b", "a"}).Execute()); }, "GET",
       "/api/code/constructs/c1", "select=b&select=a", std::nullopt},
      {"get construct with an empty select list sends none",
       [](T& t) { return St(t.constructs().GetConstruct(t.ctx(), "c1").Select_({}).Execute()); }, "GET",
       "/api/code/constructs/c1", "", std::nullopt},
      {"construct spec id with slash and blank stays one segment",
       [](T& t) { return St(t.constructs().GetConstructSpecContext(t.ctx(), "a/b c").Execute()); }, "GET",
       "/api/code/construct_spec/a%2Fb%20c/context", "", std::nullopt},
      {"toggle without a body sends JSON null",
       [](T& t) { return St(t.constructs().ToggleConstructSpecs(t.ctx(), "c1").Execute()); }, "POST",
       "/api/code/constructs/c1/specs-toggle", "", "null"},
      {"toggle with version ids",
       [](T& t) {
         // Nothing is required in this record, so it is filled through its setters. The list goes
         // out under the key spec_ids, while most other records of the table spell theirs specIds.
         tamsel::BodyToggleConstructSpecs b;
         b.SetToggle(false);
         b.SetSpecIds({"x", "y"});
         return St(t.constructs().ToggleConstructSpecs(t.ctx(), "c1").BodyToggleConstructSpecs(b).Execute());
       },
       "POST", "/api/code/constructs/c1/specs-toggle", "", R"({"spec_ids":["x","y"],"toggle":false})"},
      {"replace version content sends an empty model",
       [](T& t) {
         // An empty model is a value that was set, so the query carries "model=" and the call goes
         // through. Leaving Model out altogether fails before sending, as the required-parameter
         // table shows.
         tamsel::CustomSpecReplaceRequest b;
         b.SetId("v1");
         b.SetContent("int f();");
         return St(t.constructs().ReplaceConstructSpec(t.ctx()).Model("").CustomSpecReplaceRequest(b).Execute());
       },
       "POST", "/api/code/versions/replace", "model=", R"({"content":"int f();","id":"v1"})"},
      {"get version sends sources=none and construct=false when unset",
       [](T& t) { return St(t.versions().GetSpec(t.ctx(), "s1").Execute()); }, "GET", "/api/code/versions/s1",
       "construct=false&sources=none", std::nullopt},
      {"get version with every query parameter set",
       [](T& t) {
         // The setters run as select, sources, construct, but the query comes out sorted by name:
         // construct, select, sources. Only the values of one repeated name keep the caller's
         // order, so b stays ahead of a.
         return St(t.versions().GetSpec(t.ctx(), "s1").Select_({"b", "a"}).Sources("root").Construct(true).Execute());
       },
       "GET", "/api/code/versions/s1", "construct=true&select=b&select=a&sources=root", std::nullopt},
      {"versions by id send their defaults",
       [](T& t) {
         // A default record never had its ids set, and the key is still written, as null. Both
         // query defaults go out as well, though neither setter was called.
         return St(t.versions().GetSpecsByIds(t.ctx()).SpecsGetRequest(tamsel::SpecsGetRequest{}).Execute());
       },
       "POST", "/api/code/versions/list", "sources=none&with_context=false", R"({"specIds":null})"},
      {"version scope sends full=false when unset",
       [](T& t) { return St(t.versions().GetSpecSnippet(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/versions/s1/scope", "full=false", std::nullopt},
      {"version scope sends a set full",
       [](T& t) { return St(t.versions().GetSpecSnippet(t.ctx(), "s1").Full(true).Execute()); }, "GET",
       "/api/code/versions/s1/scope", "full=true", std::nullopt},
      {"validation log sends a kind outside the enumeration unchanged",
       [](T& t) { return St(t.versions().GetSpecMutationLogs(t.ctx(), "s1").Type_("benchmark").Execute()); }, "GET",
       "/api/code/versions/s1/validation/log", "type=benchmark", std::nullopt},
      {"summarise without model type: no query, no body",
       [](T& t) { return St(t.versions().SummariseSpecScores(t.ctx(), "s1").Execute()); }, "POST",
       "/api/code/versions/s1/scores/summarise", "", std::nullopt},
      {"summarise with a model type",
       [](T& t) { return St(t.versions().SummariseSpecScores(t.ctx(), "s1").SummariseModelType("gpt").Execute()); },
       "POST", "/api/code/versions/s1/scores/summarise", "summarise_model_type=gpt", std::nullopt},
      {"score against a source fills both ids, escaped",
       [](T& t) {
         // The two ids are escaped one by one, so the slash in "a/b" becomes %2F and cannot add a
         // path segment. The score is a float: 0.1f has to be written as 0.1, not as the longer
         // digits it would show when widened to double.
         tamsel::SpecScoreUpdateRequest b;
         tamsel::SpecScoreUpdateEntry e;
         e.SetType("Quality");
         e.SetScore(0.1f);
         b.SetScores({e});
         return St(t.versions().AddSpecScoreDiff(t.ctx(), "a/b", "src").SpecScoreUpdateRequest(b).Execute());
       },
       "POST", "/api/code/versions/a%2Fb/src/scores", "", R"({"scores":[{"score":0.1,"type":"Quality"}]})"},
      {"single solution fills version then optimisation",
       [](T& t) { return St(t.versions().GetSpecSolution(t.ctx(), "s1", "o/1").Execute()); }, "GET",
       "/api/code/versions/s1/o%2F1/single-solution", "", std::nullopt},
      {"genetic-algorithm run carries the constructor's defaults",
       [](T& t) {
         // The arguments fill specId, models, objectivePromptId and metricPromptIds, in that
         // order. The other eight keys of the expected body are defaults that the constructor
         // sets, so a changed default shows up here.
         return St(t.versions().RunGaWorker(t.ctx()).GaRequest(tamsel::NewGaRequest("s", {"m"}, "o", {"p"})).Execute());
       },
       "POST", "/api/code/versions/ga", "",
       R"({"generationSize":3,"llmCodeScoring":true,"llmLogScoring":true,"metricPromptIds":["p"],"models":["m"],)"
       R"("objectivePromptId":"o","populationSize":3,"runBenchmark":false,"runCompilation":true,"runUnitTests":true,)"
       R"("specId":"s","useSearch":true,"useSiblings":true})"},
      {"delete version", [](T& t) { return St(t.versions().DeleteSpec(t.ctx(), "s1").Execute()); }, "DELETE",
       "/api/code/versions/s1", "", std::nullopt},
      {"add versions",
       [](T& t) {
         // Passing {} gives a list that is set but empty, written as []. A list that was never set
         // would be written as null.
         return St(t.constructs()
                       .CreateConstructSpec(t.ctx())
                       .NewVersionsRequest(tamsel::NewNewVersionsRequest({}))
                       .Execute());
       },
       "POST", "/api/code/versions", "", R"({"versions":[]})"},
      {"delete target", [](T& t) { return St(t.constructs().DeleteConstruct(t.ctx(), "c1").Execute()); }, "DELETE",
       "/api/code/constructs/c1", "", std::nullopt},
      {"estimate generation cost",
       [](T& t) {
         // The argument order is specIds, projectId, models. NewCodeCostRequest further down takes
         // the project first, so the two are easy to mix up.
         return St(t.constructs()
                       .EstimateMultiOptimiseCost(t.ctx())
                       .CodeAIMultiOptimiseCostRequest(tamsel::NewCodeAIMultiOptimiseCostRequest({}, "p", {"m"}))
                       .Execute());
       },
       "POST", "/api/code/versions/recommend/cost", "", R"({"models":["m"],"projectId":"p","specIds":[]})"},
      {"replace target",
       [](T& t) {
         // The two integers are lineno and endLineno, in that order; the differing values 1 and 2
         // would expose a swap. The key enabled is a constructor default.
         return St(t.constructs()
                       .ReplaceConstruct(t.ctx(), "c1")
                       .ConcreteConstructRequest(tamsel::NewConcreteConstructRequest("o", 1, 2, "f"))
                       .Execute());
       },
       "PUT", "/api/code/constructs/c1", "",
       R"({"enabled":true,"endLineno":2,"file":"f","lineno":1,"originalSpecId":"o"})"},
      {"register tool",
       [](T& t) {
         return St(
             t.constructs().ReplaceTool(t.ctx()).ToolCreationRequest(tamsel::NewToolCreationRequest("t")).Execute());
       },
       "PUT", "/api/code/tools", "", R"({"toolName":"t"})"},
      {"suggest method",
       [](T& t) {
         return St(t.constructs()
                       .SuggestOptimisationMethod(t.ctx())
                       .SuggestOptimisationMethodRequest(tamsel::NewSuggestOptimisationMethodRequest("p"))
                       .Execute());
       },
       "POST", "/api/code/constructs/suggest-method", "", R"({"projectId":"p"})"},
      {"patch target",
       [](T& t) {
         // The {} is an empty patch that was passed, so the body is an empty object. Not calling
         // the setter at all counts as a missing parameter.
         return St(t.constructs().UpdateConstruct(t.ctx(), "c1").ConcreteConstructPatchRequest({}).Execute());
       },
       "PATCH", "/api/code/constructs/c1", "", "{}"},
      {"store scores",
       [](T& t) {
         return St(t.versions()
                       .AddSpecScore(t.ctx(), "s1")
                       .SpecScoreUpdateRequest(tamsel::NewSpecScoreUpdateRequest({}))
                       .Execute());
       },
       "POST", "/api/code/versions/s1/scores", "", R"({"scores":[]})"},
      {"store scores of several versions",
       [](T& t) {
         return St(t.versions()
                       .AddSpecScoresBatch(t.ctx())
                       .BatchSpecScoreUpdateRequest(tamsel::NewBatchSpecScoreUpdateRequest({}))
                       .Execute());
       },
       "POST", "/api/code/versions/scores/list/update", "", R"({"scores":[]})"},
      {"estimate scoring cost",
       [](T& t) {
         // Here the project id comes first and the version ids second, the reverse of the
         // multi-optimise cost request.
         return St(t.versions()
                       .EstimateRerankCost(t.ctx())
                       .CodeCostRequest(tamsel::NewCodeCostRequest("p", {"s"}))
                       .Execute());
       },
       "POST", "/api/code/versions/scores/cost", "", R"({"projectId":"p","specIds":["s"]})"},
      {"read scores",
       [](T& t) {
         // The constructor takes only the two required lists, version ids before prompt ids.
         // Subtasks are optional, so they are set afterwards and would otherwise be missing from
         // the body.
         auto b = tamsel::NewSpecScoreInfoRequest({"s"}, {});
         b.SetSubtasks({"comparison", "difference"});
         return St(t.versions().GetSpecScores(t.ctx()).SpecScoreInfoRequest(b).Execute());
       },
       "POST", "/api/code/versions/scores/list", "",
       R"({"promptIds":[],"specIds":["s"],"subtasks":["comparison","difference"]})"},
      {"read validation results",
       [](T& t) {
         return St(
             t.versions().GetSpecValidations(t.ctx()).SpecFilterRequest(tamsel::NewSpecFilterRequest({})).Execute());
       },
       "POST", "/api/code/versions/validation/list", "", R"({"specIds":[]})"},
      {"start scoring",
       [](T& t) {
         // Both leading arguments are lists of strings, version ids and then prompt ids, so a swap
         // would still compile. One is filled and the other is empty here, which makes the body
         // tell them apart. No method is written because none was set.
         return St(t.versions()
                       .ProcessSpecScores(t.ctx())
                       .SpecScoreRequest(tamsel::NewSpecScoreRequest({"s"}, {}, "p"))
                       .Execute());
       },
       "POST", "/api/code/versions/scores", "", R"({"projectId":"p","promptIds":[],"specIds":["s"]})"},
      {"version diff", [](T& t) { return St(t.versions().GetSpecSnippetDiff(t.ctx(), "s1").Execute()); }, "GET",
       "/api/code/versions/s1/diff", "", std::nullopt},
      {"replace version",
       [](T& t) {
         // The three texts are name, content and concreteId in that order; the compiler cannot
         // catch a swap, but the distinct values in the expected body do.
         return St(t.versions()
                       .ReplaceSpec(t.ctx(), "s1")
                       .CustomSpecStandaloneRequest(tamsel::NewCustomSpecStandaloneRequest("n", "c", "k"))
                       .Execute());
       },
       "PUT", "/api/code/versions/s1", "", R"({"concreteId":"k","content":"c","name":"n"})"},
      {"split version",
       [](T& t) {
         return St(t.versions().SplitSpec(t.ctx(), "s1").SplitSpecRequest(tamsel::NewSplitSpecRequest("l")).Execute());
       },
       "POST", "/api/code/versions/s1/split", "", R"({"llmType":"l"})"},
      {"patch version with nothing set sends an empty object",
       [](T& t) {
         // A patch without any field set is still a body, and the operation must send it as {} and
         // not refuse it as missing.
         return St(
             t.versions().UpdateSpec(t.ctx(), "s1").CustomSpecPatchRequest(tamsel::CustomSpecPatchRequest{}).Execute());
       },
       "PATCH", "/api/code/versions/s1", "", "{}"},
  };
  // Nothing has been sent up to this point: the table holds only callables, and they run against
  // this fixture's deployment inside this call.
  ExpectShapes(*this, fake_, kBase, cases);
}

// Covers three states of the override header: set to a text, set to an empty text, and never set.
// The first is read from the deployment's record of requests, the other two from the client's
// debug dump.
TEST_F(RequestShapeTest, OverrideHeaderIsSentOnlyWhenSetEvenEmpty) {
  ASSERT_TRUE(constructs().DeleteConstruct(ctx(), "c1").XUserOverride("u-7").Execute());
  // Taken before the two later calls, so exactly one request is expected.
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("x-user-override"), "u-7");

  // The loopback server drops empty header values, so the empty override is
  // checked in the request dump, which shows the headers as sent.
  std::vector<std::string> dumps;
  // The sink holds a reference to the local dumps vector, so it has to be taken out again before
  // this test returns.
  rt::SetLogSink([&](const std::string& s) { dumps.push_back(s); });
  // Debug output is switched on only around the two calls under test; the earlier call with "u-7"
  // must not add to the dumps, because they are indexed by position below.
  client_->GetConfig()->Debug = true;
  auto with = versions().DeleteSpec(ctx(), "s1").XUserOverride("").Execute();
  auto without = versions().DeleteSpec(ctx(), "s2").Execute();
  client_->GetConfig()->Debug = false;
  // Sink and flag are reset before the first ASSERT that follows. A failing ASSERT returns from
  // the test at once, which would otherwise leave the sink pointing at a destroyed vector.
  rt::SetLogSink(nullptr);
  ASSERT_TRUE(with);
  ASSERT_TRUE(without);
  // Index 0 is the first call's request, 1 its reply, 2 the second call's request and 3 its reply.
  // The checks below read 0 and 2, so this count has to hold before they run.
  ASSERT_EQ(dumps.size(), 4u);  // request and reply of each call
  // Header names are case-insensitive in HTTP, so the dumps are lowered and the search does not
  // depend on how the client spells them. The cast to unsigned char is needed because std::tolower
  // is undefined for negative values.
  for (auto& d : dumps)
    for (auto& ch : d) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // The leading newline ties the match to the start of a header line. For the call without an
  // override the name is searched without it, so it may not turn up anywhere in that dump.
  EXPECT_NE(dumps[0].find("\nx-user-override:"), std::string::npos) << dumps[0];
  EXPECT_EQ(dumps[2].find("x-user-override"), std::string::npos) << dumps[2];
}

// A setter returns a changed builder and leaves the one it was called on alone, so one base can
// serve several variants.
TEST_F(RequestShapeTest, SettersLeaveTheOriginalBuilderUnchanged) {
  auto base = versions().GetSpec(ctx(), "s1");
  auto changed = base.Sources("root");
  // The base runs after the variant was derived from it; if Sources had written into the base, the
  // first request would carry "root" in place of the default "none".
  ASSERT_TRUE(base.Execute());
  ASSERT_TRUE(changed.Execute());
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Query("sources"), "none");
  EXPECT_EQ(reqs[1].Query("sources"), "root");
}

// ------------------------------------------------------ required parameters

struct RequiredCase {
  // Only the parameter's name, not the whole error text; the loop appends the fixed rest. It also
  // serves as the trace label.
  const char* message;
  // Returns just the status, so calls with different reply types fit in one table.
  std::function<core::Status(ConstructsClientTest&)> call;
};

// A missing parameter has to be reported by the client itself, with a plain error that names it,
// and nothing may reach the deployment.
TEST_F(ConstructsClientTest, MissingRequiredParametersFailBeforeSending) {
  using T = ConstructsClientTest;
  // Three rows pin the order of the checks for ReplaceConstructSpec: with nothing set, and with
  // only the body set, the error names model; the body is named only once a model is there. Rows
  // such as WithContext(true) or CreateProcess(true) show that setting an optional parameter does
  // not stand in for the required one.
  const std::vector<RequiredCase> cases = {
      {"newVersionsRequest", [](T& t) { return St(t.constructs().CreateConstructSpec(t.ctx()).Execute()); }},
      // An empty id would address the collection instead of one target.
      {"constructId", [](T& t) { return St(t.constructs().DeleteConstruct(t.ctx(), "").Execute()); }},
      {"specId", [](T& t) { return St(t.versions().GetSpecSolution(t.ctx(), "", "o").Execute()); }},
      {"codeAIMultiOptimiseCostRequest",
       [](T& t) { return St(t.constructs().EstimateMultiOptimiseCost(t.ctx()).Execute()); }},
      {"codeAIMultiOptimiseRequest",
       [](T& t) { return St(t.constructs().MultiOptimiseConstructs(t.ctx()).CreateProcess(true).Execute()); }},
      {"concreteConstructRequest", [](T& t) { return St(t.constructs().ReplaceConstruct(t.ctx(), "c").Execute()); }},
      {"model", [](T& t) { return St(t.constructs().ReplaceConstructSpec(t.ctx()).Execute()); }},
      {"model",
       [](T& t) { return St(t.constructs().ReplaceConstructSpec(t.ctx()).CustomSpecReplaceRequest({}).Execute()); }},
      {"customSpecReplaceRequest",
       [](T& t) { return St(t.constructs().ReplaceConstructSpec(t.ctx()).Model("m").Execute()); }},
      {"toolCreationRequest", [](T& t) { return St(t.constructs().ReplaceTool(t.ctx()).Execute()); }},
      {"suggestOptimisationMethodRequest",
       [](T& t) { return St(t.constructs().SuggestOptimisationMethod(t.ctx()).Execute()); }},
      {"concreteConstructPatchRequest",
       [](T& t) { return St(t.constructs().UpdateConstruct(t.ctx(), "c").Execute()); }},
      {"specScoreUpdateRequest", [](T& t) { return St(t.versions().AddSpecScore(t.ctx(), "s").Execute()); }},
      {"specScoreUpdateRequest", [](T& t) { return St(t.versions().AddSpecScoreDiff(t.ctx(), "s", "r").Execute()); }},
      {"batchSpecScoreUpdateRequest", [](T& t) { return St(t.versions().AddSpecScoresBatch(t.ctx()).Execute()); }},
      {"codeCostRequest", [](T& t) { return St(t.versions().EstimateRerankCost(t.ctx()).Execute()); }},
      {"specScoreInfoRequest", [](T& t) { return St(t.versions().GetSpecScores(t.ctx()).Execute()); }},
      {"specFilterRequest", [](T& t) { return St(t.versions().GetSpecValidations(t.ctx()).Execute()); }},
      {"specScoreRequest", [](T& t) { return St(t.versions().ProcessSpecScores(t.ctx()).Execute()); }},
      {"gaRequest", [](T& t) { return St(t.versions().RunGaWorker(t.ctx()).Execute()); }},
      {"type_", [](T& t) { return St(t.versions().GetSpecMutationLogs(t.ctx(), "s").Execute()); }},
      {"specsGetRequest", [](T& t) { return St(t.versions().GetSpecsByIds(t.ctx()).WithContext(true).Execute()); }},
      {"customSpecStandaloneRequest", [](T& t) { return St(t.versions().ReplaceSpec(t.ctx(), "s").Execute()); }},
      {"splitSpecRequest", [](T& t) { return St(t.versions().SplitSpec(t.ctx(), "s").Execute()); }},
      {"customSpecPatchRequest", [](T& t) { return St(t.versions().UpdateSpec(t.ctx(), "s").Execute()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The call gets the running fixture, so the whole table shares one deployment and its list of
    // requests.
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    // For the first row this gives "newVersionsRequest is required and must be specified". The
    // name is the API's parameter name, which is why one row reads "type_" with its underscore.
    EXPECT_EQ(st.error().Text(), std::string(c.message) + " is required and must be specified");
    // GenericOpenAPIError belongs to a reply that could not be used. A caller can therefore tell a
    // bad call from a bad reply by the error's type.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the loop, so it covers the whole table: a single row that got as far as
  // sending makes the list non-empty.
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------ reply decoding

struct ReplyCase {
  const char* name;
  // Served as the deployment's default answer, so it does not matter which operation the check
  // calls.
  testkit::Reply reply;
  // Returns nothing, because the ASSERT macros can be used only in functions returning void. It
  // runs the operation and judges the result itself, since the reply types differ from row to row.
  std::function<void(ConstructsClientTest&)> check;
};

// The error of a failed operation, which must be the generated client's.
template <class R>
const rt::GenericOpenAPIError& APIError(const core::Result<R>& r) {
  // Stands in when there is no suitable error, so that the caller can go on reading fields after
  // the failure has been recorded. It is static because the function returns a reference.
  static const rt::GenericOpenAPIError none({"<none>"});
  if (r) {
    // This function returns a value, so ASSERT cannot be used; ADD_FAILURE marks the test as
    // failed and lets it run on.
    ADD_FAILURE() << "expected an error";
    return none;
  }
  // The word "template" is required because the type of r depends on R; without it the "<" would
  // be parsed as a comparison. As gives null when the error is of another kind.
  auto* e = r.error().template As<rt::GenericOpenAPIError>();
  if (!e) {
    ADD_FAILURE() << "not a GenericOpenAPIError: " << r.error().Text();
    return none;
  }
  // The reference points into the caller's result, so r has to outlive it. The checks below keep r
  // in a local variable for this reason.
  return *e;
}

// Each row serves one reply and checks what the operation makes of it: a decoded value, or an
// error that keeps the body as received. One bad element anywhere in a reply fails the whole
// reply, and no partial result is returned.
TEST_F(ConstructsClientTest, RepliesDecodeIntoTheirTypesOrFailAsAWhole) {
  using T = ConstructsClientTest;
  // Named because the same text is used twice, once as the reply and once as the body the error
  // must give back unchanged.
  const std::string lacksPassed = R"({"s1":[{"id":"r","filteringId":"f","type":"unit"}]})";
  // The entry s1 is complete and only s2 lacks its concreteId, so the row shows that a good
  // neighbour does not save the reply.
  const std::string lacksConcreteId =
      R"({"s1":{"name":"n","content":"c","concreteId":"k"},"s2":{"name":"n","content":"c"}})";
  const std::vector<ReplyCase> cases = {
      {"validations: empty object gives an empty map", testkit::Reply::Text(200, "{}", "application/json"),
       [](T& t) {
         auto r =
             t.versions().GetSpecValidations(t.ctx()).SpecFilterRequest(tamsel::NewSpecFilterRequest({})).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // An empty map is still a value: Data has to be present and empty, which differs from a
         // reply that gave no value.
         ASSERT_TRUE(r->Data.has_value());
         EXPECT_TRUE(r->Data->empty());
       }},
      {"validations: lists of results per version",
       testkit::Reply::Text(200,
                            R"({"s1":[{"id":"r","filteringId":"f","type":"perf","passed":false,"cpuTime":1.5,)"
                            R"("logs":null,"extra":1}],"s2":[]})",
                            "application/json"),
       [](T& t) {
         auto r =
             t.versions().GetSpecValidations(t.ctx()).SpecFilterRequest(tamsel::NewSpecFilterRequest({"s1"})).Execute();
         // Decoding succeeds although the reply carries the key "extra", which the record does not
         // know.
         ASSERT_TRUE(r) << ErrText(r);
         const auto& m = *r->Data;
         ASSERT_EQ(m.size(), 2u);
         ASSERT_EQ(m.at("s1").size(), 1u);
         const auto& v = m.at("s1")[0];
         EXPECT_EQ(v.GetType().String(), "perf");
         EXPECT_FALSE(v.GetPassed());
         EXPECT_EQ(v.GetFilteringId(), "f");
         EXPECT_FLOAT_EQ(v.GetCpuTime(), 1.5f);
         // The reply has "logs":null, which counts as set, and the getter then gives an empty
         // text. The key cpu is not in the reply at all, so HasCpu is false; only the Has methods
         // tell the two apart.
         EXPECT_TRUE(v.HasLogs());
         EXPECT_EQ(v.GetLogs(), "");
         EXPECT_FALSE(v.HasCpu());
         EXPECT_TRUE(m.at("s2").empty());
       }},
      {"validations: one element without passed fails the reply",
       testkit::Reply::Text(200, lacksPassed, "application/json"),
       [lacksPassed](T& t) {
         auto r =
             t.versions().GetSpecValidations(t.ctx()).SpecFilterRequest(tamsel::NewSpecFilterRequest({})).Execute();
         const auto& e = APIError(r);
         // The prefix is the path to the fault: map key s1, element 0 of its list, field passed.
         // After the colon comes the same text a record gives when it is decoded on its own.
         EXPECT_EQ(e.Error(), "s1[0].passed: no value given for required property passed");
         EXPECT_EQ(e.Body(), lacksPassed);
       }},
      {"validations: an unknown kind fails the reply",
       testkit::Reply::Text(200, R"({"s1":[{"id":"r","filteringId":"f","type":"benchmark","passed":true}]})",
                            "application/json"),
       [](T& t) {
         auto r =
             t.versions().GetSpecValidations(t.ctx()).SpecFilterRequest(tamsel::NewSpecFilterRequest({})).Execute();
         // An unknown enumeration value gets the same kind of path, followed by the offending text
         // itself, so the error shows what the service sent.
         EXPECT_EQ(APIError(r).Error(), "s1[0].type: benchmark is not a valid ValidationFilterTypeEnum");
       }},
      {"scores: a map of version scores",
       testkit::Reply::Text(200,
                            R"({"s1":{"specId":"s1","aggregatedScore":null,"scores":[{"task":"Quality",)"
                            R"("aggregatedScore":0.5,"models":[{"name":"m","score":0.25,"description":"d",)"
                            R"("promptId":null}]}]}})",
                            "application/json"),
       [](T& t) {
         auto r = t.versions()
                      .GetSpecScores(t.ctx())
                      .SpecScoreInfoRequest(tamsel::NewSpecScoreInfoRequest({"s1"}, {}))
                      .Execute();
         ASSERT_TRUE(r) << ErrText(r);
         const auto& v = r->Data->at("s1");
         // Null was sent for aggregatedScore, so the field is set and its getter falls back to
         // zero. The key sourceId was not sent, so that field is unset.
         EXPECT_TRUE(v.HasAggregatedScore());
         EXPECT_EQ(v.GetAggregatedScore(), 0.0f);
         EXPECT_FALSE(v.HasSourceId());
         ASSERT_EQ(v.GetScores().size(), 1u);
         const auto& task = v.GetScores()[0];
         EXPECT_EQ(task.GetTask(), "Quality");
         EXPECT_FLOAT_EQ(task.GetAggregatedScore(), 0.5f);
         ASSERT_EQ(task.GetModels().size(), 1u);
         // The Ok getters return a pointer and a flag. For a null value the pointer is null while
         // the flag is true; the flag is false only when the key was absent.
         auto [pid, set] = task.GetModels()[0].GetPromptIdOk();
         EXPECT_EQ(pid, nullptr);
         EXPECT_TRUE(set);
       }},
      {"versions by id: one member without concreteId fails the reply",
       testkit::Reply::Text(200, lacksConcreteId, "application/json"),
       [lacksConcreteId](T& t) {
         auto r = t.versions().GetSpecsByIds(t.ctx()).SpecsGetRequest(tamsel::SpecsGetRequest{}).Execute();
         const auto& e = APIError(r);
         // The path starts with the map key of the faulty entry, s2, so the good entry s1 does not
         // appear in the error.
         EXPECT_EQ(e.Error(), "s2.concreteId: no value given for required property concreteId");
         EXPECT_EQ(e.Body(), lacksConcreteId);
       }},
      {"score store: any JSON value comes back", testkit::Reply::Text(200, "3.5", "application/json"),
       [](T& t) {
         // The {} passes an empty request, which satisfies the required-body check; its content
         // does not matter because the deployment answers the same way whatever is sent.
         auto r = t.versions().AddSpecScore(t.ctx(), "s").SpecScoreUpdateRequest({}).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         ASSERT_TRUE(r->Data.has_value());
         // This operation declares no fixed reply type, so the value is compared through its JSON
         // text.
         EXPECT_EQ(r->Data->Dump(), "3.5");
       }},
      {"score store: an empty body gives no value and no error", testkit::Reply::Text(200, "", "application/json"),
       [](T& t) {
         auto r = t.versions().AddSpecScore(t.ctx(), "s").SpecScoreUpdateRequest({}).Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // Accepts both ways of saying "nothing came back": no Data at all, or a Data that holds
         // no value.
         EXPECT_FALSE(r->Data.has_value() && r->Data->HasValue());
       }},
      {"delete version: an array is not an object", testkit::Reply::Text(200, "[1]", "application/json"),
       [](T& t) {
         auto r = t.versions().DeleteSpec(t.ctx(), "s").Execute();
         const auto& e = APIError(r);
         EXPECT_EQ(e.Body(), "[1]");
         EXPECT_FALSE(e.Error().empty());
         // Errors for a failing HTTP status begin with the code, as in "404 Not Found". A reply
         // with status 200 that cannot be decoded must not look like one of those, so its text may
         // not begin with a digit.
         EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(e.Error()[0])));
       }},
      {"delete target: a boolean value is not a text", testkit::Reply::Text(200, R"({"ok":true})", "application/json"),
       [](T& t) {
         auto r = t.constructs().DeleteConstruct(t.ctx(), "c").Execute();
         // Values of this map are texts, and true is not converted to one. The same kind of reply
         // is correct for DeleteConstructSpecs, whose map holds booleans.
         EXPECT_EQ(APIError(r).Body(), R"({"ok":true})");
       }},
      {"delete versions: a map of booleans", testkit::Reply::Text(200, R"({"a":true,"b":false})", "application/json"),
       [](T& t) {
         auto r = t.constructs().DeleteConstructSpecs(t.ctx(), "c").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(*r->Data, (std::map<std::string, bool>{{"a", true}, {"b", false}}));
       }},
      {"delete target: a null value reads as empty text",
       testkit::Reply::Text(200, R"({"a":null,"b":"gone"})", "application/json"),
       [](T& t) {
         auto r = t.constructs().DeleteConstruct(t.ctx(), "c").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // A plain map has no way to keep "null", so the key stays and its value becomes the
         // type's zero value: an empty text here, false in the map of booleans.
         EXPECT_EQ(*r->Data, (std::map<std::string, std::string>{{"a", ""}, {"b", "gone"}}));
       }},
      {"delete versions: a null value reads as false", testkit::Reply::Text(200, R"({"a":null})", "application/json"),
       [](T& t) {
         auto r = t.constructs().DeleteConstructSpecs(t.ctx(), "c").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(*r->Data, (std::map<std::string, bool>{{"a", false}}));
       }},
      {"toggle: any JSON value comes back", testkit::Reply::Text(200, R"(["x",1])", "application/json"),
       [](T& t) {
         // No body is passed on purpose: for this operation the body is optional, and the call
         // still goes out.
         auto r = t.constructs().ToggleConstructSpecs(t.ctx(), "c").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->Dump(), R"(["x",1])");
       }},
      {"multi-optimise: a run without chatId fails the reply",
       testkit::Reply::Text(200, R"({"message":"ok","docs":[{"promptId":"p","projectId":"x"}]})", "application/json"),
       [](T& t) {
         auto r = t.constructs()
                      .MultiOptimiseConstructs(t.ctx())
                      .CodeAIMultiOptimiseRequest(tamsel::NewCodeAIMultiOptimiseRequest("p", {}, "q"))
                      .Execute();
         // The key chatId has to be present, but it may be null, as the next row shows with a run
         // that is accepted.
         EXPECT_EQ(APIError(r).Error(), "docs[0].chatId: no value given for required property chatId");
       }},
      {"multi-optimise: runs with their ids",
       testkit::Reply::Text(200,
                            R"({"message":"started","docs":[{"id":"r1","promptId":"p","projectId":"x",)"
                            R"("chatId":null,"processId":"pr1"}]})",
                            "application/json"),
       [](T& t) {
         auto r = t.constructs()
                      .MultiOptimiseConstructs(t.ctx())
                      .CodeAIMultiOptimiseRequest(tamsel::NewCodeAIMultiOptimiseRequest("p", {}, "q"))
                      .Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->GetMessage(), "started");
         ASSERT_EQ(r->Data->GetDocs().size(), 1u);
         EXPECT_EQ(r->Data->GetDocs()[0].GetId(), "r1");
         EXPECT_EQ(r->Data->GetDocs()[0].GetProcessId(), "pr1");
       }},
      {"target: a time without zone reads as UTC",
       testkit::Reply::Text(200,
                            R"({"originalSpecId":"o","lineno":1,"endLineno":9,"file":"a.cc","id":"c","language":"cpp",)"
                            R"("createdAt":"2024-01-02T03:04:05.5","tokens":null,"customSpecs":[{"name":"original",)"
                            R"("content":"x","concreteId":"c","diff":{"insertions":2,"deletions":1}}]})",
                            "application/json"),
       [](T& t) {
         auto r = t.constructs().GetConstruct(t.ctx(), "c").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         // The input has no zone and is taken as UTC, so it is written back with a Z. The fraction
         // .5 keeps its one digit and is not padded.
         EXPECT_EQ(r->Data->GetCreatedAt().Format(), "2024-01-02T03:04:05.5Z");
         EXPECT_TRUE(r->Data->HasTokens());
         EXPECT_EQ(r->Data->GetTokens(), 0);
         ASSERT_EQ(r->Data->GetCustomSpecs().size(), 1u);
         // The counts sit two levels down, inside a version within the target's list, so this also
         // shows that nested records are filled in.
         EXPECT_EQ(r->Data->GetCustomSpecs()[0].GetDiff().GetInsertions(), 2);
       }},
      {"diff: entries in order",
       testkit::Reply::Text(200,
                            R"({"original":"o","diffs":[{"path":"a","status":"renamed?","additions":3,"deletions":1,)"
                            R"("changes":4,"diff":"@@"}]})",
                            "application/json"),
       [](T& t) {
         auto r = t.versions().GetSpecSnippetDiff(t.ctx(), "s").Execute();
         ASSERT_TRUE(r) << ErrText(r);
         EXPECT_EQ(r->Data->GetOriginal(), "o");
         ASSERT_EQ(r->Data->GetDiffs().size(), 1u);
         // The odd status goes through untouched: this field is free text and is not checked
         // against a list of known values.
         EXPECT_EQ(r->Data->GetDiffs()[0].GetStatus(), "renamed?");
         EXPECT_EQ(r->Data->GetDiffs()[0].GetAdditions(), 3);
         // The reply does not mention startLine, so it reads as unset and not as line zero.
         EXPECT_FALSE(r->Data->HasStartLine());
       }},
      {"422 carries the decoded validation error",
       testkit::Reply::Text(422, R"({"detail":[{"loc":["body","specIds"],"msg":"field required","type":"missing"}]})",
                            "application/json"),
       [](T& t) {
         auto r = t.versions().RunGaWorker(t.ctx()).GaRequest(tamsel::NewGaRequest("s", {}, "o", {})).Execute();
         const auto& e = APIError(r);
         // Only the status code is checked, not the wording after it. What matters more is the
         // next check, that the body was also decoded into its own error type.
         EXPECT_EQ(e.Error().substr(0, 3), "422");
         EXPECT_NE(e.ModelAs<tamsel::HTTPValidationError>(), nullptr);
       }},
      {"422 that is not JSON has no model", testkit::Reply::Text(422, "<html>no</html>", "text/html"),
       [](T& t) {
         auto r = t.versions().GetSpecSnippetDiff(t.ctx(), "s").Execute();
         const auto& e = APIError(r);
         // With an HTML body there is nothing to decode, so the message joins the status line and
         // the reason, and no model is attached. The raw body is still kept for the caller.
         EXPECT_EQ(e.Error(), "422 Unprocessable Entity: undefined response type");
         EXPECT_FALSE(e.Model().has_value());
         EXPECT_EQ(e.Body(), "<html>no</html>");
       }},
      {"404 keeps the status line and the body",
       testkit::Reply::Text(404, R"({"detail":"Not Found"})", "application/json"),
       [](T& t) {
         auto r = t.constructs().GetConstruct(t.ctx(), "c").Execute();
         const auto& e = APIError(r);
         // The reply's body is valid JSON with a detail text, yet the message holds only the
         // status line; that detail is available through Body alone.
         EXPECT_EQ(e.Error(), "404 Not Found");
         EXPECT_EQ(e.Body(), R"({"detail":"Not Found"})");
       }},
      {"200 with a body that is neither JSON nor XML", testkit::Reply::Text(200, "hello", "text/plain"),
       [](T& t) {
         auto r = t.versions().GetSpecSolution(t.ctx(), "s", "o").Execute();
         // The status was 200, so no status line is put in front, unlike the same message after a
         // 422.
         EXPECT_EQ(APIError(r).Error(), "undefined response type");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the previous row's reply, so it has to come before the check that makes the
    // request.
    fake_.SetDefault(c.reply);
    // A failed ASSERT inside a check leaves only that lambda, so the remaining rows still run; the
    // trace above names the row that failed.
    c.check(*this);
  }
}

// ------------------------------------------------------------- record rules

struct DecodeCase {
  const char* name;
  // Filled with Decode<T>, which hides the record type and lets a single table cover many records.
  std::function<core::Status(std::string_view)> decode;
  std::string json;
  // A lone "?" is a third form: decoding must fail, but the message comes from the JSON reader and
  // is not pinned.
  std::string error;  // empty: decodes
};

// Decoding checks that required keys are present, not that they hold something: null passes for a
// required text or list. When several keys are missing, the error names only one, as with a target
// lacking both id and language, which reports id.
TEST(ConstructRecordsTest, RequiredKeysAndEnumerationsAreCheckedAtEveryDepth) {
  // A fragment without braces, so that a row can close it as it stands, add more keys after it, or
  // nest it inside another record.
  const std::string construct = R"("originalSpecId":"o","lineno":1,"endLineno":2,"file":"f")";
  // Errors in nested records carry a path such as "tags[0].name: ", while those of the outermost
  // record have none. A null kind is read as an empty text, which is why its message starts with a
  // blank. A top-level null behaves like {}, so it reports the first required key.
  const std::vector<DecodeCase> cases = {
      {"empty target", Decode<tamsel::ConcreteConstructResponse>, "{}",
       "no value given for required property originalSpecId"},
      {"null target", Decode<tamsel::ConcreteConstructResponse>, "null",
       "no value given for required property originalSpecId"},
      {"target without language", Decode<tamsel::ConcreteConstructResponse>, "{" + construct + R"(,"id":"c"})",
       "no value given for required property language"},
      {"target without id and language", Decode<tamsel::ConcreteConstructResponse>, "{" + construct + "}",
       "no value given for required property id"},
      {"target without project", Decode<tamsel::ConcreteConstructResponse>,
       "{" + construct + R"(,"id":"c","language":"go"})", ""},
      {"nested target without project", Decode<tamsel::ConcreteConstructChildResponse>,
       "{" + construct + R"(,"id":"c","language":"go"})", "no value given for required property projectId"},
      {"required key present as null", Decode<tamsel::ConcreteConstructScopeResponse>, R"({"content":null})", ""},
      {"cost request without models", Decode<tamsel::CodeAIMultiOptimiseCostRequest>,
       R"({"specIds":[],"projectId":"p"})", "no value given for required property models"},
      {"multi-optimise without models", Decode<tamsel::CodeAIMultiOptimiseRequest>,
       R"({"projectId":"p","specIds":[],"promptId":"q","method":"ga"})", ""},
      {"multi-optimise with an unknown method", Decode<tamsel::CodeAIMultiOptimiseRequest>,
       R"({"projectId":"p","specIds":[],"promptId":"q","method":"gpt"})", "gpt is not a valid AIApplicationMethodEnum"},
      {"cost without per-model costs", Decode<tamsel::CodeCostResponse>, R"({"cost":1})",
       "no value given for required property perModelCost"},
      {"task scores without task and models", Decode<tamsel::CodeTaskScoresResponse>, "{}",
       "no value given for required property task"},
      {"model score without promptId", Decode<tamsel::CodeTaskModelScoreResponse>,
       R"({"name":"m","score":1,"description":"d"})", "no value given for required property promptId"},
      {"scoring method in the wrong case", Decode<tamsel::SpecScoreRequest>,
       R"({"specIds":[],"promptIds":[],"projectId":"p","method":"Agent"})", "Agent is not a valid RerankMethodEnum"},
      {"single score entry ignores specId", Decode<tamsel::SpecScoreUpdateEntry>, R"({"type":"t","score":1})", ""},
      {"batch score entry needs specId", Decode<tamsel::BatchSpecScoreUpdateEntry>, R"({"type":"t","score":1})",
       "no value given for required property specId"},
      {"scoring reply without docs", Decode<tamsel::SpecScoreResponse>, R"({"message":"m"})",
       "no value given for required property docs"},
      {"validation result without id and type", Decode<tamsel::FilteringResultResponse>,
       R"({"filteringId":"f","passed":true})", "no value given for required property id"},
      {"validation result with a null kind", Decode<tamsel::FilteringResultResponse>,
       R"({"id":"i","filteringId":"f","type":null,"passed":true})", " is not a valid ValidationFilterTypeEnum"},
      {"solution without its key", Decode<tamsel::SolutionIdResponse>, "{}",
       "no value given for required property solutionId"},
      {"version filter with null ids", Decode<tamsel::SpecFilterRequest>, R"({"specIds":null})", ""},
      {"tool context inside a listed version", Decode<tamsel::CustomSpecChildResponse>,
       R"({"name":"n","content":"c","concreteId":"k","contexts":[{"customspecId":"s","toolId":"t","context":"x"}]})",
       "contexts[0].toolName: no value given for required property toolName"},
      {"tools list missing", Decode<tamsel::ToolsContextResponse>, "{}", "no value given for required property tools"},
      {"written version without root", Decode<tamsel::CustomSpec>, R"({"name":"n","content":"c","concreteId":"k"})",
       "no value given for required property rootId"},
      {"new version without target", Decode<tamsel::NewVersionsRequest>, R"({"versions":[{"name":"n","content":"c"}]})",
       "versions[0].concreteId: no value given for required property concreteId"},
      {"file operation in the wrong case", Decode<tamsel::CustomSpecRequest>,
       R"({"name":"n","content":"c","fileOperation":"Edit"})", "Edit is not a valid FileOperationEnum"},
      {"replacement with null texts", Decode<tamsel::CustomSpecReplaceRequest>, R"({"id":null,"content":null})", ""},
      {"standalone version with a nameless tag", Decode<tamsel::CustomSpecStandaloneRequest>,
       R"({"name":"n","content":"c","concreteId":"k","tags":[{"id":"t"}]})",
       "tags[0].name: no value given for required property name"},
      {"diff entry without changes", Decode<tamsel::ConcreteConstructDiffResponse>,
       R"({"original":"o","diffs":[{"path":"p","status":"s","additions":1,"deletions":1,"diff":""}]})",
       "diffs[0].changes: no value given for required property changes"},
      {"listed version whose counts lack deletions", Decode<tamsel::CustomSpecChildResponse>,
       R"({"name":"n","content":"c","concreteId":"k","diff":{"insertions":1}})",
       "diff.deletions: no value given for required property deletions"},
      {"listed version whose source lacks content", Decode<tamsel::CustomSpecChildResponse>,
       R"({"name":"n","content":"c","concreteId":"k","sources":[{"name":"s"}]})",
       "sources[0].content: no value given for required property content"},
      {"version score without score", Decode<tamsel::CustomSpecScoreResponse>, R"({"type":"t","llmType":"l"})",
       "no value given for required property score"},
      {"full version whose target lacks its project", Decode<tamsel::CustomSpecResponse>,
       R"({"name":"n","content":"c","concreteId":"k","concrete":{)" + construct + R"(,"id":"c","language":"go"}})",
       "concrete.projectId: no value given for required property projectId"},
      {"full version whose tag lacks its name", Decode<tamsel::CustomSpecResponse>,
       R"({"name":"n","content":"c","concreteId":"k","tags":[{"id":"t"}]})",
       "tags[0].name: no value given for required property name"},
      {"created versions missing", Decode<tamsel::NewVersionsResponse>, "{}",
       "no value given for required property versions"},
      {"parent kind in the wrong case", Decode<tamsel::ParentEnum>, R"("Root")", "Root is not a valid ParentEnum"},
      {"parent kind", Decode<tamsel::ParentEnum>, R"("root")", ""},
      {"integer with a fraction", Decode<tamsel::InsertionsDeletionsResponse>, R"({"insertions":1.5,"deletions":0})",
       "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.decode(c.json);
    if (c.error.empty()) {
      EXPECT_TRUE(st) << ErrText(st);
    } else if (c.error == "?") {
      EXPECT_FALSE(st);  // the JSON reader's own message
    } else {
      // The whole text is compared, so both the path and the choice of the key that is named first
      // are part of what callers can rely on.
      EXPECT_EQ(ErrText(st), c.error);
    }
  }
}

// An array must not be treated as an object with every key missing: that would blame a required
// key when the real trouble is the kind of value.
TEST(ConstructRecordsTest, NonObjectInputFailsWithTheReadersErrorNotARequiredKey) {
  auto st = Decode<tamsel::ConcreteConstructResponse>("[]");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().find("required property"), std::string::npos);
  // Cut-off JSON has to fail as well; its message is left open.
  EXPECT_FALSE(Decode<tamsel::ConcreteConstructResponse>("{").has_value());
}

struct EncodeCase {
  const char* name;
  // A callable and not a finished string, so each record is built and encoded inside the loop,
  // under the trace that names its row.
  std::function<core::Result<std::string>()> encode;
  std::string json;
};

// An optional field is written once it was set, even to false, zero, null or an empty list, and is
// left out otherwise. A required field is written in either case, with its zero value or null if
// nobody set it. Keys come out in alphabetical order.
TEST(ConstructRecordsTest, EncodingWritesKindsDefaultsAndSortedKeys) {
  const std::vector<EncodeCase> cases = {
      {"target constructor", [] { return tamsel::NewConcreteConstructRequest("o", 1, 2, "f").MarshalJSON(); },
       R"({"enabled":true,"endLineno":2,"file":"f","lineno":1,"originalSpecId":"o"})"},
      {"target without constructor, null language, empty tags",
       [] {
         // Built without its constructor, so nothing sets enabled and the key is missing from the
         // output, while the required lineno, endLineno and file appear with zero values. Compare
         // the row above, where the constructor wrote "enabled":true.
         tamsel::ConcreteConstructRequest r;
         r.SetOriginalSpecId("o");
         r.SetLanguageNil();
         r.SetTags({});
         return r.MarshalJSON();
       },
       R"({"endLineno":0,"file":"","language":null,"lineno":0,"originalSpecId":"o","tags":[]})"},
      {"empty target patch", [] { return tamsel::ConcreteConstructPatchRequest{}.MarshalJSON(); }, "{}"},
      {"target patch disabling",
       [] {
         tamsel::ConcreteConstructPatchRequest r;
         // For a patch, false and "not mentioned" mean different things. Setting false has to
         // write the key, or a target could never be switched off this way.
         r.SetEnabled(false);
         return r.MarshalJSON();
       },
       R"({"enabled":false})"},
      {"toggle without ids",
       [] {
         tamsel::BodyToggleConstructSpecs b;
         b.SetToggle(false);
         return b.MarshalJSON();
       },
       R"({"toggle":false})"},
      {"toggle with an empty id list",
       [] {
         tamsel::BodyToggleConstructSpecs b;
         b.SetToggle(true);
         // An empty list that was set is written as []. The row before never sets the ids, and
         // there the key is left out.
         b.SetSpecIds({});
         return b.MarshalJSON();
       },
       R"({"spec_ids":[],"toggle":true})"},
      {"scope with null original",
       [] {
         tamsel::ConcreteConstructScopeResponse s;
         s.SetContent("x");
         // SetOriginalNil marks the field as set to nothing, which writes the key with null,
         // whereas a field that was never touched writes no key.
         s.SetOriginalNil();
         return s.MarshalJSON();
       },
       R"({"content":"x","original":null})"},
      {"version constructor", [] { return tamsel::NewCustomSpecRequest("original", "").MarshalJSON(); },
       R"({"content":"","enabled":true,"fileOperation":"edit","name":"original"})"},
      {"version patch: enabled false and a null AI run",
       [] {
         tamsel::CustomSpecPatchRequest p;
         p.SetEnabled(false);
         p.SetAiRunIdNil();
         return p.MarshalJSON();
       },
       R"({"aiRunId":null,"enabled":false})"},
      {"version patch after unsetting the AI run",
       [] {
         tamsel::CustomSpecPatchRequest p;
         p.SetAiRunIdNil();
         // Unset goes back to the untouched state, so the key vanishes; it does not merely clear
         // the value and leave a null behind.
         p.UnsetAiRunId();
         return p.MarshalJSON();
       },
       "{}"},
      {"new versions with an empty list",
       [] {
         tamsel::NewVersionsRequest r;
         r.SetVersions({});
         return r.MarshalJSON();
       },
       R"({"versions":[]})"},
      {"solution never set", [] { return tamsel::SolutionIdResponse{}.MarshalJSON(); }, R"({"solutionId":null})"},
      {"scoring request, method never set", [] { return tamsel::NewSpecScoreRequest({"s"}, {}, "p").MarshalJSON(); },
       R"({"projectId":"p","promptIds":[],"specIds":["s"]})"},
      {"scoring request, prompts never set",
       [] {
         // Shows three outcomes for lists in one record: models was set to an empty list and gives
         // [], the required promptIds and specIds were never set and give null, and the optional
         // method is left out.
         tamsel::SpecScoreRequest r;
         r.SetModels({});
         return r.MarshalJSON();
       },
       R"({"models":[],"projectId":"","promptIds":null,"specIds":null})"},
      {"scoring request, method null",
       [] {
         auto r = tamsel::NewSpecScoreRequest({}, {}, "p");
         r.SetMethodNil();
         return r.MarshalJSON();
       },
       R"({"method":null,"projectId":"p","promptIds":[],"specIds":[]})"},
      {"scoring request, method agent",
       [] {
         auto r = tamsel::NewSpecScoreRequest({}, {}, "p");
         // The enumeration is built straight from its text and is written as that text.
         r.SetMethod(tamsel::RerankMethodEnum("agent"));
         return r.MarshalJSON();
       },
       R"({"method":"agent","projectId":"p","promptIds":[],"specIds":[]})"},
      {"score of one tenth and a tiny one",
       [] {
         tamsel::SpecScoreUpdateRequest r;
         tamsel::SpecScoreUpdateEntry a, b;
         a.SetType("a");
         // Both scores are floats and are written with the shortest digits that identify them: 0.1
         // in place of 0.10000000149. The tiny one switches to an exponent written without
         // padding, so it is 1e-7 and not 1e-07.
         a.SetScore(0.1f);
         b.SetType("b");
         b.SetScore(0.0000001f);
         r.SetScores({a, b});
         return r.MarshalJSON();
       },
       R"({"scores":[{"score":0.1,"type":"a"},{"score":1e-7,"type":"b"}]})"},
      {"model score always writes its prompt",
       [] {
         // The prompt id is required but nullable, so although it was never set it is written as
         // null, next to the zero values of the description and score.
         tamsel::CodeTaskModelScore s;
         s.SetName("m");
         return s.MarshalJSON();
       },
       R"({"description":"","name":"m","promptId":null,"score":0})"},
      {"tool context with only the tool",
       [] {
         tamsel::CodeContextModel m;
         m.SetToolId("t");
         return m.MarshalJSON();
       },
       R"({"context":"","customspecId":"","toolId":"t"})"},
      {"HTML-sensitive characters are escaped",
       [] {
         tamsel::ToolCreationRequest r;
         r.SetToolName("<a&b>");
         return r.MarshalJSON();
       },
       R"({"toolName":"\u003ca\u0026b\u003e"})"},
      {"genetic-algorithm run with a null command",
       [] {
         // Starts from the constructor's defaults and overrides some of them: the population size
         // goes from 3 to 0 and the compilation flag from true to false. Both must still be
         // written, although zero and false are also what an empty field would hold.
         auto r = tamsel::NewGaRequest("s", {}, "o", {});
         r.SetCustomCommandNil();
         r.SetPopulationSize(0);
         r.SetRunCompilation(false);
         return r.MarshalJSON();
       },
       R"({"customCommand":null,"generationSize":3,"llmCodeScoring":true,"llmLogScoring":true,"metricPromptIds":[],)"
       R"("models":[],"objectivePromptId":"o","populationSize":0,"runBenchmark":false,"runCompilation":false,)"
       R"("runUnitTests":true,"specId":"s","useSearch":true,"useSiblings":true})"},
      {"version record time: whole seconds, zone offset",
       [] {
         tamsel::CustomSpecRequest r = tamsel::NewCustomSpecRequest("n", "c");
         // 1704164645 is 2024-01-02 03:04:05 UTC. With an offset of 3600 seconds the same instant
         // is written as 04:04:05+01:00, and no fraction appears because there is none.
         r.SetCreatedAt(rt::Time(1704164645, 0, 3600));
         r.SetUpdatedAtNil();
         return r.MarshalJSON();
       },
       R"({"content":"c","createdAt":"2024-01-02T04:04:05+01:00","enabled":true,"fileOperation":"edit","name":"n",)"
       R"("updatedAt":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = c.encode();
    // Stops the test when encoding fails, because reading *out without a value would not be valid.
    ASSERT_TRUE(out) << out.error().Text();
    EXPECT_EQ(*out, c.json);
  }
}

// JSON has no way to write NaN or infinity, so encoding must report an error and not emit a text
// that no reader accepts. The same record is reused, which shows that each call judges the current
// value.
TEST(ConstructRecordsTest, FloatsThatCannotBeWrittenFailTheEncoding) {
  tamsel::CustomSpecScoreResponse s;
  s.SetScore(std::numeric_limits<float>::quiet_NaN());
  EXPECT_FALSE(s.MarshalJSON());
  s.SetScore(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(s.MarshalJSON());
}

// The defaults belong to NewGaRequest alone. A decoded record holds just what the input said, so a
// reader can see which settings were really given.
TEST(ConstructRecordsTest, DecodingAppliesNoConstructorDefaults) {
  auto ga =
      MustDecode<tamsel::GaRequest>(R"({"specId":"s","models":["m"],"objectivePromptId":"o","metricPromptIds":[]})");
  EXPECT_FALSE(ga.HasUseSiblings());
  // Reads false although the constructor would have set true. Code that needs the effective
  // setting has to ask HasUseSiblings first.
  EXPECT_FALSE(ga.GetUseSiblings());
  EXPECT_FALSE(ga.HasPopulationSize());
  EXPECT_FALSE(ga.HasCustomCommand());
  // Writing the record back gives only the four keys that came in; if decoding had added defaults,
  // they would show up here.
  EXPECT_EQ(MustEncode(ga), R"({"metricPromptIds":[],"models":["m"],"objectivePromptId":"o","specId":"s"})");
}

// The three states are absent, null and a value. Has and the flag of the Ok getter tell absent
// from null, the Ok pointer tells null from a value, and the plain getter gives a zero value for
// the first two. Encoding has to bring back the state that was read.
TEST(ConstructRecordsTest, NullableFieldsKeepTheirThreeStates) {
  // Required nullable: present as null.
  auto score =
      MustDecode<tamsel::CodeTaskModelScoreResponse>(R"({"name":"m","score":0,"description":"d","promptId":null})");
  EXPECT_EQ(score.GetPromptId(), "");
  // The pair reads as "no value, but the key was there". With a value the pointer would not be
  // null.
  EXPECT_EQ(score.GetPromptIdOk(), (std::pair<const std::string*, bool>{nullptr, true}));
  EXPECT_EQ(MustEncode(score), R"({"description":"d","name":"m","promptId":null,"score":0})");

  // Nullable: missing versus null.
  auto absent =
      MustDecode<tamsel::FilteringResultResponse>(R"({"id":"i","filteringId":"f","type":"unit","passed":false})");
  EXPECT_FALSE(absent.HasLogs());
  EXPECT_FALSE(absent.GetLogsOk().second);
  EXPECT_EQ(absent.GetCpu(), 0.0f);
  auto nulls = MustDecode<tamsel::FilteringResultResponse>(
      R"({"id":"i","filteringId":"f","type":"unit","passed":false,"logs":null,"cpu":null})");
  EXPECT_TRUE(nulls.HasLogs());
  EXPECT_EQ(nulls.GetLogs(), "");
  // Both nulls come back as nulls. For the record where the keys were absent, writing null here
  // would have turned "not given" into "given as nothing".
  EXPECT_EQ(MustEncode(nulls), R"({"cpu":null,"filteringId":"f","id":"i","logs":null,"passed":false,"type":"unit"})");

  // A nullable record: null sets it to nothing, the getter gives an empty record.
  auto full = MustDecode<tamsel::CustomSpecResponse>(R"({"name":"n","content":"c","concreteId":"k","concrete":null})");
  EXPECT_TRUE(full.HasConcrete());
  EXPECT_EQ(full.GetConcreteOk().first, nullptr);
  // The getter on a null record gives an empty one, so chained reads such as this one work without
  // a check; GetConcreteOk is the way to notice that nothing was there.
  EXPECT_EQ(full.GetConcrete().GetId(), "");
  EXPECT_EQ(MustEncode(full), R"({"concrete":null,"concreteId":"k","content":"c","name":"n"})");
  auto listed =
      MustDecode<tamsel::CustomSpecChildResponse>(R"({"name":"n","content":"c","concreteId":"k","diff":null})");
  EXPECT_TRUE(listed.HasDiff());
  EXPECT_EQ(listed.GetDiffOk().first, nullptr);

  // Optional (not nullable) date-times of the written version: null is absent.
  auto written = MustDecode<tamsel::CustomSpec>(
      R"({"name":"n","content":"c","rootId":"r","concreteId":"k","createdAt":null,"insertions":null})");
  // The same null is treated in two ways within one record: createdAt is optional only, so null
  // counts as absent, while insertions is nullable and remembers it. The encoding below therefore
  // drops the first key and keeps the second.
  EXPECT_FALSE(written.HasCreatedAt());
  EXPECT_TRUE(written.HasInsertions());
  EXPECT_EQ(written.GetInsertions(), 0);
  EXPECT_EQ(MustEncode(written), R"({"concreteId":"k","content":"c","insertions":null,"name":"n","rootId":"r"})");
  // ...while the request records hold a null time as set to nothing.
  auto request = MustDecode<tamsel::CustomSpecRequest>(R"({"name":"n","content":"c","createdAt":null})");
  EXPECT_TRUE(request.HasCreatedAt());
  // The time is set to nothing and reads as the zero time, so IsZero alone cannot tell null from
  // absent.
  EXPECT_TRUE(request.GetCreatedAt().IsZero());
  EXPECT_EQ(MustEncode(request), R"({"content":"c","createdAt":null,"name":"n"})");
}

TEST(ConstructRecordsTest, ListsAndMapsDistinguishAbsentFromEmpty) {
  auto diff = MustDecode<tamsel::ConcreteConstructDiffResponse>(R"({"original":"o"})");
  // With diffs left out, the getter still gives an empty list, just as it does for "diffs":[].
  // Only HasDiffs and the encoded text keep the two cases apart.
  EXPECT_FALSE(diff.HasDiffs());
  EXPECT_TRUE(diff.GetDiffs().empty());
  EXPECT_EQ(MustEncode(diff), R"({"original":"o"})");
  auto empty = MustDecode<tamsel::ConcreteConstructDiffResponse>(R"({"original":"o","diffs":[],"startLine":null})");
  EXPECT_TRUE(empty.HasDiffs());
  EXPECT_TRUE(empty.HasStartLine());
  EXPECT_EQ(MustEncode(empty), R"({"diffs":[],"original":"o","startLine":null})");

  // An empty object satisfies the required perModelCost; the key has to be there, but it need not
  // hold any entry.
  auto cost = MustDecode<tamsel::CodeCostResponse>(R"({"cost":0.5,"perModelCost":{}})");
  EXPECT_TRUE(cost.GetPerModelCost().empty());
  auto costs = MustDecode<tamsel::CodeCostResponse>(R"({"cost":0.5,"perModelCost":{"b":0.25,"a":1}})");
  EXPECT_EQ(costs.GetPerModelCost(), (std::map<std::string, float>{{"a", 1.0f}, {"b", 0.25f}}));

  // Left without its closing brace, so the same start serves both the plain target and the one
  // with filterResults added.
  const std::string target = R"({"originalSpecId":"o","lineno":1,"endLineno":2,"file":"f","id":"c","language":"go")";
  auto plain = MustDecode<tamsel::ConcreteConstructResponse>(target + "}");
  EXPECT_FALSE(plain.HasFilterResults());
  EXPECT_FALSE(plain.GetFilterResultsOk().second);
  EXPECT_FALSE(plain.HasTokens());
  auto filtered =
      MustDecode<tamsel::ConcreteConstructResponse>(target + R"(,"filterResults":{"tags":true,"snippets":false}})");
  // The expected map lists the keys in another order than the input; std::map sorts them, so the
  // order does not matter.
  EXPECT_EQ(filtered.GetFilterResults(), (std::map<std::string, bool>{{"snippets", false}, {"tags", true}}));

  auto versions = MustDecode<tamsel::NewVersionsResponse>(R"({"versions":null})");
  // The required list accepts null and keeps it: writing it as [] would change what the service
  // said.
  EXPECT_EQ(MustEncode(versions), R"({"versions":null})");
}

// Decoding into a record that already holds data does not merge. On success the old content is
// replaced in full, and on failure it is kept in full.
TEST(ConstructRecordsTest, DecodingReplacesTheWholeRecordOnlyOnSuccess) {
  auto v = MustDecode<tamsel::ConcreteConstructScopeResponse>(R"({"content":"a","original":"b"})");
  // Unknown keys are dropped; what the input leaves out is reset.
  ASSERT_TRUE(v.UnmarshalJSON(R"({"content":"c","unknown":1})"));
  EXPECT_EQ(v.GetContent(), "c");
  // The first input set original to "b" and the second did not mention it, so it is now absent and
  // not left over.
  EXPECT_FALSE(v.HasOriginal());
  EXPECT_EQ(MustEncode(v), R"({"content":"c"})");
  // A failed decoding leaves every field as it was.
  v.SetOriginal("kept");
  // Fails because the required content is missing, although original itself was readable. The next
  // input has the key with the wrong type. Neither may leave a trace: original must still be
  // "kept" and not "x".
  EXPECT_FALSE(v.UnmarshalJSON(R"({"original":"x"})"));
  EXPECT_FALSE(v.UnmarshalJSON(R"({"content":1})"));
  EXPECT_EQ(v.GetContent(), "c");
  EXPECT_EQ(v.GetOriginal(), "kept");
}

// ----------------------------------------------------------- enumerations

struct EnumCase {
  // Used as the trace label and also as the type name at the end of the expected error text.
  const char* name;
  std::vector<std::string> allowed;  // in declared order
  // Taken from the list the client publishes, so comparing it with the allowed texts also compares
  // the order.
  std::vector<std::string> listed;   // Allowed<Name>EnumValues, as texts
  std::function<bool(const std::string&)> valid;
  // Decodes the text as a JSON string and gives back the message, so one field covers both
  // accepted and refused values.
  std::function<std::string(const std::string&)> decode_error;  // "" when it decodes
};

template <class E>
std::vector<std::string> Texts(const std::vector<E>& v) {
  // Works through String() alone, which lets lists of different enumeration types be compared as
  // plain texts.
  std::vector<std::string> out;
  for (const auto& e : v) out.push_back(e.String());
  return out;
}

template <class E>
EnumCase MakeEnumCase(const char* name, std::vector<std::string> allowed, const std::vector<E>& listed) {
  // The lambdas name E but capture nothing; they carry the type inside the callables, so cases of
  // different enumerations can share one table.
  return {name, std::move(allowed), Texts(listed), [](const std::string& s) { return E(s).IsValid(); },
          [](const std::string& s) {
            // Building from a text does no check, so a value outside every tested list can serve
            // as the marker for "not overwritten".
            E e("before");
            // dump() adds the quotes and any escapes, so the plain text becomes a proper JSON
            // string.
            auto st = e.UnmarshalJSON(nlohmann::json(s).dump());
            if (st) return std::string();
            EXPECT_EQ(e.String(), "before");  // a refused value keeps the old one
            return st.error().Text();
          }};
}

TEST(ConstructEnumerationsTest, AllowedValuesAreExactAndCaseSensitive) {
  const std::vector<EnumCase> cases = {
      MakeEnumCase("FileOperationEnum", {"add", "delete", "edit"}, tamsel::AllowedFileOperationEnumEnumValues),
      MakeEnumCase("ParentEnum", {"sources", "root", "none"}, tamsel::AllowedParentEnumEnumValues),
      MakeEnumCase("RerankMethodEnum", {"zero_shot", "agent"}, tamsel::AllowedRerankMethodEnumEnumValues),
      MakeEnumCase("ValidationFilterTypeEnum", {"compilation", "unit", "perf", "security", "custom"},
                   tamsel::AllowedValidationFilterTypeEnumEnumValues),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares order as well as content: a value added to or moved within the published list fails
    // here.
    EXPECT_EQ(c.listed, c.allowed);
    for (const auto& v : c.allowed) {
      EXPECT_TRUE(c.valid(v)) << v;
      EXPECT_EQ(c.decode_error(v), "") << v;
      std::string upper = v;
      // Only the first letter changes, so "zero_shot" becomes "Zero_shot". The allowed texts are
      // all non-empty, which makes index 0 valid.
      upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
      EXPECT_FALSE(c.valid(upper));
      // For "add" the expected text is "Add is not a valid FileOperationEnum": the message repeats
      // the refused text exactly as given.
      EXPECT_EQ(c.decode_error(upper), upper + " is not a valid " + c.name);
    }
    EXPECT_FALSE(c.valid(""));
    // The spelling without the underscore is refused for each enumeration, including the one that
    // allows "zero_shot".
    EXPECT_FALSE(c.valid("zeroshot"));
    // The refused text comes first in the message, so with an empty text the message starts with a
    // blank.
    EXPECT_EQ(c.decode_error(""), std::string(" is not a valid ") + c.name);
  }
}

TEST(ConstructEnumerationsTest, PtrIsAnIndependentCopyAndEncodingIsUnchecked) {
  tamsel::FileOperationEnum op("edit");
  // The copy is taken before op is replaced and must keep "edit"; a result that pointed at op
  // would read "add" afterwards.
  auto copy = op.Ptr();
  op = tamsel::FileOperationEnum("add");
  ASSERT_TRUE(copy.has_value());
  EXPECT_EQ(copy->String(), "edit");

  tamsel::CustomSpecPatchRequest p;
  // "update" is not an allowed value, yet it can be set and is written unchanged. Decoding is
  // where values are checked, so a caller who wants a check before sending has to ask IsValid.
  p.SetFileOperation(tamsel::FileOperationEnum("update"));
  EXPECT_FALSE(p.GetFileOperation().IsValid());
  EXPECT_EQ(MustEncode(p), R"({"fileOperation":"update"})");
}

// --------------------------------------------- version and tag recursion

// A version whose one tag lists one version, `levels` times over.
std::string NestedVersion(int levels) {
  // With levels = 1 the result is version k0, whose tag "t" lists the leaf; with 0 it is the leaf
  // alone. Keys are in alphabetical order, so a decoded document can be compared with its own
  // encoding as text.
  std::string open, close;
  for (int i = 0; i < levels; ++i) {
    // Each level opens a version object, its tags list, a tag object and that tag's specs list,
    // four containers in all. The matching close therefore ends specs, tag, tags and version in
    // that order.
    open += R"({"concreteId":"k)" + std::to_string(i) + R"(","content":"c","name":"v","tags":[{"name":"t","specs":[)";
    close += "]}]}";  // every level closes alike: appending keeps deep documents linear to build
  }
  return open + R"({"concreteId":"leaf","content":"c","name":"v"})" + close;
}

TEST(VersionRecursionTest, ThreeLevelsRoundTripWithSortedKeys) {
  // Keys are already in the encoder's order and no optional key is written as null or empty, so
  // the round trip below can demand the very same text.
  const std::string doc = R"({"concreteId":"k","content":"c","name":"a","tags":[{"id":"t1","name":"x","specs":[)"
                          R"({"concreteId":"k","content":"c","name":"b","tags":[{"name":"y","specs":[)"
                          R"({"concreteId":"k","content":"c","name":"z"}]}]}]}]})";
  auto v = MustDecode<tamsel::CustomSpecResponse>(doc);
  ASSERT_EQ(v.GetTags().size(), 1u);
  const auto& second = v.GetTags()[0].GetSpecs();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].GetName(), "b");
  ASSERT_EQ(second[0].GetTags().size(), 1u);
  EXPECT_EQ(second[0].GetTags()[0].GetSpecs()[0].GetName(), "z");
  EXPECT_EQ(MustEncode(v), doc);
  // A copy is deep: changing it leaves the original alone.
  auto copy = v;
  // This takes a separate list, changes it and puts it back into the copy, so the original is
  // touched only if the two records share their tags.
  auto tags = copy.GetTags();
  tags[0].SetName("changed");
  copy.SetTags(tags);
  EXPECT_EQ(v.GetTags()[0].GetName(), "x");
}

TEST(VersionRecursionTest, DeepButAllowedNestingDecodes) {
  // Each level nests four JSON containers; 100 levels stay below the limit.
  const std::string doc = NestedVersion(100);
  auto v = MustDecode<tamsel::CustomSpecResponse>(doc);
  EXPECT_EQ(MustEncode(v), doc);
  // The surrounding object and its list count towards the depth too: 2 + 60 * 4 + 1 = 243, so this
  // page also stays under the limit.
  auto page = MustDecode<tamsel::NewVersionsResponse>(R"({"versions":[)" + NestedVersion(60) + "]}");
  EXPECT_EQ(page.GetVersions().size(), 1u);
}

// Nesting past the limit must end in an ordinary error that mentions nesting, whether the document
// is a little too deep or enormously so.
TEST(VersionRecursionTest, TooDeepNestingFailsWithAClearError) {
  // 200 levels give 801 containers. 100000 levels give 400001, deep enough that a decoder
  // recursing to the bottom before it checked could run out of stack.
  for (int levels : {200, 100000}) {
    SCOPED_TRACE(levels);
    // Filled with a known name first, so the last check can show that a refused document leaves
    // the old record in place.
    auto v = MustDecode<tamsel::CustomSpecResponse>(R"({"name":"kept","content":"c","concreteId":"k"})");
    auto st = v.UnmarshalJSON(NestedVersion(levels));
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find("nesting"), std::string::npos) << st.error().Text();
    EXPECT_EQ(v.GetName(), "kept");
  }
}

TEST_F(ConstructsClientTest, TooDeepVersionReplyIsADecodeErrorWithTheBody) {
  // 300 levels make 1201 nested containers, well beyond the limit, this time arriving as a reply
  // and not as a direct decode.
  const std::string body = NestedVersion(300);
  fake_.SetDefault(testkit::Reply::Text(200, body, "application/json"));
  auto r = versions().GetSpec(ctx(), "s1").Execute();
  const auto& e = APIError(r);
  EXPECT_NE(e.Error().find("nesting"), std::string::npos) << e.Error();
  // The body is kept although it could not be decoded. Comparing sizes is enough to show that it
  // was not cut short, and a failure then prints two numbers and not the whole document.
  EXPECT_EQ(e.Body().size(), body.size());
}

}  // namespace constructs_test
