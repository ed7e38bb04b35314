// Utility and git-authentication operations against a loopback deployment,
// and the records with rules of their own: git credential kinds and their
// provider parameters, construct-filter envelopes and their kinds, the
// unions, required-nullable fields and the run, process and page records.
#include <cctype>
#include <chrono>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_git_authentication_api.h"
#include "clients/tamsel/api_utils_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_ai_application_run_response.h"
#include "clients/tamsel/model_construct_creation_response.h"
#include "clients/tamsel/model_extract_creation_request.h"
#include "clients/tamsel/model_extraction_run_response.h"
#include "clients/tamsel/model_filter_project_request.h"
#include "clients/tamsel/model_filter_project_request_constructs_value.h"
#include "clients/tamsel/model_filter_type_enum.h"
#include "clients/tamsel/model_filtering_run_response.h"
#include "clients/tamsel/model_generic_construct_filter.h"
#include "clients/tamsel/model_generic_construct_filter_request_response.h"
#include "clients/tamsel/model_http_validation_error.h"
#include "clients/tamsel/model_include_exclude_pattern.h"
#include "clients/tamsel/model_line_length.h"
#include "clients/tamsel/model_location_filter_params.h"
#include "clients/tamsel/model_original_score_filter_params.h"
#include "clients/tamsel/model_paginated_ai_application_run_response.h"
#include "clients/tamsel/model_paginated_construct_filter.h"
#include "clients/tamsel/model_paginated_constructs_response.h"
#include "clients/tamsel/model_paginated_specs_response.h"
#include "clients/tamsel/model_params1.h"
#include "clients/tamsel/model_params2.h"
#include "clients/tamsel/model_recommendation_scores_filter_params.h"
#include "clients/tamsel/model_recommendations_filter_params.h"
#include "clients/tamsel/model_remove_constructs_request.h"
#include "clients/tamsel/model_rerank_run_response.h"
#include "clients/tamsel/model_score_type.h"
#include "clients/tamsel/model_snippet_filter_params.h"
#include "clients/tamsel/model_specs_delete_response.h"
#include "clients/tamsel/model_tag_list_response.h"
#include "clients/tamsel/model_tags_filter_params.h"
#include "clients/tamsel/model_validated_filter_params_request_response.h"
#include "clients/tamsel/model_validation_filter_type_enum.h"
#include "clients/tamsel/test_support.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;
using nlohmann::json;

namespace utils_test {

using namespace tamsel_test;

// ---------------------------------------------------------------- helpers

template <class T>
core::Status DecodeInto(T& v, std::string_view text) {
  // Returns the status instead of asserting on it, so a test can compare the error text, and works
  // on the caller's object, which stays available for inspection after a failure.
  return v.UnmarshalJSON(text);
}

// Gives the tables a short way to put any JSON value into the type the free-form maps hold, for
// example a number next to a text in one map.
rt::Any AnyOf(const json& j) { return rt::Any(j); }

// One client against one fake deployment; every request is bounded in time.
class UtilsClientTest : public TamselTest {
 public:
  // The log sink is set through a free function and outlives the test body, while the sinks
  // installed below capture a local vector by reference. Dropping the sink here keeps a later dump
  // from writing into a vector that no longer exists.
  void TearDown() override { rt::SetLogSink(nullptr); }

  tamsel::UtilsAPI& utils() { return *client_->UtilsAPI; }
  tamsel::GitAuthenticationAPI& gitAuth() { return *client_->GitAuthenticationAPI; }
  // Prefixes the service path, so callers name routes relative to it. Several tests call this
  // repeatedly for one route and count on the newest reply being the one served.
  void Reply(const std::string& method, const std::string& path, testkit::Reply r) {
    fake_.On(method, std::string(kBase) + path, std::move(r));
  }
};

// Builds a complete key of the GitLab kind whose encoded form is known to the last character; both
// a request test and a record test compare against it.
tamsel::AddGitAuthKey GitLabKey(std::string token) {
  tamsel::GitLabPATAuthParams p;
  p.SetToken(std::move(token));
  tamsel::Params u;
  // The slot is filled by hand because decoding {"token":...} into the union on its own would pick
  // the GitHub token member, which is tried earlier and fits the same keys.
  u.GitLabPATAuthParams = p;
  auto k = tamsel::NewAddGitAuthKey("ci", tamsel::GITAUTHTYPEENUM_GITLAB_PAT, u);
  // Setting false explicitly puts "default":false into the body.
  k.SetDefault(false);
  return k;
}

// --------------------------------------------------------- request shapes

using ShapeCase = ShapeCaseOf<UtilsClientTest>;

class UtilsRequestShapeTest : public UtilsClientTest {
 protected:
  // The rows are typed for the parent fixture, so their lambdas see its public accessors; passing
  // *this works because this class derives from it.
  void Check(const std::vector<ShapeCase>& cases) { ExpectShapes(*this, fake_, kBase, cases); }
};

TEST_F(UtilsRequestShapeTest, KeyOperations) {
  using T = UtilsClientTest;
  // Shows two states of a patch side by side: a name set to nothing is written as null, and a
  // params map that was set but is empty is written as {}. Members left alone do not appear.
  tamsel::GitAuthPatchRequest patch;
  patch.SetNameNil();
  patch.SetParams({});
  tamsel::GitHubAppKeyRequest app = tamsel::NewGitHubAppKeyRequest(7);
  // Path and query escape differently. In a path segment "a b/c" becomes a%20b%2Fc, and "+", ":"
  // and "@" stay as they are; in a query a space becomes "+" and "&" becomes %26, as the cursor
  // row shows. An escaped slash keeps the id one segment, otherwise it would address another
  // route.
  Check({
      {"list keys sends its defaults and no provider", [](T& t) { return St(t.utils().GetKeys(t.ctx()).Execute()); },
       "GET", "/api/utils/keys", "include_ssh=true&page=1&perPage=10", std::nullopt},
      {"list keys in name order whatever the setter order, page size unchanged",
       [](T& t) {
         // The setters run in a different order from the expected query, which is sorted by key.
         // The page size of 999999 goes out unchanged, so any limit on it is the service's
         // business.
         return St(t.utils()
                       .GetKeys(t.ctx())
                       .PerPage(999999)
                       .Provider(tamsel::GitProviderEnum("gitlab"))
                       .IncludeSsh(false)
                       .Page(2)
                       .Execute());
       },
       "GET", "/api/utils/keys", "include_ssh=false&page=2&perPage=999999&provider=gitlab", std::nullopt},
      {"list keys sends a provider outside the enumeration unchecked",
       [](T& t) { return St(t.utils().GetKeys(t.ctx()).Provider(tamsel::GitProviderEnum("gitea")).Execute()); }, "GET",
       "/api/utils/keys", "include_ssh=true&page=1&perPage=10&provider=gitea", std::nullopt},
      {"store a key", [](T& t) { return St(t.utils().CreateKey(t.ctx()).AddGitAuthKey(GitLabKey("t")).Execute()); },
       "POST", "/api/utils/keys", "", R"({"default":false,"name":"ci","params":{"token":"t"},"type":"gitlab_pat"})"},
      {"read a key with an id escaped as one segment",
       [](T& t) { return St(t.utils().GetKey(t.ctx(), "a b/c").Execute()); }, "GET", "/api/utils/keys/a%20b%2Fc", "",
       std::nullopt},
      {"change a key",
       [patch](T& t) { return St(t.utils().UpdateKey(t.ctx(), "k1").GitAuthPatchRequest(patch).Execute()); }, "PATCH",
       "/api/utils/keys/k1", "", R"({"name":null,"params":{}})"},
      {"delete a key", [](T& t) { return St(t.utils().DeleteKey(t.ctx(), "k+1:x@y").Execute()); }, "DELETE",
       "/api/utils/keys/k+1:x@y", "", std::nullopt},
      {"list a key's repositories with defaults",
       [](T& t) { return St(t.utils().GetKeyRepositories(t.ctx(), "k1").Execute()); }, "GET",
       "/api/utils/keys/k1/repos", "perPage=50&timeout=30", std::nullopt},
      {"list a key's repositories from a cursor",
       [](T& t) { return St(t.utils().GetKeyRepositories(t.ctx(), "k1").Cursor("c 1&2").Timeout(5).Execute()); }, "GET",
       "/api/utils/keys/k1/repos", "cursor=c+1%262&perPage=50&timeout=5", std::nullopt},
      {"create a GitHub App key",
       [app](T& t) { return St(t.utils().CreateGithubAppKey(t.ctx()).GitHubAppKeyRequest(app).Execute()); }, "POST",
       "/api/utils/git/github-app-key", "", R"({"installationId":7})"},
  });
}

TEST_F(UtilsRequestShapeTest, RunnerAndPullRequestOperations) {
  using T = UtilsClientTest;
  // The runner name "gpu/a" must stay a single path segment. The pull-request URL is a query
  // value, where its colon and slashes are escaped in turn: https%3A%2F%2Fh%2Fpr%2F1.
  Check({
      {"list runners", [](T& t) { return St(t.utils().GetRunners(t.ctx()).Execute()); }, "GET", "/api/utils/runners",
       "", std::nullopt},
      {"read a runner whose name holds a slash",
       [](T& t) { return St(t.utils().GetRunnerDetail(t.ctx(), "gpu/a").Execute()); }, "GET",
       "/api/utils/runners/gpu%2Fa", "", std::nullopt},
      {"pull-request content with defaults",
       [](T& t) { return St(t.utils().GetPrContent(t.ctx()).PrUrl("https://h/pr/1").ProjectId("p").Execute()); }, "GET",
       "/api/utils/git/pr-content", "includeDiff=true&prUrl=https%3A%2F%2Fh%2Fpr%2F1&projectId=p", std::nullopt},
      {"pull-request content with two patterns in order and no diff",
       [](T& t) {
         // Both required values are given but empty, and they are sent as empty values: the
         // requirement here is presence, not content. The patterns become one repeated key in the
         // order given, with "/" and "*" escaped.
         return St(t.utils()
                       .GetPrContent(t.ctx())
                       .FilePatterns({"src/*.py", "a b"})
                       .IncludeDiff(false)
                       .ProjectId("")
                       .PrUrl("")
                       .Execute());
       },
       "GET", "/api/utils/git/pr-content",
       "filePatterns=src%2F%2A.py&filePatterns=a+b&includeDiff=false&prUrl=&projectId=", std::nullopt},
      {"pull-request content with an empty pattern list sends none",
       [](T& t) { return St(t.utils().GetPrContent(t.ctx()).PrUrl("u").ProjectId("p").FilePatterns({}).Execute()); },
       "GET", "/api/utils/git/pr-content", "includeDiff=true&prUrl=u&projectId=p", std::nullopt},
  });
}

TEST_F(UtilsRequestShapeTest, ProcessOperations) {
  using T = UtilsClientTest;
  // The empty braces set the task parameters to an empty map, which is written as {}. Leaving them
  // unset on a default-built request would write null instead.
  auto create = tamsel::NewProcessCreationRequest("extract", {});
  create.SetQueueNil();
  std::map<std::string, rt::Any> details{{"step", AnyOf("b<c")}, {"n", AnyOf(2)}};
  // The statuses filter is one text and not a list, so its comma is escaped and the key appears
  // once: statuses=running%2Cfailed. Compare the file patterns of the pull-request operation,
  // which repeat their key.
  Check({
      {"create a process",
       [create](T& t) { return St(t.utils().CreateProcess(t.ctx()).ProcessCreationRequest(create).Execute()); }, "POST",
       "/api/utils/process", "", R"({"queue":null,"taskParams":{},"taskType":"extract"})"},
      {"process status with the id escaped",
       [](T& t) { return St(t.utils().GetProcessStatus(t.ctx(), "a b/c").Execute()); }, "GET",
       "/api/utils/process/a%20b%2Fc", "", std::nullopt},
      {"process count without statuses", [](T& t) { return St(t.utils().GetProcessCount(t.ctx()).Execute()); }, "GET",
       "/api/utils/process-count", "", std::nullopt},
      {"process count with statuses as one text",
       [](T& t) { return St(t.utils().GetProcessCount(t.ctx()).Statuses("running,failed").Execute()); }, "GET",
       "/api/utils/process-count", "statuses=running%2Cfailed", std::nullopt},
      {"process logs", [](T& t) { return St(t.utils().GetProcessLogs(t.ctx(), "p1").Execute()); }, "GET",
       "/api/utils/process/p1/logs", "", std::nullopt},
      {"cancel a process", [](T& t) { return St(t.utils().CancelProcess(t.ctx(), "p1").Execute()); }, "DELETE",
       "/api/utils/process/p1/cancel", "", std::nullopt},
      {"process details as a free map",
       [details](T& t) { return St(t.utils().UpdateProcessDetails(t.ctx(), "p1").RequestBody(details).Execute()); },
       "POST", "/api/utils/process/p1/details", "", R"({"n":2,"step":"b\u003cc"})"},
      {"process details with an empty map",
       [](T& t) { return St(t.utils().UpdateProcessDetails(t.ctx(), "p1").RequestBody({}).Execute()); }, "POST",
       "/api/utils/process/p1/details", "", "{}"},
      {"process progress",
       [](T& t) {
         // The value is a float. It must be written with the shortest digits that identify it,
         // 0.1, and not as the longer decimal that appears once 0.1f is widened to double.
         return St(t.utils()
                       .UpdateProcessProgress(t.ctx(), "p1")
                       .BodyUpdateProcessProgress(tamsel::NewBodyUpdateProcessProgress(0.1f))
                       .Execute());
       },
       "POST", "/api/utils/process/p1/progress", "", R"({"progress":0.1})"},
      {"process status body sends a state outside the enumeration unchanged",
       [](T& t) {
         // Requests do not check enumeration membership, so "done" leaves as given. Decoding a
         // reply is stricter: the same word in a process status is refused there.
         return St(t.utils()
                       .UpdateProcessStatus(t.ctx(), "p1")
                       .BodyUpdateProcessStatus(tamsel::NewBodyUpdateProcessStatus(tamsel::ExecutionStatusEnum("done")))
                       .Execute());
       },
       "POST", "/api/utils/process/p1/status", "", R"({"status":"done"})"},
  });
}

TEST_F(UtilsRequestShapeTest, LogGroupAndGitAuthenticationOperations) {
  using T = UtilsClientTest;
  // 2024-05-01T10:00:00.5Z and the same second without a fraction.
  const rt::Time half(1714557600, 500000000);
  // The second argument counts nanoseconds. 500000000 prints as ".5" without trailing zeros, and 0
  // prints no fraction at all.
  const rt::Time whole(1714557600, 0);
  tamsel::LogBatchAdditionRequest unset_batch;  // its list was never set
  // The provider is written even when nothing else is known, and the token set to nothing is
  // written as null. Members never set, such as the password, stay out of the body.
  tamsel::GitCredentialValidationRequest cred;
  cred.SetProvider(tamsel::GitProviderEnum("github"));
  cred.SetTokenNil();
  Check({
      {"create a log group: POST without a body", [](T& t) { return St(t.utils().CreateLogGroup(t.ctx()).Execute()); },
       "POST", "/api/utils/logs", "", std::nullopt},
      {"add an entry, keys sorted, fraction kept",
       [half](T& t) {
         return St(t.utils()
                       .AddToLogGroup(t.ctx(), "g1")
                       .LogAdditionRequest(tamsel::NewLogAdditionRequest("m", "info", half))
                       .Execute());
       },
       "POST", "/api/utils/logs/g1", "", R"({"level":"info","message":"m","timestamp":"2024-05-01T10:00:00.5Z"})"},
      {"add an entry of whole seconds",
       [whole](T& t) {
         return St(t.utils()
                       .AddToLogGroup(t.ctx(), "g1")
                       .LogAdditionRequest(tamsel::NewLogAdditionRequest("m", "info", whole))
                       .Execute());
       },
       "POST", "/api/utils/logs/g1", "", R"({"level":"info","message":"m","timestamp":"2024-05-01T10:00:00Z"})"},
      {"add an empty batch",
       [](T& t) {
         // The empty braces are a list that was set, which gives "logs":[]. The next row but one
         // state away, a list never set, gives "logs":null; the two must not be merged.
         return St(t.utils()
                       .AddBatchToLogGroup(t.ctx(), "g1")
                       .LogBatchAdditionRequest(tamsel::NewLogBatchAdditionRequest({}))
                       .Execute());
       },
       "POST", "/api/utils/logs/g1/bulk", "", R"({"logs":[]})"},
      {"add a batch whose list was never set",
       [unset_batch](T& t) {
         return St(t.utils().AddBatchToLogGroup(t.ctx(), "g1").LogBatchAdditionRequest(unset_batch).Execute());
       },
       "POST", "/api/utils/logs/g1/bulk", "", R"({"logs":null})"},
      {"read a log group", [](T& t) { return St(t.utils().GetLogGroup(t.ctx(), "g1").Execute()); }, "GET",
       "/api/utils/logs/g1", "", std::nullopt},
      {"check a credential: provider always, a null token as null",
       [cred](T& t) {
         // Git-credential checks live on a separate API object of the same client, so the request
         // goes to another part of the service but to the same deployment.
         return St(t.gitAuth().ValidateGitCredentials(t.ctx()).GitCredentialValidationRequest(cred).Execute());
       },
       "POST", "/api/code/git-auth/validate-credentials", "", R"({"provider":"github","token":null})"},
      {"check an SSH key",
       [](T& t) {
         // The key text is only a payload here; the client passes it on as it stands and leaves
         // judging it to the service.
         return St(t.gitAuth()
                       .ValidateSshKey(t.ctx())
                       .SSHKeyValidationRequest(tamsel::NewSSHKeyValidationRequest("-----BEGIN KEY-----"))
                       .Execute());
       },
       "POST", "/api/code/git-auth/validate-ssh-key", "", R"({"privateKey":"-----BEGIN KEY-----"})"},
  });
}

TEST_F(UtilsClientTest, UserOverrideHeaderIsSentOnlyWhenSet) {
  // The request dump shows the headers as sent, the empty value included
  // (the loopback server library drops empty header values on receipt).
  cfg_->Debug = true;
  std::vector<std::string> dumps;
  rt::SetLogSink([&](const std::string& s) { dumps.push_back(s); });
  // Header names are case-insensitive, so the dump is lowered before the search. The cast to
  // unsigned char is needed because std::tolower is undefined for negative values, which a plain
  // char may hold.
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  ASSERT_TRUE(utils().GetRunners(ctx()).XUserOverride("").Execute());
  ASSERT_FALSE(dumps.empty());
  // The first dump of a call is the request, and the reply follows. Searching for the name with
  // its colon proves that the header line was written even though its value is empty.
  EXPECT_NE(lower(dumps.front()).find("x-user-override:"), std::string::npos) << dumps.front();
  // Emptied so that front() refers to the next call's request and not to the one just examined.
  dumps.clear();
  ASSERT_TRUE(utils().GetRunners(ctx()).Execute());
  ASSERT_FALSE(dumps.empty());
  EXPECT_EQ(lower(dumps.front()).find("x-user-override"), std::string::npos) << dumps.front();
  ASSERT_TRUE(utils().GetProcessStatus(ctx(), "p").XUserOverride("u-2").Execute());
  // With a value that is not empty, the header can be checked on the receiving side instead of in
  // the dump.
  EXPECT_EQ(fake_.Requests().back().Header("x-user-override"), std::optional<std::string>("u-2"));
}

TEST_F(UtilsClientTest, BuilderIsAValueAndCanRunTwice) {
  // The setter must leave the builder it is called on unchanged and return a separate one. If both
  // shared state, the first request would carry perPage=5 instead of the default 10.
  auto base = utils().GetKeys(ctx());
  auto changed = base.PerPage(5);
  ASSERT_TRUE(base.Execute());
  ASSERT_TRUE(changed.Execute());
  // Executing does not use a builder up: the third request must equal the second.
  ASSERT_TRUE(changed.Execute());
  auto reqs = fake_.Requests();
  // The requests are indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].raw_query, "include_ssh=true&page=1&perPage=10");
  EXPECT_EQ(reqs[1].raw_query, "include_ssh=true&page=1&perPage=5");
  EXPECT_EQ(reqs[2].raw_query, reqs[1].raw_query);
  EXPECT_FALSE(changed.page.has_value());  // defaults never land in the builder
}

// ------------------------------------------------------ required checks

TEST_F(UtilsClientTest, MissingRequiredParametersFailBeforeAnythingIsSent) {
  // The message column holds just the parameter name; the loop adds the common ending, which keeps
  // the rows short.
  struct Case {
    std::function<core::Status(UtilsClientTest&)> call;
    const char* message;
  };
  using T = UtilsClientTest;
  // Where two values are required, the order of the checks shows: pull-request content with
  // neither names prUrl, and projectId is reported once prUrl is there. The names follow the
  // generated parameters, which lower just the first letter, hence "sSHKeyValidationRequest".
  const std::vector<Case> cases = {
      {[](T& t) { return St(t.utils().CreateKey(t.ctx()).Execute()); }, "addGitAuthKey"},
      {[](T& t) { return St(t.utils().UpdateKey(t.ctx(), "k").Execute()); }, "gitAuthPatchRequest"},
      {[](T& t) { return St(t.utils().CreateGithubAppKey(t.ctx()).Execute()); }, "gitHubAppKeyRequest"},
      {[](T& t) { return St(t.utils().CreateProcess(t.ctx()).Execute()); }, "processCreationRequest"},
      {[](T& t) { return St(t.utils().UpdateProcessDetails(t.ctx(), "p").Execute()); }, "requestBody"},
      {[](T& t) { return St(t.utils().UpdateProcessProgress(t.ctx(), "p").Execute()); }, "bodyUpdateProcessProgress"},
      {[](T& t) { return St(t.utils().UpdateProcessStatus(t.ctx(), "p").Execute()); }, "bodyUpdateProcessStatus"},
      {[](T& t) { return St(t.utils().AddToLogGroup(t.ctx(), "g").Execute()); }, "logAdditionRequest"},
      {[](T& t) { return St(t.utils().AddBatchToLogGroup(t.ctx(), "g").Execute()); }, "logBatchAdditionRequest"},
      {[](T& t) { return St(t.utils().GetPrContent(t.ctx()).Execute()); }, "prUrl"},
      {[](T& t) { return St(t.utils().GetPrContent(t.ctx()).ProjectId("p").Execute()); }, "prUrl"},
      {[](T& t) { return St(t.utils().GetPrContent(t.ctx()).PrUrl("u").Execute()); }, "projectId"},
      {[](T& t) { return St(t.gitAuth().ValidateGitCredentials(t.ctx()).Execute()); },
       "gitCredentialValidationRequest"},
      {[](T& t) { return St(t.gitAuth().ValidateSshKey(t.ctx()).Execute()); }, "sSHKeyValidationRequest"},
  };
  cfg_->Debug = true;  // a refused call dumps nothing either
  std::vector<std::string> dumps;
  // Collects anything logged during the refused calls, so that the vector staying empty proves
  // that no request was even prepared for dumping.
  rt::SetLogSink([&](const std::string& s) { dumps.push_back(s); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), std::string(c.message) + " is required and must be specified");
    // This error type carries a reply's body and model. A call refused for a missing argument has
    // neither and must report a plain error.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Both checks stand after the loop and cover every row at once.
  EXPECT_TRUE(fake_.Requests().empty());
  EXPECT_TRUE(dumps.empty());
}

// Fixes the order of the steps inside a call: the service URL is resolved before the required body
// is checked. The call lacks its body too, yet the error speaks of the server index.
TEST_F(UtilsClientTest, UnresolvableServiceURLWinsOverAMissingBody) {
  cfg_->Servers = tamsel::ServerConfigurations{};  // index 0 out of range
  auto r = utils().CreateKey(ctx()).Execute();
  ASSERT_FALSE(r);
  const auto* e = r.error().As<rt::GenericOpenAPIError>();
  // Unlike a missing argument, a failed URL lookup does come back as the API error type. No reply
  // exists at that point, which is why its body is empty.
  ASSERT_NE(e, nullptr);
  EXPECT_NE(e->Error().find("out of range"), std::string::npos) << e->Error();
  EXPECT_TRUE(e->Body().empty());
  EXPECT_TRUE(fake_.Requests().empty());
}

// --------------------------------------------------------------- replies

TEST_F(UtilsClientTest, KeyRepliesDecodeOrFailAsAWhole) {
  // Holds what a stored key needs to decode, and the later variants are copies with one member
  // changed or removed. The creation time has no zone on purpose.
  const json entry = {
      {"id", "k1"}, {"name", "ci"}, {"userId", "u1"}, {"type", "gitlab_pat"}, {"createdAt", "2024-05-01T10:00:00"}};
  // The page carries an explicit null for nextPage, which lets the test tell a null member from an
  // absent one.
  json page = {{"docs", json::array({entry})}, {"totalDocs", 1}, {"totalPages", 1},    {"hasPrevPage", false},
               {"hasNextPage", false},         {"page", 1},      {"pagingCounter", 1}, {"nextPage", nullptr}};
  Reply("GET", "/api/utils/keys", testkit::Reply::Json(200, page));
  auto ok = utils().GetKeys(ctx()).Execute();
  ASSERT_TRUE(ok) << ErrText(ok);
  ASSERT_TRUE(ok->Data.has_value());
  ASSERT_EQ(ok->Data->GetDocs().size(), 1u);
  const auto& k = ok->Data->GetDocs()[0];
  EXPECT_EQ(k.GetType(), "gitlab_pat");
  EXPECT_EQ(k.GetCreatedAt().Format(), "2024-05-01T10:00:00Z");  // zone-less reads as UTC
  // A null nextPage counts as present but has no value: the Has method says yes while the pointer
  // of the Ok method is null. Callers that need the number must look at the pointer.
  EXPECT_TRUE(ok->Data->HasNextPageNumber());
  EXPECT_EQ(ok->Data->GetNextPageNumberOk().first, nullptr);

  struct Case {
    json docs;
    const char* want;
  };
  // Removes a member that is required, so one bad element is enough to make the page fail.
  json no_user = entry;
  no_user.erase("userId");
  // A key type the client does not know, or none, is kept as sent.
  json odd_kind = entry;
  odd_kind["type"] = "gitea";
  json null_kind = entry;
  null_kind["type"] = nullptr;
  // The two odd entries sit behind a good one, so the test also shows that the page keeps its
  // length and order: indexes 1 and 2 hold the unknown kind and the null one.
  page["docs"] = json::array({entry, odd_kind, null_kind});
  Reply("GET", "/api/utils/keys", testkit::Reply::Json(200, page));
  auto odd = utils().GetKeys(ctx()).Execute();
  ASSERT_TRUE(odd) << ErrText(odd);
  ASSERT_EQ(odd->Data->GetDocs().size(), 3u);
  EXPECT_EQ(odd->Data->GetDocs()[1].GetType(), "gitea");
  // A null type reads as the empty text. Here the type is plain text, whereas the same null in the
  // enumeration used for storing a key is an error.
  EXPECT_EQ(odd->Data->GetDocs()[2].GetType(), "");

  for (const auto& c :
       std::vector<Case>{{json::array({no_user}), "docs[0].userId: no value given for required property userId"}}) {
    // Only the list is swapped; the paging members stay valid, so the failure can come from
    // nothing but the element.
    page["docs"] = c.docs;
    Reply("GET", "/api/utils/keys", testkit::Reply::Json(200, page));
    auto r = utils().GetKeys(ctx()).Execute();
    ASSERT_FALSE(r);
    const auto* e = r.error().As<rt::GenericOpenAPIError>();
    ASSERT_NE(e, nullptr);
    // The error text starts with the path to the element, "docs[0].userId: ", which is what
    // locates a bad entry in a long page.
    EXPECT_EQ(e->Error(), c.want);
    // A failed decode keeps the reply text, so a caller can still see what the service sent.
    EXPECT_EQ(e->Body(), page.dump());
  }
}

TEST_F(UtilsClientTest, StoredKeyReadBackKeepsParamsAsAFreeObject) {
  Reply("GET", "/api/utils/keys/k1",
        testkit::Reply::Json(200, {{"name", "ci"}, {"type", "ssh_key"}, {"params", {{"privateKey", "***"}}}}));
  auto r = utils().GetKey(ctx(), "k1").Execute();
  ASSERT_TRUE(r) << ErrText(r);
  // Dump gives JSON text, so the expected value includes the quotation marks around the three
  // asterisks.
  EXPECT_EQ(r->Data->GetParams().at("privateKey").Dump(), R"("***")");

  // Params is required but may be null: null reads as an empty map, while leaving the key out is
  // an error. The two decodes below differ in exactly that.
  auto null_params = MustDecode<tamsel::GitAuthParamsResponse>(R"({"name":"n","type":"ssh_key","params":null})");
  EXPECT_TRUE(null_params.GetParams().empty());
  tamsel::GitAuthParamsResponse v;
  EXPECT_EQ(ErrText(DecodeInto(v, R"({"name":"n","type":"ssh_key"})")), "no value given for required property params");
}

TEST_F(UtilsClientTest, RunnerReplies) {
  // An empty object is a complete reply, since the runner list is optional. The getter then
  // returns an empty list instead of failing, so callers can loop without asking first.
  Reply("GET", "/api/utils/runners", testkit::Reply::Json(200, json::object()));
  auto empty = utils().GetRunners(ctx()).Execute();
  ASSERT_TRUE(empty) << ErrText(empty);
  EXPECT_FALSE(empty->Data->HasRunners());
  EXPECT_TRUE(empty->Data->GetRunners().empty());

  // Both memory sizes exceed 32 bits: 68719476736 is 64 GiB and 25769803776 is 24 GiB. Holding
  // either in a 32-bit field would lose it.
  const json hw = {{"cpuName", "x"},
                   {"cpuCount", 8},
                   {"cpuArch", "amd64"},
                   {"ramInBytes", 68719476736LL},
                   {"gpuMemoryInBytes", 25769803776LL},
                   {"os", "linux"}};
  // The instance list becomes a JSON array because its elements are objects and not key-value
  // pairs. The second instance has null hardware and a creation text that is no time at all, and
  // both must get through.
  const json runner = {{"name", "gpu"},
                       {"userId", nullptr},
                       {"status", "online"},
                       {"numRegistered", 2},
                       {"numOnline", 1},
                       {"instances",
                        {{{"workerId", "w1"},
                          {"hostname", "h"},
                          {"status", "Busy!"},
                          {"hardware", hw},
                          {"createdAt", "2024-05-01T10:00:00"}},
                         {{"workerId", "w2"},
                          {"hostname", "h"},
                          {"status", "idle"},
                          {"hardware", nullptr},
                          {"createdAt", "yesterday"}}}}};
  Reply("GET", "/api/utils/runners/gpu", testkit::Reply::Json(200, runner));
  auto r = utils().GetRunnerDetail(ctx(), "gpu").Execute();
  ASSERT_TRUE(r) << ErrText(r);
  const auto& inst = r->Data->GetInstances();
  ASSERT_EQ(inst.size(), 2u);
  EXPECT_EQ(inst[0].GetHardware().GetRamInBytes(), 68719476736LL);
  EXPECT_EQ(inst[0].GetHardware().GetGpuMemoryInBytes(), 25769803776LL);
  EXPECT_EQ(inst[0].GetCreatedAt(), "2024-05-01T10:00:00");  // a text field: no time repair
  EXPECT_EQ(inst[1].GetCreatedAt(), "yesterday");
  // Null hardware is present without a value, so the Has method is true and the pointer is null.
  // The encoding below keeps "hardware":null, which shows that the difference survives a round
  // trip.
  EXPECT_TRUE(inst[1].HasHardware());
  EXPECT_EQ(inst[1].GetHardwareOk().first, nullptr);
  EXPECT_EQ(MustEncode(inst[1]),
            R"({"createdAt":"yesterday","hardware":null,"hostname":"h","status":"idle","workerId":"w2"})");

  // Each variant starts as a full copy of the good runner and changes a single place, so a result
  // can be traced to that change.
  json lower = runner;
  lower["status"] = "Online";
  json null_status = runner;
  null_status["status"] = nullptr;
  json no_os = runner;
  no_os["instances"][0]["hardware"].erase("os");
  json wide_cpu = runner;
  // 4294967296 is 2 to the power 32, one more than an unsigned 32-bit field can hold. The CPU
  // count has to refuse it, whereas the memory fields above accept larger numbers.
  wide_cpu["instances"][0]["hardware"]["cpuCount"] = 4294967296LL;
  // A runner's state is read as sent: a word the client does not know, null
  // or none; so is an instance without its worker id, or hardware without
  // its system.
  json no_status = runner;
  no_status.erase("status");
  json no_worker = runner;
  no_worker["instances"][0].erase("workerId");
  // The second column is the status expected after decoding. A null or absent status reads as the
  // empty text; the last two rows damage an instance, not the status, and so still expect
  // "online".
  for (const auto& [body, status] : std::vector<std::pair<json, std::string>>{
           {lower, "Online"}, {null_status, ""}, {no_status, ""}, {no_worker, "online"}, {no_os, "online"}}) {
    Reply("GET", "/api/utils/runners/gpu", testkit::Reply::Json(200, body));
    auto read = utils().GetRunnerDetail(ctx(), "gpu").Execute();
    ASSERT_TRUE(read) << ErrText(read);
    EXPECT_EQ(read->Data->GetStatus(), status);
  }
  Reply("GET", "/api/utils/runners/gpu", testkit::Reply::Json(200, wide_cpu));
  // A number out of range fails the whole reply; it is not cut down to fit.
  EXPECT_FALSE(utils().GetRunnerDetail(ctx(), "gpu").Execute());
}

TEST_F(UtilsClientTest, ProcessReplies) {
  struct Case {
    const char* body;
    const char* want;  // nullptr: decodes
  };
  // The first missing member in the record's own order is the one named, so {} reports id and
  // {"id":"p1"} reports type. Executor and status may be null, but any text in them has to belong
  // to the enumeration, with matching case.
  for (const auto& c : std::vector<Case>{
           {R"({"id":"p1","type":"extract","executor":null,"status":null})", nullptr},
           {R"({"id":"p1"})", "no value given for required property type"},
           {R"({})", "no value given for required property id"},
           {R"({"id":"p1","type":"t","executor":"docker"})", "docker is not a valid ExecutorTypeEnum"},
           {R"({"id":"p1","type":"t","executor":"Ray"})", "Ray is not a valid ExecutorTypeEnum"},
           {R"({"id":"p1","type":"t","status":"done"})", "done is not a valid ExecutionStatusEnum"},
       }) {
    SCOPED_TRACE(c.body);
    Reply("GET", "/api/utils/process/p1", testkit::Reply::Text(200, c.body, "application/json"));
    auto r = utils().GetProcessStatus(ctx(), "p1").Execute();
    if (c.want == nullptr) {
      ASSERT_TRUE(r) << ErrText(r);
      // Null in these two members is treated as absent: the status reads as the empty text, the
      // executor is not present, and encoding drops both keys.
      EXPECT_EQ(r->Data->GetStatus().String(), "");
      EXPECT_FALSE(r->Data->HasExecutor());
      EXPECT_EQ(MustEncode(*r->Data), R"({"id":"p1","type":"extract"})");
    } else {
      EXPECT_EQ(ErrText(r), c.want);
    }
  }
  // The progress takes no fraction, so 42.5 fails the whole reply and is not rounded.
  Reply("GET", "/api/utils/process/p1",
        testkit::Reply::Text(200, R"({"id":"p1","type":"t","progress":42.5})", "application/json"));
  EXPECT_FALSE(utils().GetProcessStatus(ctx(), "p1").Execute());

  // Members of one record treat null differently. The log id keeps its null and writes it back,
  // unlike the executor and status above, and the empty details object is also kept and not
  // mistaken for nothing.
  auto s = MustDecode<tamsel::ProcessStatusResponse>(R"({"id":"p","type":"t","logId":null,"progressDetails":{}})");
  EXPECT_TRUE(s.HasLogId());
  EXPECT_EQ(s.GetLogId(), "");
  EXPECT_EQ(MustEncode(s), R"({"id":"p","logId":null,"progressDetails":{},"type":"t"})");

  // One target serves both decodes; each fails, and each error names its own path. The first entry
  // of the first input is valid, so "statuses[1].name" proves that the index counts elements. The
  // second input goes one level deeper, to "statuses[0].breakdown[0].status".
  tamsel::ProcessCount count;
  EXPECT_EQ(ErrText(DecodeInto(count,
                               R"({"statuses":[{"type":"a","name":"n","breakdown":[]},{"type":"b","breakdown":[]}]})")),
            "statuses[1].name: no value given for required property name");
  EXPECT_EQ(
      ErrText(DecodeInto(count, R"({"statuses":[{"type":"a","name":"n","breakdown":[{"status":"done","count":1}]}]})")),
      "statuses[0].breakdown[0].status: done is not a valid ExecutionStatusEnum");
}

TEST_F(UtilsClientTest, FreeValueResults) {
  struct Case {
    const char* body;
    // Without a value, an empty body and a literal null are both expected to decode as success
    // holding nothing.
    std::optional<std::string> want;  // compact JSON, none: no value
  };
  for (const auto& c : std::vector<Case>{{R"({"cancelled": true})", R"({"cancelled":true})"},
                                         {R"([1,"a"])", R"([1.0,"a"])"},
                                         {R"("ok")", R"("ok")"},
                                         {"", std::nullopt},
                                         {"null", std::nullopt}}) {
    SCOPED_TRACE(c.body);
    Reply("DELETE", "/api/utils/process/p1/cancel", testkit::Reply::Text(200, c.body, "application/json"));
    auto r = utils().CancelProcess(ctx(), "p1").Execute();
    ASSERT_TRUE(r) << ErrText(r);
    if (c.want) {
      ASSERT_TRUE(r->Data.has_value() && r->Data->HasValue());
      // Both sides are parsed before comparing, so spacing and number form do not matter: 1 and
      // 1.0 are equal as JSON values, though their texts differ.
      EXPECT_EQ(json::parse(r->Data->Dump()), json::parse(*c.want));
    } else {
      // Accepts either way of saying nothing: no data at all, or data that holds no value.
      EXPECT_TRUE(!r->Data.has_value() || !r->Data->HasValue());
    }
  }
  // Any valid JSON would do for this operation, so only text that is not JSON can make it fail.
  // The error still hands back the raw body.
  Reply("POST", "/api/utils/logs/g1", testkit::Reply::Text(200, "{bad", "application/json"));
  auto bad = utils()
                 .AddToLogGroup(ctx(), "g1")
                 .LogAdditionRequest(tamsel::NewLogAdditionRequest("m", "l", rt::Time()))
                 .Execute();
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().As<rt::GenericOpenAPIError>(), nullptr);
  EXPECT_EQ(bad.error().As<rt::GenericOpenAPIError>()->Body(), "{bad");
}

TEST_F(UtilsClientTest, LogGroupReplies) {
  // The first entry has no id and a message that looks like a time; the second has an id and a
  // null timestamp. Together they cover what is optional, what is repaired and what is left alone.
  Reply(
      "GET", "/api/utils/logs/g1",
      testkit::Reply::Text(
          200,
          R"({"logs":[{"message":"2024-05-01T10:00:00","level":"info","timestamp":"2024-05-01T10:00:00","logGroupId":"g1"},)"
          R"({"id":"e2","message":"m","level":"warn","timestamp":null,"logGroupId":"g1"}]})",
          "application/json"));
  auto r = utils().GetLogGroup(ctx(), "g1").Execute();
  ASSERT_TRUE(r) << ErrText(r);
  const auto& logs = r->Data->GetLogs();
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0].GetMessage(), "2024-05-01T10:00:00");  // a text, not a time: as sent
  // The same text as in the message, but in a time field, where a missing zone is read as UTC and
  // a Z is printed.
  EXPECT_EQ(logs[0].GetTimestamp().Format(), "2024-05-01T10:00:00Z");
  EXPECT_FALSE(logs[0].HasId());
  // A null timestamp satisfies the requirement and reads as the zero time, so callers have to ask
  // IsZero before using it.
  EXPECT_TRUE(logs[1].GetTimestamp().IsZero());

  // Process logs are checked with the same record rules as a log group: an entry without its group
  // id is located by index, and a reply without the list names the list itself.
  for (const auto& [body, want] : std::vector<std::pair<std::string, std::string>>{
           {R"({"logs":[{"message":"m","level":"l","timestamp":"2024-05-01T10:00:00Z"}]})",
            "logs[0].logGroupId: no value given for required property logGroupId"},
           {R"({})", "no value given for required property logs"}}) {
    Reply("GET", "/api/utils/process/p1/logs", testkit::Reply::Text(200, body, "application/json"));
    EXPECT_EQ(ErrText(utils().GetProcessLogs(ctx(), "p1").Execute()), want);
  }
  Reply("POST", "/api/utils/logs", testkit::Reply::Text(200, "{}", "application/json"));
  // Creating a group sends nothing, so the id in the reply is what the caller needs, and a reply
  // without it is an error even at status 200.
  EXPECT_EQ(ErrText(utils().CreateLogGroup(ctx()).Execute()), "no value given for required property id");

  // A year the JSON form cannot hold is refused before sending.
  auto far = utils()
                 .AddToLogGroup(ctx(), "g1")
                 .LogAdditionRequest(tamsel::NewLogAdditionRequest("m", "l", rt::Time(253402300800LL, 0)))
                 .Execute();
  // The time is the first second of the year 10000, one past 9999-12-31T23:59:59Z, the last one a
  // four-digit year can express.
  EXPECT_FALSE(far);
  // Counts this route alone, because the earlier calls of the test have already left requests in
  // the record.
  EXPECT_EQ(fake_.Count("POST", std::string(kBase) + "/api/utils/logs/g1"), 0u);
}

TEST_F(UtilsClientTest, VerdictsAndErrorReplies) {
  const auto key = tamsel::NewSSHKeyValidationRequest("k");
  // A null verdict reads as false and not as an error, so a caller cannot take it for approval. An
  // empty object, tested next, does fail because the key is missing.
  for (const auto& [body, valid] : std::vector<std::pair<std::string, bool>>{
           {R"({"isValid":true})", true}, {R"({"isValid":false})", false}, {R"({"isValid":null})", false}}) {
    Reply("POST", "/api/code/git-auth/validate-ssh-key", testkit::Reply::Text(200, body, "application/json"));
    auto r = gitAuth().ValidateSshKey(ctx()).SSHKeyValidationRequest(key).Execute();
    ASSERT_TRUE(r) << ErrText(r);
    EXPECT_EQ(r->Data->GetIsValid(), valid);
  }
  Reply("POST", "/api/code/git-auth/validate-ssh-key", testkit::Reply::Text(200, "{}", "application/json"));
  EXPECT_EQ(ErrText(gitAuth().ValidateSshKey(ctx()).SSHKeyValidationRequest(key).Execute()),
            "no value given for required property isValid");

  // The error body has the shape the client knows for status 422, so besides the text it can be
  // decoded into a typed model.
  const std::string detail = R"({"detail":[{"loc":["body","privateKey"],"msg":"bad key","type":"value_error"}]})";
  Reply("POST", "/api/code/git-auth/validate-ssh-key", testkit::Reply::Text(422, detail, "application/json"));
  auto r422 = gitAuth().ValidateSshKey(ctx()).SSHKeyValidationRequest(key).Execute();
  ASSERT_FALSE(r422);
  const auto* e = r422.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(e, nullptr);
  // Searching backwards from position 0 can match at the start alone, which makes this a prefix
  // test. The address after the bracket is left out because the loopback server's address is not
  // fixed here.
  EXPECT_EQ(e->Error().rfind("422 Unprocessable Entity  (", 0), 0u) << e->Error();
  EXPECT_NE(e->ModelAs<tamsel::HTTPValidationError>(), nullptr);
  EXPECT_EQ(e->Body(), detail);

  // A 200 reply whose content type the client cannot decode is an error, even though the status
  // says success.
  Reply("GET", "/api/utils/runners", testkit::Reply::Text(200, "<html/>", "text/html"));
  EXPECT_EQ(ErrText(utils().GetRunners(ctx()).Execute()), "undefined response type");
  // The next two replies mark the edge of success: 299 still counts, even with an empty body,
  // while 300 does not.
  Reply("GET", "/api/utils/runners", testkit::Reply::Text(299, "", "application/json"));
  EXPECT_TRUE(utils().GetRunners(ctx()).Execute());
  Reply("GET", "/api/utils/runners", testkit::Reply::Text(300, "{}", "application/json"));
  auto r300 = utils().GetRunners(ctx()).Execute();
  ASSERT_FALSE(r300);
  // Status 300 gives an API error without a typed model; the validation model came with 422 above.
  EXPECT_EQ(r300.error().As<rt::GenericOpenAPIError>()->ModelAs<tamsel::HTTPValidationError>(), nullptr);
}

// Secrets cross the log in both directions, so the test sends some and receives others. Each
// secret is a distinct text, which lets a failure say which one got through and from which side.
TEST_F(UtilsClientTest, DebugDumpsMaskEverySecretKey) {
  cfg_->Debug = true;
  std::vector<std::string> dumps;
  rt::SetLogSink([&](const std::string& s) { dumps.push_back(s); });
  // Supplies the secrets that arrive in a reply. They sit in a nested free-form object, so masking
  // has to reach below the top level and cannot lean on a typed record.
  Reply("GET", "/api/utils/keys/k1",
        testkit::Reply::Json(200, {{"name", "n"},
                                   {"type", "github_app"},
                                   {"params", {{"clientSecret", "reply-cs"}, {"privateKey", "reply-pk"}}}}));
  // Fills every member of this credential kind, secret or not, so the dump contains both what must
  // be hidden and what must remain readable.
  tamsel::GitHubAppAuthParams app;
  app.SetClientId("id");
  app.SetClientSecret("send-cs");
  app.SetAppId("1");
  app.SetPrivateKey("send-pk");
  app.SetInstallationId(3);
  tamsel::Params u;
  u.GitHubAppAuthParams = app;
  ASSERT_TRUE(utils()
                  .CreateKey(ctx())
                  .AddGitAuthKey(tamsel::NewAddGitAuthKey("n", tamsel::GITAUTHTYPEENUM_GITHUB_APP, u))
                  .Execute());
  // Covers token and password, two secret keys that the App credential does not have.
  tamsel::GitCredentialValidationRequest cred;
  cred.SetProvider(tamsel::GitProviderEnum("bitbucket"));
  cred.SetToken("send-token");
  cred.SetPassword("send-pw");
  ASSERT_TRUE(gitAuth().ValidateGitCredentials(ctx()).GitCredentialValidationRequest(cred).Execute());
  ASSERT_TRUE(utils().GetKey(ctx(), "k1").Execute());
  std::string all;
  // Joined into one text so that each search covers the request and the reply dumps of all three
  // calls.
  for (const auto& d : dumps) all += d + "\n";
  // Three calls with a request and a reply dump each give six. Without this bound, the search for
  // leaks would also pass if nothing had been logged.
  EXPECT_GE(dumps.size(), 6u);
  for (const char* secret : {"send-cs", "send-pk", "send-token", "send-pw", "reply-cs", "reply-pk"})
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " leaked:\n" << all;
  // The absence of the secrets alone could mean that the bodies were never dumped; the marker
  // shows that they were dumped and masked.
  EXPECT_NE(all.find("[REDACTED]"), std::string::npos);
  EXPECT_NE(all.find("installationId"), std::string::npos);  // the rest of the body stays readable
}

// ---------------------------------------------- credential kinds and union

TEST(UtilsCredentialUnion, MembersAreTriedInOrder) {
  struct Case {
    const char* in;
    const char* slot;  // nullptr: decodes with no slot filled
    const char* out;
  };
  // Names the first filled slot in the order in which the union tries its members, with the
  // free-form map last. An empty result means that no slot is filled.
  auto slot_of = [](const tamsel::Params& p) -> std::string {
    if (p.AzureDevOpsPATAuthParams) return "AzureDevOpsPAT";
    if (p.BitbucketApiTokenAuthParams) return "BitbucketApiToken";
    if (p.BitbucketAppPasswordAuthParams) return "BitbucketAppPassword";
    if (p.GitHubAppAuthParams) return "GitHubApp";
    if (p.GitHubOAuthAuthParams) return "GitHubOAuth";
    if (p.GitHubPATAuthParams) return "GitHubPAT";
    if (p.GitLabPATAuthParams) return "GitLabPAT";
    if (p.SSHKeyAuthParams) return "SSHKey";
    if (p.MapmapOfStringAny) return "free";
    return "";
  };
  // A member fits when its required keys are there with the right JSON kinds, and the first that
  // fits wins. An installation id of 2147483647 still gives GitHubApp; 2147483648 overflows 32
  // bits, so the same object falls through to SSHKey and loses its other keys. A token with an
  // apiUrl stops at GitHubPAT, ahead of GitLabPAT. The token 5 fits no record and ends in the free
  // map.
  const std::vector<Case> cases = {
      {R"({"organization":"o","token":"t","apiUrl":"u"})", "AzureDevOpsPAT",
       R"({"apiUrl":"u","organization":"o","token":"t"})"},
      {R"({"email":"e","token":"t"})", "BitbucketApiToken", R"({"email":"e","token":"t"})"},
      {R"({"username":"u","password":"p"})", "BitbucketAppPassword", R"({"password":"p","username":"u"})"},
      {R"({"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k","installationId":2147483647})", "GitHubApp",
       R"({"appId":"1","clientId":"c","clientSecret":"s","installationId":2147483647,"privateKey":"k"})"},
      {R"({"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k","installationId":2147483648})", "SSHKey",
       R"({"privateKey":"k"})"},
      {R"({"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k"})", "SSHKey", R"({"privateKey":"k"})"},
      {R"({"corvaneUserId":"a","githubUserId":"b","githubUsername":"c","oauthTokenId":"d"})", "GitHubOAuth",
       R"({"corvaneUserId":"a","githubUserId":"b","githubUsername":"c","oauthTokenId":"d"})"},
      {R"({"token":"t","apiUrl":"https://gl"})", "GitHubPAT", R"({"apiUrl":"https://gl","token":"t"})"},
      {R"({"token":null})", "GitHubPAT", R"({"token":""})"},
      {R"({"token":"t","extra":1})", "GitHubPAT", R"({"token":"t"})"},
      {R"({"token":5})", "free", R"({"token":5})"},
      {R"({"organization":"o","email":"e","token":"t"})", "AzureDevOpsPAT", R"({"organization":"o","token":"t"})"},
      {R"({"privateKey":"k","password":null})", "SSHKey", R"({"password":null,"privateKey":"k"})"},
      {"null", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    tamsel::Params p;
    // Literal null also succeeds here, leaving the union with no slot filled, so success does not
    // promise that a credential is there.
    ASSERT_TRUE(p.UnmarshalJSON(c.in)) << c.in;
    EXPECT_EQ(slot_of(p), c.slot ? c.slot : "");
    if (c.out) {
      // Compared as parsed values, which leaves the order of the keys out of the question.
      EXPECT_EQ(json::parse(MustEncode(p)), json::parse(c.out));
    }
  }
  // An empty object is refused too: the free-form map does not take it, although it takes any
  // other object that the records turn down.
  for (const char* bad : {"{}", "[]", R"("t")", "7", "true"}) {
    tamsel::Params p;
    EXPECT_EQ(ErrText(p.UnmarshalJSON(bad)), "data failed to match schemas in anyOf(Params)") << bad;
  }
  // Encoding writes the first filled slot only.
  tamsel::Params both;
  // Assigning slots directly can fill two at once, which decoding does not produce. The order of
  // the members decides, so the SSH key is left out of the output without an error.
  both.GitHubPATAuthParams = tamsel::NewGitHubPATAuthParams("t");
  both.SSHKeyAuthParams = tamsel::NewSSHKeyAuthParams("k");
  EXPECT_EQ(MustEncode(both), R"({"token":"t"})");
}

TEST(UtilsCredentialUnion, KindEnumeration) {
  // The first and last values pin the ends of the list, and the count would reveal one added or
  // lost in between.
  ASSERT_EQ(tamsel::AllowedGitAuthTypeEnumEnumValues.size(), 8u);
  EXPECT_EQ(tamsel::AllowedGitAuthTypeEnumEnumValues.front().String(), "github_app");
  EXPECT_EQ(tamsel::AllowedGitAuthTypeEnumEnumValues.back().String(), "azure_devops_pat");
  EXPECT_TRUE(tamsel::GitAuthTypeEnum("ssh_key").IsValid());
  EXPECT_FALSE(tamsel::GitAuthTypeEnum("").IsValid());
  EXPECT_FALSE(tamsel::GitAuthTypeEnum("SSH_KEY").IsValid());
  tamsel::GitAuthTypeEnum e;
  // Null is read as the empty text and then checked, so the message begins with a space where the
  // value would stand.
  EXPECT_EQ(ErrText(e.UnmarshalJSON("null")), " is not a valid GitAuthTypeEnum");
  EXPECT_EQ(ErrText(e.UnmarshalJSON(R"("SSH_KEY")")), "SSH_KEY is not a valid GitAuthTypeEnum");
}

// A stored key's "params" are read as the credential its "type" names, so a
// key never changes kind or loses its secrets on the way through.
TEST(UtilsGitKeyBody, ParamsAreReadAsTheMemberTheTypeNames) {
  struct Case {
    const char* type;
    const char* params;
    std::function<bool(const tamsel::Params&)> filled;
  };
  // The first row is the telling one: token and apiUrl fit the GitHub record as well, and a union
  // decoded alone would choose it. With the type at hand, the GitLab slot must be filled.
  const std::vector<Case> cases = {
      {"gitlab_pat", R"({"token":"t","apiUrl":"u"})", [](auto& p) { return p.GitLabPATAuthParams.has_value(); }},
      {"github_pat", R"({"token":"t"})", [](auto& p) { return p.GitHubPATAuthParams.has_value(); }},
      {"bitbucket_api_token", R"({"email":"e","token":"t"})",
       [](auto& p) { return p.BitbucketApiTokenAuthParams.has_value(); }},
      {"azure_devops_pat", R"({"organization":"o","token":"t"})",
       [](auto& p) { return p.AzureDevOpsPATAuthParams.has_value(); }},
      {"ssh_key", R"({"privateKey":"k"})", [](auto& p) { return p.SSHKeyAuthParams.has_value(); }},
      {"github_app", R"({"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k","installationId":4})",
       [](auto& p) { return p.GitHubAppAuthParams.has_value(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // The params stand before the type in this text, so the decoder cannot interpret them as it
    // meets them; it has to know the type first.
    const std::string in =
        std::string(R"({"params":)") + c.params + R"(,"name":"n","type":")" + c.type + R"(","default":true})";
    auto k = MustDecode<tamsel::AddGitAuthKey>(in);
    EXPECT_TRUE(c.filled(k.GetParams()));
    EXPECT_EQ(json::parse(MustEncode(k)), json::parse(in));
  }
  // A want of nullptr means that the decode must fail but its text is not pinned.
  struct Bad {
    const char* in;
    const char* want;
  };
  // Two layers of errors show here. A wrong or missing type is reported by itself, before the
  // params are looked at; once the type is valid, a mismatch names both the type and the reason
  // inside the params. The installation id given as a text is a mismatch of JSON kind and not a
  // missing member.
  for (
      const auto& b : std::vector<Bad>{
          {R"({"type":"github_app","name":"n","params":{"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k"}})",
           R"("params" does not fit "type" "github_app": no value given for required property installationId)"},
          {R"({"name":"n","type":"github_app","params":{"clientId":"c","clientSecret":"s","appId":"1","privateKey":"k","installationId":"4"}})",
           nullptr},
          {R"({"name":"n","type":"gitlab_pat","params":null})",
           R"("params" does not fit "type" "gitlab_pat": expected a JSON object)"},
          {R"({"name":"n","type":"gitlab_pat","params":{}})",
           R"("params" does not fit "type" "gitlab_pat": no value given for required property token)"},
          {R"({"name":"n","type":"gitea","params":{"token":"t"}})", "gitea is not a valid GitAuthTypeEnum"},
          {R"({"name":"n","params":{"token":"t"}})", "no value given for required property type"},
          {R"({"type":"github_pat","params":{"token":"t"}})", "no value given for required property name"},
      }) {
    SCOPED_TRACE(b.in);
    tamsel::AddGitAuthKey k;
    // Gives the target a recognisable value, so the last check can tell an untouched record from
    // one that was half overwritten.
    k.SetName("before");
    auto st = k.UnmarshalJSON(b.in);
    ASSERT_FALSE(st);
    if (b.want) {
      EXPECT_EQ(st.error().Text(), b.want);
    }
    EXPECT_EQ(k.GetName(), "before");  // a failed decoding leaves the target
  }
}

TEST_F(UtilsClientTest, KeyWithoutCredentialCannotBeEncodedOrSent) {
  // The type is set but no slot of the union is filled, a state that code can build and that has
  // no JSON form.
  auto k = tamsel::NewAddGitAuthKey("n", tamsel::GITAUTHTYPEENUM_GITHUB_PAT, tamsel::Params{});
  EXPECT_FALSE(k.MarshalJSON());
  // The body is present, so the required check passes, and it is the encoding that fails. That
  // happens before sending and gives a plain error, as with a missing argument.
  auto r = utils().CreateKey(ctx()).AddGitAuthKey(k).Execute();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().As<rt::GenericOpenAPIError>(), nullptr);
  EXPECT_TRUE(fake_.Requests().empty());
}

TEST(UtilsGitKeyRecords, PresenceKinds) {
  // One input covers three states: the id is absent, createdAt is null and updatedAt is absent.
  // The getters alone cannot separate null from absent, as both yield a default value.
  auto m = MustDecode<tamsel::GitAuthKeysModel>(R"({"name":"n","userId":"u","type":"ssh_key","createdAt":null})");
  EXPECT_FALSE(m.HasId());
  EXPECT_EQ(m.GetId(), "");
  EXPECT_TRUE(m.GetCreatedAt().IsZero());
  // The pair's second part says whether the key was there, its first part points to the value.
  // Null gives true with a null pointer; the absent updatedAt below gives false.
  EXPECT_TRUE(m.GetCreatedAtOk().second);
  EXPECT_EQ(m.GetCreatedAtOk().first, nullptr);
  EXPECT_FALSE(m.GetUpdatedAtOk().second);
  // The null creation time is written back and the absent members stay absent, so reading and
  // writing does not change what the record says.
  EXPECT_EQ(MustEncode(m), R"({"createdAt":null,"name":"n","type":"ssh_key","userId":"u"})");
  tamsel::GitAuthKeysModel bad;
  EXPECT_EQ(ErrText(bad.UnmarshalJSON(R"({"name":"n","type":"ssh_key"})")),
            "no value given for required property userId");

  tamsel::GitAuthPatchRequest empty;
  EXPECT_EQ(MustEncode(empty), "{}");
  auto k = GitLabKey("t");
  EXPECT_EQ(MustEncode(k), R"({"default":false,"name":"ci","params":{"token":"t"},"type":"gitlab_pat"})");

  // Three nulls with two outcomes: nextCursor remembers its null, while hasMore and repositories
  // treat it as absent. The counts at the end confirm that encoding follows the same split.
  auto repos = MustDecode<tamsel::PaginatedGitKeyRepositoriesResponse>(
      R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1,)"
      R"("nextCursor":null,"hasMore":null,"repositories":null})");
  EXPECT_TRUE(repos.HasNextCursor());
  EXPECT_FALSE(repos.HasHasMore());
  EXPECT_FALSE(repos.HasRepositories());
  EXPECT_EQ(json::parse(MustEncode(repos)).count("nextCursor"), 1u);
  EXPECT_EQ(json::parse(MustEncode(repos)).count("repositories"), 0u);
  tamsel::RepositoryResponse repo;
  // The id is a text field, and the number 1 is refused instead of being converted. The next input
  // differs in having "1" in quotation marks, and it decodes.
  EXPECT_FALSE(
      repo.UnmarshalJSON(R"({"id":1,"name":"n","fullName":"f","private":true,"url":"u","cloneUrl":"c","sshUrl":"s"})"));
  auto perms = MustDecode<tamsel::RepositoryResponse>(
      R"({"id":"1","name":"n","fullName":"f","private":true,"url":"u","cloneUrl":"c","sshUrl":"s","permissions":{}})");
  EXPECT_TRUE(perms.HasPermissions());
  // An empty permissions object is information and has to be written back; dropping it would turn
  // "none listed" into "not stated".
  EXPECT_NE(MustEncode(perms).find(R"("permissions":{})"), std::string::npos);
}

// --------------------------------------------------- construct filters

std::string FilterSlot(const tamsel::Params1& p) {
  // The returned words equal the filter type texts, so a test can compare this result directly
  // with the "type" of an envelope. The order is that of the union's members, and "free" marks the
  // catch-all map, which belongs to no type of the enumeration.
  if (p.ExtractionRunFilterParams) return "extraction";
  if (p.LocationFilterParams) return "location";
  if (p.OriginalScoreFilterParams) return "originalScore";
  if (p.RecommendationScoresFilterParams) return "recommendationScores";
  if (p.RecommendationsFilterParams) return "recommendations";
  if (p.SnippetFilterParams) return "snippets";
  if (p.TagsFilterParams) return "tags";
  if (p.ValidatedFilterParams) return "validated";
  if (p.MapmapOfStringAny) return "free";
  return "";
}

// Every kind comes back with its own parameters, every key kept.
TEST(UtilsConstructFilter, EachKindRoundTripsWithItsOwnParameters) {
  // The params are written with sorted keys and minimal spacing because the result is compared as
  // text. Nulls appear just where the member remembers them, such as extractionIds or average; a
  // null that is dropped could not survive this comparison.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"extraction", R"({"extractionIds":["e1"]})"},
      {"extraction", R"({"extractionIds":null})"},
      {"location", R"({"exclude":[],"include":[{"matchCase":true,"pattern":"src/**","regex":false}]})"},
      {"location", R"({})"},
      {"originalScore", R"({"average":{"max":null,"min":0.1},"llms":[],"types":[{"max":1,"min":null,"name":"perf"}]})"},
      {"recommendationScores", R"({"average":null,"llms":["m"]})"},
      {"recommendations",
       R"({"enabledOnly":true,"exists":null,"optimisationId":"o","optimisationOriginal":false,"original":null,"recommendationIds":["r"],"solutionId":null,"topOnly":false})"},
      {"snippets", R"({"deprecated":null,"enabledOnly":true,"ids":["s1"],"lines":{"max":40,"min":2}})"},
      {"snippets", R"({"enabledOnly":true})"},
      {"tags", R"({"values":[{"id":"t1","name":"hot","projectId":null}]})"},
      {"tags", R"({"values":null})"},
      {"validated", R"({"failed":["f"],"hasValidation":null,"notFailed":true,"passed":["p"]})"},
  };
  for (const auto& [kind, params] : cases) {
    SCOPED_TRACE(std::string(kind) + " " + params);
    // Params comes before type here, matching the alphabetical order of the encoder.
    const std::string in = std::string(R"({"params":)") + params + R"(,"type":")" + kind + R"("})";
    auto f = MustDecode<tamsel::GenericConstructFilter>(in);
    EXPECT_EQ(f.GetType().String(), kind);
    // Checks the chosen slot and not merely the text: the free-form map could reproduce the same
    // JSON while leaving typed access empty.
    EXPECT_EQ(FilterSlot(f.GetParams()), kind);
    EXPECT_EQ(MustEncode(f), in);
  }
}

TEST(UtilsConstructFilter, MisfitsFailWithAClearError) {
  struct Case {
    const char* in;
    const char* want;
  };
  // The type is judged first: absent, null and unknown each have their own message, and {}
  // complains about the type although params is missing too. With a valid type, the reason within
  // the params follows the names of the type. Null and an array both count as "not an object".
  const std::vector<Case> cases = {
      {R"({"type":"file","params":{"in":["a.py"]}})", "file is not a valid FilterTypeEnum"},
      {R"({"type":null,"params":{"in":["a.py"]}})", " is not a valid FilterTypeEnum"},
      {R"({"params":{"in":["a.py"]}})", "no value given for required property type"},
      {R"({})", "no value given for required property type"},
      {R"({"type":"tags"})", "no value given for required property params"},
      {R"({"type":"tags","params":{}})",
       R"("params" does not fit "type" "tags": no value given for required property values)"},
      {R"({"type":"location","params":{"include":[{"regex":true}]}})",
       R"("params" does not fit "type" "location": no value given for required property pattern)"},
      {R"({"type":"snippets","params":{"lines":{"max":3}}})",
       R"("params" does not fit "type" "snippets": no value given for required property min)"},
      {R"({"type":"extraction","params":{}})",
       R"("params" does not fit "type" "extraction": no value given for required property extractionIds)"},
      {R"({"type":"validated","params":null})", R"("params" does not fit "type" "validated": expected a JSON object)"},
      {R"({"type":"validated","params":[]})", R"("params" does not fit "type" "validated": expected a JSON object)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    tamsel::GenericConstructFilter f;
    // Puts a known value into the target so that a failed decode can be shown to leave it alone.
    f.SetType(tamsel::FilterTypeEnum("location"));
    EXPECT_EQ(ErrText(f.UnmarshalJSON(c.in)), c.want);
    EXPECT_EQ(f.GetType().String(), "location");  // the target keeps its content
  }
  // A bad kind reports itself even when the params stand first.
  tamsel::GenericConstructFilter f;
  // The params are wrong as well, being an array, so this also settles which of two faults in the
  // input is reported.
  EXPECT_EQ(ErrText(f.UnmarshalJSON(R"({"params":[],"type":"file"})")), "file is not a valid FilterTypeEnum");
  // A type of the wrong JSON kind fails too.
  EXPECT_FALSE(f.UnmarshalJSON(R"({"type":5,"params":{}})"));
}

TEST(UtilsConstructFilter, TwinFiltersFollowTheirOwnKeys) {
  // Passed is required but may be null. The null meets the requirement on reading, yet it is not
  // remembered, so the encoded form has no passed key and would not decode again as it stands.
  auto ok = MustDecode<tamsel::GenericConstructFilterRequestResponse>(
      R"({"params":{"hasValidation":true,"passed":null},"type":"validated"})");
  ASSERT_TRUE(ok.GetParams().ValidatedFilterParamsRequestResponse.has_value());
  EXPECT_EQ(MustEncode(ok), R"({"params":{"hasValidation":true},"type":"validated"})");  // null list: not written
  auto tags = MustDecode<tamsel::GenericConstructFilterRequestResponse>(
      R"({"params":{"values":[{"id":"t","name":"n"}]},"type":"tags"})");
  EXPECT_TRUE(tags.GetParams().TagsFilterParamsRequestResponse.has_value());
  // Leaving the key out is an error in both kinds, which separates it from the null accepted
  // above.
  for (const auto& [in, want] : std::vector<std::pair<std::string, std::string>>{
           {R"({"type":"validated","params":{"hasValidation":true}})",
            R"("params" does not fit "type" "validated": no value given for required property passed)"},
           {R"({"type":"tags","params":{}})",
            R"("params" does not fit "type" "tags": no value given for required property values)"}}) {
    tamsel::GenericConstructFilterRequestResponse f;
    EXPECT_EQ(ErrText(f.UnmarshalJSON(in)), want) << in;
  }
}

// A filter's parameters ignore keys their kind does not name, at every level,
// so a reply that gains a key still decodes; what is written back holds only
// the named keys.
TEST(UtilsConstructFilter, ParametersIgnoreKeysTheyDoNotName) {
  struct Case {
    const char* in;
    const char* written;
  };
  // The extra keys sit at different depths: beside the values, inside a tag, inside a pattern and
  // inside the line bounds. In the recommendations row nothing known is left, and the params come
  // out as {}.
  for (const auto& c : std::vector<Case>{
           {R"({"type":"tags","params":{"values":[],"in":["x"]}})", R"({"params":{"values":[]},"type":"tags"})"},
           {R"({"type":"tags","params":{"values":[{"id":"t","name":"n","colour":"red"}],"ids":["x"]}})",
            R"({"params":{"values":[{"id":"t","name":"n"}]},"type":"tags"})"},
           {R"({"type":"location","params":{"include":[{"pattern":"p","glob":true}]}})",
            R"({"params":{"include":[{"pattern":"p"}]},"type":"location"})"},
           {R"({"params":{"x":1},"type":"recommendations"})", R"({"params":{},"type":"recommendations"})"},
           {R"({"type":"snippets","params":{"lines":{"min":1,"max":2,"unit":"line"}}})",
            R"({"params":{"lines":{"max":2,"min":1}},"type":"snippets"})"},
       }) {
    SCOPED_TRACE(c.in);
    auto f = MustDecode<tamsel::GenericConstructFilter>(c.in);
    EXPECT_EQ(MustEncode(f), c.written);
  }
  // The request-and-reply twin of the validated kind names neither "failed"
  // nor "notFailed".
  auto twin = MustDecode<tamsel::GenericConstructFilterRequestResponse>(
      R"({"type":"validated","params":{"passed":["p"],"failed":["f"],"notFailed":true}})");
  // The slot has to be the typed one. Had the unknown keys pushed the params into the free-form
  // map, they would have been written back.
  ASSERT_TRUE(twin.GetParams().ValidatedFilterParamsRequestResponse.has_value());
  EXPECT_EQ(MustEncode(twin), R"({"params":{"passed":["p"]},"type":"validated"})");
  // The same leniency holds for the record decoded without an envelope, so it is a property of the
  // record and not of the envelope.
  auto direct =
      MustDecode<tamsel::ValidatedFilterParamsRequestResponse>(R"({"passed":[],"failed":["f"],"notFailed":true})");
  EXPECT_EQ(MustEncode(direct), R"({"passed":[]})");

  // Decoded on its own, a union still takes a record member only when the
  // member names every key, so its choice stays what it was.
  tamsel::Params1 p;
  ASSERT_TRUE(p.UnmarshalJSON(R"({"ids":["s"],"enabledOnly":true})"));
  EXPECT_EQ(FilterSlot(p), "snippets");
  // The contrast with the table above: within an envelope, the type "tags" settles the member and
  // "in" is ignored. Alone, the union has nothing but the keys to go by, "in" is not one of the
  // tags record, and the whole object goes to the free-form map.
  ASSERT_TRUE(p.UnmarshalJSON(R"({"values":[],"in":["x"]})"));
  EXPECT_EQ(FilterSlot(p), "free");
  tamsel::Params2 q;
  // "failed" is not named by this union's validated record, so the object lands in the free-form
  // map for the same reason.
  ASSERT_TRUE(q.UnmarshalJSON(R"({"passed":[],"failed":["f"]})"));
  EXPECT_TRUE(q.MapmapOfStringAny.has_value());
}

TEST(UtilsConstructFilter, EnvelopesBuiltInCode) {
  // The construct listing's filters: kinds the service knows beyond the
  // enumeration, with a free object of parameters.
  tamsel::Params1 in_list;
  // Fills the catch-all slot by hand, which lets an envelope carry params of a shape that no
  // record describes.
  in_list.MapmapOfStringAny = std::map<std::string, rt::Any>{{"in", AnyOf(json::array({"a.py", "b<c"}))}};
  // Encoding does not check the type against the enumeration, so "file" can be sent, although an
  // envelope with that type is refused on decoding.
  auto file = tamsel::NewGenericConstructFilter(tamsel::FilterTypeEnum("file"), in_list);
  EXPECT_EQ(MustEncode(file), R"({"params":{"in":["a.py","b\u003cc"]},"type":"file"})");

  tamsel::GenericConstructFilter untyped;
  untyped.SetParams(in_list);
  // An envelope whose type was never set still encodes, with the empty text as its type; the
  // missing type is not caught on this side.
  EXPECT_EQ(MustEncode(untyped), R"({"params":{"in":["a.py","b\u003cc"]},"type":""})");

  // Copies the free-form params and then fills a typed slot too. The location member comes earlier
  // in the order, so it alone is written and the "in" list disappears.
  tamsel::Params1 two = in_list;
  two.LocationFilterParams = tamsel::LocationFilterParams{};
  two.LocationFilterParams->SetInclude({tamsel::NewIncludeExcludePattern("x")});
  EXPECT_EQ(MustEncode(tamsel::NewGenericConstructFilter(tamsel::FilterTypeEnum("location"), two)),
            R"({"params":{"include":[{"pattern":"x"}]},"type":"location"})");

  // A valid type does not help when no slot is filled: there is nothing to write as params, and
  // encoding fails.
  auto empty = tamsel::NewGenericConstructFilter(tamsel::FilterTypeEnum("tags"), tamsel::Params1{});
  EXPECT_FALSE(empty.MarshalJSON());
  tamsel::PaginatedConstructFilter search;
  search.SetFilters({empty});
  // The failure of one element carries through to the record around it, so a search cannot go out
  // with a filter silently missing.
  EXPECT_FALSE(search.MarshalJSON());

  tamsel::PaginatedConstructFilter page;
  // Nothing set gives {}. From there the test changes one member at a time: an empty list is
  // written as [], a sort set to nothing as null, and unsetting the sort takes its key away again.
  EXPECT_EQ(MustEncode(page), "{}");
  page.SetFilters({});
  page.SetSortByNil();
  EXPECT_EQ(MustEncode(page), R"({"filters":[],"sortBy":null})");
  page.UnsetSortBy();
  page.SetDescending(true);
  page.SetPage(2);
  EXPECT_EQ(MustEncode(page), R"({"descending":true,"filters":[],"page":2})");
  auto read = MustDecode<tamsel::PaginatedConstructFilter>(R"({"filters":null,"perPage":5,"other":1})");
  // Filters treats null as absent, unlike sortBy, which writes its null.
  EXPECT_FALSE(read.HasFilters());
  EXPECT_EQ(read.GetPerPage(), 5);
}

// The unions on their own still take the first member that fits.
TEST(UtilsConstructFilter, UnionsDecodedDirectlyTryMembersInOrder) {
  struct Case {
    const char* in;
    const char* slot;
  };
  // A list of llms fits both score records, and the earlier one, originalScore, wins. The last row
  // looks like a snippet filter, but its line bounds lack max, so that record does not fit and the
  // object ends as free.
  for (const auto& c : std::vector<Case>{{R"({"extractionIds":["e"]})", "extraction"},
                                         {R"({"include":[{"pattern":"p"}]})", "location"},
                                         {R"({"llms":["m"]})", "originalScore"},
                                         {R"({"exists":true})", "recommendations"},
                                         {R"({"ids":["s"],"enabledOnly":true})", "snippets"},
                                         {R"({"values":[]})", "tags"},
                                         {R"({"notFailed":null})", "validated"},
                                         {R"({"in":["a"]})", "free"},
                                         {R"({"lines":{"min":1}})", "free"}}) {
    tamsel::Params1 p;
    ASSERT_TRUE(p.UnmarshalJSON(c.in)) << c.in;
    EXPECT_EQ(FilterSlot(p), c.slot) << c.in;
  }
  tamsel::Params1 p;
  // Null empties the union without an error, just as it does for the credential union.
  EXPECT_TRUE(p.UnmarshalJSON("null"));
  EXPECT_EQ(FilterSlot(p), "");
  // An empty object is refused here, even though a location filter inside an envelope accepts {}
  // as its params.
  for (const char* bad : {"{}", "[]", R"("x")"})
    EXPECT_EQ(ErrText(p.UnmarshalJSON(bad)), "data failed to match schemas in anyOf(Params1)");
  tamsel::Params2 q;
  EXPECT_EQ(ErrText(q.UnmarshalJSON("{}")), "data failed to match schemas in anyOf(Params2)");
}

TEST(UtilsFilterParameters, BoundsListsAndRequiredNullables) {
  // Both bounds must be present but either may be null. A record that was never filled encodes
  // exactly like one whose bounds are null, so the second part of the Ok pair is the one way to
  // tell them apart.
  auto both_null = MustDecode<tamsel::LineLength>(R"({"min":null,"max":null})");
  EXPECT_EQ(MustEncode(both_null), R"({"max":null,"min":null})");
  EXPECT_TRUE(both_null.GetMinOk().second);
  EXPECT_EQ(MustEncode(tamsel::LineLength{}), R"({"max":null,"min":null})");
  EXPECT_FALSE(tamsel::LineLength{}.GetMinOk().second);
  tamsel::LineLength l;
  // Max is given here, so the message can name min alone.
  EXPECT_EQ(ErrText(l.UnmarshalJSON(R"({"max":1})")), "no value given for required property min");
  l.SetMin(0.1f);
  // JSON has no way to write infinity, so encoding has to fail. The finite min set just before
  // makes clear that max is the cause.
  l.SetMax(std::numeric_limits<float>::infinity());
  EXPECT_FALSE(l.MarshalJSON());

  tamsel::ScoreType st;
  EXPECT_EQ(ErrText(st.UnmarshalJSON(R"({"min":1,"max":2})")), "no value given for required property name");
  // A null name meets the requirement but is not remembered: it reads as the empty text and is
  // written back as "". The bounds in the line record above keep their null.
  EXPECT_EQ(MustEncode(MustDecode<tamsel::ScoreType>(R"({"name":null,"min":1,"max":2})")),
            R"({"max":2,"min":1,"name":""})");

  EXPECT_EQ(MustEncode(tamsel::TagsFilterParams{}), R"({"values":null})");
  tamsel::TagsFilterParams tags;
  // A null element is treated like an empty object, so the complaint is about its first required
  // member, id. With the id supplied, the next input gets as far as name.
  EXPECT_EQ(ErrText(tags.UnmarshalJSON(R"({"values":[null]})")),
            "values[0].id: no value given for required property id");
  EXPECT_EQ(ErrText(tags.UnmarshalJSON(R"({"values":[{"id":"t"}]})")),
            "values[0].name: no value given for required property name");

  auto v2 = MustDecode<tamsel::ValidatedFilterParamsRequestResponse>(R"({"passed":null})");
  // Null is accepted and then treated as absent, so the record writes {}. The empty list in the
  // next decode is a value and is kept.
  EXPECT_FALSE(v2.GetPassedOk().second);
  EXPECT_EQ(MustEncode(v2), "{}");
  EXPECT_EQ(MustEncode(MustDecode<tamsel::ValidatedFilterParamsRequestResponse>(R"({"passed":[]})")),
            R"({"passed":[]})");

  // All three members are null in the input, yet only exists remembers it. The other two become
  // absent, and the encoded form shows which member is of which kind.
  auto rec = MustDecode<tamsel::RecommendationsFilterParams>(R"({"enabledOnly":null,"topOnly":null,"exists":null})");
  EXPECT_FALSE(rec.HasEnabledOnly());
  EXPECT_EQ(MustEncode(rec), R"({"exists":null})");

  auto snip = MustDecode<tamsel::SnippetFilterParams>(R"({"lines":null,"ids":null})");
  // A null lines member is present, but its getter still returns a record to read from, with
  // bounds of zero. Code that uses the bounds must first find out whether there is a value, or it
  // would take 0 for a real limit.
  EXPECT_TRUE(snip.HasLines());
  EXPECT_EQ(snip.GetLines().GetMin(), 0.0f);
  EXPECT_EQ(MustEncode(snip), R"({"lines":null})");

  // Walks the holder through its states: set to null, where Get gives a null pointer and encoding
  // gives null, and then unset, where IsSet turns false.
  tamsel::NullableLineLength h;
  ASSERT_TRUE(h.UnmarshalJSON("null"));
  EXPECT_TRUE(h.IsSet());
  EXPECT_EQ(h.Get(), nullptr);
  EXPECT_EQ(*h.MarshalJSON(), "null");
  h.Unset();
  EXPECT_FALSE(h.IsSet());

  // The two records have separate types but agree on this input, so the JSON alone cannot say
  // which was meant; that is why the envelope needs its type.
  auto a = MustDecode<tamsel::OriginalScoreFilterParams>(R"({"llms":["m"],"average":{"min":1,"max":null}})");
  auto b = MustDecode<tamsel::RecommendationScoresFilterParams>(R"({"llms":["m"],"average":{"min":1,"max":null}})");
  EXPECT_EQ(MustEncode(a), MustEncode(b));
}

// ------------------------------------------------- runs, batches, pages

TEST(UtilsRunRecords, ExtractionAndFilteringRuns) {
  auto run =
      MustDecode<tamsel::ExtractionRunResponse>(R"({"id":"r","projectId":"p","method":"zero_shot","status":null})");
  EXPECT_EQ(run.GetStatus().String(), "");
  // In this record a null status is remembered and written back, whereas the process status reply
  // drops it. The rule belongs to the member, not to the enumeration.
  EXPECT_TRUE(run.HasStatus());
  EXPECT_EQ(MustEncode(run), R"({"id":"r","method":"zero_shot","projectId":"p","status":null})");
  tamsel::ExtractionRunResponse bad_run;
  // Required members are checked inside nested records as well, and the error text leads to them
  // by index.
  EXPECT_EQ(ErrText(bad_run.UnmarshalJSON(R"({"id":"r","projectId":"p","filters":[{"id":"f","projectId":"p"}]})")),
            "filters[0].types: no value given for required property types");
  tamsel::ExtractCreationRequest ex;
  // The same word was accepted as the method of a run just above, where the field is plain text.
  // In a creation request the method is an enumeration, and the word is refused.
  EXPECT_EQ(ErrText(ex.UnmarshalJSON(R"({"method":"zero_shot"})")), "zero_shot is not a valid ExtractionMethodEnum");
  EXPECT_EQ(ErrText(ex.UnmarshalJSON(R"({})")), "no value given for required property method");

  // The four values cover every accepted form: a filled list, an empty list, null and an empty
  // object.
  auto filt = MustDecode<tamsel::FilteringRunResponse>(
      R"({"id":"f","types":["unit"],"projectId":"p","constructs":{"a":["v1","v2"],"b":[],"c":null,"d":{}}})");
  const auto& cons = filt.GetConstructs();
  ASSERT_EQ(cons.size(), 4u);
  EXPECT_EQ(cons.at("a").ArrayOfString, (std::vector<std::string>{"v1", "v2"}));
  // An empty list is a value and must differ from the null and the empty object below, both of
  // which leave the list without one.
  EXPECT_EQ(cons.at("b").ArrayOfString, std::vector<std::string>{});
  EXPECT_FALSE(cons.at("c").ArrayOfString.has_value());
  EXPECT_FALSE(cons.at("d").ArrayOfString.has_value());
  // An object with a member is refused although an empty one is accepted, and a list with a single
  // number among its texts fails as a whole. The error path names the map key, as in
  // "constructs.a".
  for (const char* bad : {R"("v1")", R"(["v1",2])", R"({"x":1})", "true"}) {
    tamsel::FilterProjectRequest req;
    EXPECT_EQ(ErrText(req.UnmarshalJSON(std::string(R"({"types":["unit"],"constructs":{"a":)") + bad + "}}")),
              "constructs.a: data failed to match schemas in anyOf(FilterProjectRequestConstructsValue)")
        << bad;
  }
  tamsel::FilterProjectRequest req;
  EXPECT_EQ(ErrText(req.UnmarshalJSON(R"({"types":["fuzz"]})")),
            "types[0]: fuzz is not a valid ValidationFilterTypeEnum");

  auto body = tamsel::NewFilterProjectRequest({tamsel::ValidationFilterTypeEnum("unit")});
  EXPECT_EQ(MustEncode(body), R"({"types":["unit"]})");
  // Empty braces are an empty map that was set, so "constructs":{} appears, as does the explicit
  // false.
  body.SetConstructs({});
  body.SetRunOriginal(false);
  EXPECT_EQ(MustEncode(body), R"({"constructs":{},"runOriginal":false,"types":["unit"]})");
  // Decoding null or {} can yield such a value without a list, but it cannot be encoded: the
  // request fails as a whole instead of leaving "c1" out.
  tamsel::FilterProjectRequestConstructsValue nothing;
  body.SetConstructs({{"c1", nothing}});
  EXPECT_FALSE(body.MarshalJSON());
}

TEST(UtilsRunRecords, RunsWithARequiredNullableChat) {
  auto ai = MustDecode<tamsel::AIApplicationRunResponse>(
      R"({"promptId":"q","projectId":"p","chatId":null,"progressDetails":{}})");
  // The chat id has to be present but may be null. The plain getter hides that behind an empty
  // text, so code that needs the difference must use the Ok pair.
  EXPECT_EQ(ai.GetChatId(), "");
  EXPECT_TRUE(ai.GetChatIdOk().second);
  EXPECT_EQ(ai.GetChatIdOk().first, nullptr);
  EXPECT_EQ(MustEncode(ai), R"({"chatId":null,"progressDetails":{},"projectId":"p","promptId":"q"})");
  // A default-built run writes null for the chat id and empty texts for the two other required
  // members, showing that the three do not share one kind.
  EXPECT_EQ(MustEncode(tamsel::AIApplicationRunResponse{}), R"({"chatId":null,"projectId":"","promptId":""})");

  tamsel::AIApplicationRunResponse a;
  EXPECT_EQ(ErrText(a.UnmarshalJSON(R"({"promptId":"q"})")), "no value given for required property projectId");
  EXPECT_EQ(ErrText(a.UnmarshalJSON(R"({"promptId":"q","projectId":"p","chatId":null,"method":"beam"})")),
            "beam is not a valid AIApplicationMethodEnum");
  // Ties the list of allowed values to the decoder: each value the list offers has to be accepted,
  // so the two cannot drift apart unnoticed.
  for (const auto& m : tamsel::AllowedAIApplicationMethodEnumEnumValues)
    EXPECT_TRUE(a.UnmarshalJSON(R"({"promptId":"q","projectId":"p","chatId":"c","method":")" + m.String() + "\"}"));
  tamsel::RerankRunResponse rr;
  EXPECT_EQ(ErrText(rr.UnmarshalJSON(R"({})")), "no value given for required property id");
  // Everything before the chat id is supplied, including a creation time without a zone, so the
  // check gets as far as this member.
  EXPECT_EQ(ErrText(rr.UnmarshalJSON(R"({"id":"r","projectId":"p","createdAt":"2024-05-01T10:00:00"})")),
            "no value given for required property chatId");

  // The first element has a null chat id and passes, the second has none and fails. The index 1 in
  // the error shows that null was accepted as an answer.
  tamsel::PaginatedAIApplicationRunResponse page;
  EXPECT_EQ(ErrText(page.UnmarshalJSON(
                R"({"docs":[{"promptId":"q","projectId":"p","chatId":null},{"promptId":"q","projectId":"p"}],)"
                R"("totalDocs":2,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})")),
            "docs[1].chatId: no value given for required property chatId");
}

TEST(UtilsRunRecords, BatchesAndPages) {
  // The count reads as 0 when it is null but is written back as null, so a 0 from the getter may
  // mean that no count was given.
  auto created = MustDecode<tamsel::ConstructCreationResponse>(R"({"constructs":[],"newConstructsCount":null})");
  EXPECT_EQ(created.GetNewConstructsCount(), 0);
  EXPECT_EQ(MustEncode(created), R"({"constructs":[],"newConstructsCount":null})");
  auto remove = tamsel::NewRemoveConstructsRequest({"c1"});
  EXPECT_EQ(MustEncode(remove), R"({"constructIds":["c1"]})");
  // The filter was absent from the first encoding and appears as [] once it is set to an empty
  // list. For a removal request, the two are different statements.
  remove.SetFilter({});
  EXPECT_EQ(MustEncode(remove), R"({"constructIds":["c1"],"filter":[]})");

  // The two id lists cover both accepted forms of a required list, empty and null, and each comes
  // back as it was sent. The next decode leaves the second list out, which is an error.
  auto del = MustDecode<tamsel::SpecsDeleteResponse>(
      R"({"deleted":1,"notDeleted":0,"deletedSpecIds":[],"notDeletedSpecIds":null,"message":"ok"})");
  EXPECT_EQ(MustEncode(del),
            R"({"deleted":1,"deletedSpecIds":[],"message":"ok","notDeleted":0,"notDeletedSpecIds":null})");
  tamsel::SpecsDeleteResponse d2;
  EXPECT_EQ(ErrText(d2.UnmarshalJSON(R"({"deleted":1,"notDeleted":0,"deletedSpecIds":[]})")),
            "no value given for required property notDeletedSpecIds");

  EXPECT_EQ(MustEncode(MustDecode<tamsel::TagListResponse>("{}")), "{}");
  tamsel::TagListResponse tl;
  tl.SetTags({});
  EXPECT_EQ(MustEncode(tl), R"({"tags":[]})");

  // Shared by three inputs and deliberately without pagingCounter. Two of them append it, and the
  // one that does not shows that an otherwise complete page is refused.
  const std::string layout = R"("totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,"page":1)";
  auto pg = MustDecode<tamsel::PaginatedConstructsResponse>(R"({"docs":[],)" + layout + R"(,"pagingCounter":1})");
  EXPECT_TRUE(pg.GetDocs().empty());
  EXPECT_FALSE(pg.HasLimit());
  tamsel::PaginatedSpecsResponse sp;
  EXPECT_EQ(ErrText(sp.UnmarshalJSON(R"({"docs":[],)" + layout + "}")),
            "no value given for required property pagingCounter");
  tamsel::PaginatedConstructsResponse first_bad;
  // The element is nearly complete, so the path points to the one member it lacks. The paging
  // members are valid, which leaves the element as the sole cause.
  EXPECT_EQ(ErrText(first_bad.UnmarshalJSON(
                R"({"docs":[{"originalSpecId":"o","lineno":1,"endLineno":2,"file":"f","id":"c"}],)" + layout +
                R"(,"pagingCounter":1})")),
            "docs[0].language: no value given for required property language");
}

TEST(UtilsProcessRecords, BodiesAndCounts) {
  tamsel::ProcessCreationRequest req;
  req.SetTaskType("t");
  // Task params that were never set are written as null because the key is required, while the
  // queue, which is optional and also unset, is left out.
  EXPECT_EQ(MustEncode(req), R"({"taskParams":null,"taskType":"t"})");
  EXPECT_EQ(MustEncode(tamsel::NewBodyUpdateProcessProgress(0.1f)), R"({"progress":0.1})");
  // Records built without their required numbers write zeros, never garbage.
  EXPECT_EQ(MustEncode(tamsel::BodyUpdateProcessProgress{}), R"({"progress":0})");
  // A default-built page shows the starting value for each JSON kind: null for the list, false for
  // the flags and 0 for the counts.
  EXPECT_EQ(
      MustEncode(tamsel::PaginatedGitKeysResponse{}),
      R"({"docs":null,"hasNextPage":false,"hasPrevPage":false,"page":0,"pagingCounter":0,"totalDocs":0,"totalPages":0})");
  auto count = MustDecode<tamsel::ProcessCount>(
      R"({"statuses":[{"type":"a","name":"n","breakdown":[{"status":"running","count":3}]}]})");
  // Reads through two nested lists down to a number, the positive counterpart of the failing
  // breakdown input tested earlier.
  EXPECT_EQ(count.GetStatuses()[0].GetBreakdown()[0].GetCount(), 3);
  auto pr = MustDecode<tamsel::PRContentResponse>(
      R"({"number":1,"title":"t","description":null,"state":"open","sourceBranch":"a","targetBranch":"b","url":"u","author":"x",)"
      R"("files":[{"path":"p","status":"modified","additions":1,"deletions":0,"patch":null}]})");
  EXPECT_EQ(pr.GetDescription(), "");
  // A null patch is remembered and written back, so a file without a patch text can be told from
  // one whose patch was never mentioned. The description's null, checked just above, reads as the
  // empty text.
  EXPECT_TRUE(pr.GetFiles()[0].HasPatch());
  EXPECT_EQ(MustEncode(pr.GetFiles()[0]),
            R"({"additions":1,"deletions":0,"patch":null,"path":"p","status":"modified"})");
}

}  // namespace utils_test
