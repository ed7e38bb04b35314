// Changesets: the changesets operations against a loopback deployment (what
// each request carries, what fails before sending, each kind of reply), and
// the changeset records whose rules have their own edge (required-nullable
// keys, 64-bit check-run ids, float32 figures, enumerations read strictly).
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clients/tamsel/api_changesets_api.h"
#include "clients/tamsel/test_support.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace changesets_test {

using namespace tamsel_test;

// Drives the client's changesets API against a fake server and checks the JSON in both directions.
// Table functions pair a call with the method, path, query and body it must produce, and one
// parameterized test walks those tables. Failure tests read the returned status and the fake's
// list of requests, while reply tests set an answer and then make the call that receives it. These
// tests share the fixture's client, context and fake, so an answer has to be set before its call.
// The record tests at the end need no fixture and encode or decode directly.
class ChangesetsTest : public TamselTest {
 public:
  // Public because the lambdas in the case tables stand outside the class and reach the API
  // through a T&. The reference points at what the client holds, so it must not be kept longer
  // than the fixture.
  tamsel::ChangesetsAPI& api() { return *client_->ChangesetsAPI; }
};

using T = ChangesetsTest;
using ShapeCase = ShapeCaseOf<ChangesetsTest>;

// An id the git host really issues: above the 32-bit range.
constexpr int64_t kBigId = 5000000000LL;

// The constructor function supplies specIds plus the defaults asyncMode false and type
// "standalone", and the two setters add name and a present but null sourceRef. A record made with
// {} skips those defaults, which is why the bare-record case in LifecycleCases expects just
// {"specIds":null}.
tamsel::ChangesetCreateRequest NamedCreate() {
  auto r = tamsel::NewChangesetCreateRequest({"s1", "s2"});
  r.SetName("speed-up");
  r.SetSourceRefNil();
  return r;
}

// SetBranchNameNil makes the key appear as "branchName":null instead of being left out. The
// provider "github" in the expected body comes from the constructor function, as nothing here sets
// it.
tamsel::PushChangesetToGitProviderRequest PushWithNullBranch() {
  auto r = tamsel::NewPushChangesetToGitProviderRequest();
  r.SetBranchNameNil();
  return r;
}

// Carries kBigId so that any narrowing on the way out would show: 5000000000 cut to 32 unsigned
// bits is 705032704, not the figure the expected body holds. The pull-request number is set to
// null, so its key must be written too.
tamsel::CheckRunNotifyRequest BigCheckRun() {
  auto r = tamsel::NewCheckRunNotifyRequest(kBigId, "failure", "abc", "https://ci.example.test/1");
  r.SetPrNumberNil();
  return r;
}

// Mixes the ways an optional key can be present: null for version, an empty list for
// validation_commands, a plain value for effort and a nested record for changeset_validation. Keys
// left alone here must be missing from the expected body in AgentAndValidationCases.
tamsel::AgentRunRequest AgentRun() {
  auto in = tamsel::NewChangesetCoderRequest("fix it", "p1", "c1");
  in.SetVersionNil();
  in.SetValidationCommands({});
  in.SetEffort(tamsel::EFFORTLEVEL_HIGH);
  // The nested record has a single key set, and that one to null. It must still be written as
  // {"custom_worker_name":null}, whereas a ChangesetValidation with nothing set encodes as {}.
  tamsel::ChangesetValidation v;
  v.SetCustomWorkerNameNil();
  in.SetChangesetValidation(v);
  return tamsel::NewAgentRunRequest(in);
}

// Builds the status straight from a string, which does no check against the known states, so
// "not-a-state" reaches the wire. Strict checking of enumerations happens when JSON is read, as
// the reply and record tests below show.
tamsel::ChangesetCommandUpdateRequest CommandOutcome() {
  auto r = tamsel::NewChangesetCommandUpdateRequest(tamsel::ExecutionStatusEnum("not-a-state"));
  // The nearest float to 0.1, widened to double, prints as 0.10000000149011612. The expected body
  // has 0.1, so the writer must format the value as a float and not as a double.
  r.SetRuntime(0.1f);
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The literal itself rounds to
  // 16777216 before the setter sees it, and that is the figure the expected body carries, without
  // a decimal point or exponent.
  r.SetCpu(16777217.0f);
  r.SetExitCodeNil();
  return r;
}

// The empty content is passed on purpose: the key is required, so it must be written as
// "content":"" even for a deletion, where no content is needed.
tamsel::VersionCreateRequest DeleteOneFile() {
  tamsel::FileOperation op = tamsel::NewFileOperation("a.py", "", tamsel::CHANGESETFILEOPERATIONENUM_DELETE);
  return tamsel::NewVersionCreateRequest("drop a", {op});
}

// A row gives the name, the call, then the method, path, query and body expected. An empty query
// string means no query is sent. For the body, std::nullopt means none at all, which differs from
// "{}", an empty object that is really sent. Expected queries and JSON bodies list their keys in
// sorted order, so a new row has to be written that way too.
std::vector<ShapeCase> LifecycleCases() {
  return {
      {"project list sends its paging defaults only",
       [](T& t) { return St(t.api().GetChangesets(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets", "page=1&perPage=10", std::nullopt},
      {"project list repeats ids, sends the kind and a set 0",
       [](T& t) {
         // The project id has a slash and a space, which must become %2F and %20 so that it stays
         // one path segment. The repeated id is sent twice, not merged. Page(0) replaces the
         // default of 1, so zero counts as a set value, while perPage keeps its default of 10.
         return St(t.api()
                       .GetChangesets(t.ctx(), "a/b c")
                       .Ids({"a", "a"})
                       .Type_(tamsel::ChangesetRunType("standalone"))
                       .Page(0)
                       .Execute());
       },
       "GET", "/api/code/projects/a%2Fb%20c/changesets", "ids=a&ids=a&page=0&perPage=10&type=standalone", std::nullopt},
      {"all changesets sort by last change", [](T& t) { return St(t.api().GetAllChangesets(t.ctx()).Execute()); },
       "GET", "/api/code/changesets", "page=1&perPage=10&sort_by=-updatedAt", std::nullopt},
      {"create writes the constructor's defaults, a null source and never-set keys not at all",
       [](T& t) { return St(t.api().CreateChangeset(t.ctx(), "p1").ChangesetCreateRequest(NamedCreate()).Execute()); },
       "POST", "/api/code/projects/p1/changesets", "",
       R"({"asyncMode":false,"name":"speed-up","sourceRef":null,"specIds":["s1","s2"],"type":"standalone"})"},
      {"create with a bare record writes its required list as null",
       [](T& t) { return St(t.api().CreateChangeset(t.ctx(), "p1").ChangesetCreateRequest({}).Execute()); }, "POST",
       "/api/code/projects/p1/changesets", "", R"({"specIds":null})"},
      {"plan changeset",
       [](T& t) {
         return St(t.api()
                       .CreateChangesetFromMirel(t.ctx(), "p1")
                       .MirelPlanCommitRequest(tamsel::NewMirelPlanCommitRequest("m1"))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/changesets/add-plan", "", R"({"mirelId":"m1"})"},
      {"rename",
       [](T& t) {
         return St(t.api()
                       .UpdateChangesetName(t.ctx(), "p1", "c1")
                       .UpdateChangesetRequest(tamsel::NewUpdateChangesetRequest("n"))
                       .Execute());
       },
       "PATCH", "/api/code/projects/p1/changesets/c1", "", R"({"newChangesetName":"n"})"},
      {"sync is a PATCH without a body",
       [](T& t) { return St(t.api().SyncChangesetCommitStatus(t.ctx(), "p1", "c1").Execute()); }, "PATCH",
       "/api/code/projects/p1/changesets/c1/sync", "", std::nullopt},
      {"delete", [](T& t) { return St(t.api().DeleteChangeset(t.ctx(), "p1", "c1").Execute()); }, "DELETE",
       "/api/code/projects/p1/changesets/c1", "", std::nullopt},
      {"commit into the project with an untouched body sends an empty object",
       [](T& t) {
         // No key of this request is required, so an untouched record encodes as {}. The setter
         // must still be called: without it the same operation fails before sending, as the
         // "commit" case further down expects.
         return St(t.api().AddChangesetToProject(t.ctx(), "p1", "c1").AddChangesetToProjectRequest({}).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/add-to-project", "", "{}"},
  };
}

// Where an operation takes two versions, the first goes before /diff/ and the second after it; the
// rows with "a" and "b" would catch a swap, which the "v/1" row cannot. The keyword row passes one
// character as its two UTF-8 bytes, C3 and A9, and each byte is escaped by itself, giving %C3%A9.
std::vector<ShapeCase> VersionAndFileCases() {
  return {
      {"compare keeps a slash of a version inside its segment",
       [](T& t) { return St(t.api().CompareChangesetVersions(t.ctx(), "p1", "c1", "v/1", "v/1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/v%2F1/diff/v%2F1", "", std::nullopt},
      {"patch download",
       [](T& t) { return St(t.api().DownloadChangesetPatch(t.ctx(), "p1", "c1", "a", "b").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/a/diff/b/patch-file", "", std::nullopt},
      {"diff files", [](T& t) { return St(t.api().GetChangesetDiffFiles(t.ctx(), "p1", "c1", "a", "b").Execute()); },
       "GET", "/api/code/projects/p1/changesets/c1/a/diff/b/files", "", std::nullopt},
      {"published diff", [](T& t) { return St(t.api().GetChangesetPublishedDiff(t.ctx(), "p1", "c1").Execute()); },
       "GET", "/api/code/projects/p1/changesets/c1/diff-on-published-branch", "", std::nullopt},
      {"versions", [](T& t) { return St(t.api().GetChangesetVersions(t.ctx(), "p1", "c1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/versions", "", std::nullopt},
      {"new version: a deletion still carries its content",
       [](T& t) {
         return St(t.api().CreateChangesetVersion(t.ctx(), "p1", "c1").VersionCreateRequest(DeleteOneFile()).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/versions", "",
       R"({"fileOperations":[{"content":"","operation":"delete","path":"a.py"}],"message":"drop a"})"},
      {"version download with a null sha",
       [](T& t) {
         // The record is built empty and then given an explicit null, so the key appears as
         // "versionSha":null. The null has to survive encoding and must not be dropped as though
         // the key had never been set.
         tamsel::DownloadChangesetVersionRequest r;
         r.SetVersionShaNil();
         return St(t.api().DownloadChangesetVersion(t.ctx(), "p1", "c1").DownloadChangesetVersionRequest(r).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/versions/download", "", R"({"versionSha":null})"},
      {"file changes without a sha",
       [](T& t) { return St(t.api().GetChangesetFileChanges(t.ctx(), "p1", "c1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/file-changes", "page=1&perPage=10", std::nullopt},
      {"file changes of one version",
       [](T& t) {
         // Setting perPage to 5 leaves the page default of 1 in place, since defaults apply per
         // parameter. The sha goes out as version_sha in snake case next to the camel-case
         // perPage, and the row above shows that the key is left out when unset.
         return St(t.api().GetChangesetFileChanges(t.ctx(), "p1", "c1").VersionSha("v1").PerPage(5).Execute());
       },
       "GET", "/api/code/projects/p1/changesets/c1/file-changes", "page=1&perPage=5&version_sha=v1", std::nullopt},
      {"file content: the sha in the path, the file path in the query",
       [](T& t) { return St(t.api().GetChangesetFileContent(t.ctx(), "p1", "v1").FilePath("src/a.py").Execute()); },
       "GET", "/api/code/projects/p1/changesets/v1/content", "file_path=src%2Fa.py", std::nullopt},
      {"files of a version", [](T& t) { return St(t.api().GetChangesetFiles(t.ctx(), "p1", "v1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/v1/files", "", std::nullopt},
      {"keyword of one non-ASCII character",
       [](T& t) { return St(t.api().SearchChangesetKeyword(t.ctx(), "p1", "c1").Keyword("\xc3\xa9").Execute()); },
       "GET", "/api/code/projects/p1/changesets/c1/search", "keyword=%C3%A9&page=1&perPage=10", std::nullopt},
  };
}

// Several rows guard values that a careless emptiness test would drop: a false filter, empty
// strings in required fields and a null key. The row for all check runs sends no triggered key, so
// it and the triggered=false row together tell "unset" from "false".
std::vector<ShapeCase> PublishAndCheckRunCases() {
  return {
      {"push from the constructor with a null branch",
       [](T& t) {
         return St(t.api()
                       .PushChangeset(t.ctx(), "p1", "c1")
                       .PushChangesetToGitProviderRequest(PushWithNullBranch())
                       .Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/push-to-git-provider", "",
       R"({"branchName":null,"provider":"github"})"},
      {"conflict check is a POST without a body",
       [](T& t) { return St(t.api().CheckChangesetConflicts(t.ctx(), "p1", "c1").Execute()); }, "POST",
       "/api/code/projects/p1/changesets/c1/check-conflict-pr", "", std::nullopt},
      {"pull-request details for an empty request",
       [](T& t) {
         return St(t.api().GenerateChangesetPrDetails(t.ctx(), "p1", "c1").ChangesetPRDetailsRequest({}).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/pr-details", "", "{}"},
      {"pull request writes empty required texts",
       [](T& t) {
         // The three empty strings are required fields and are written as they are; no length
         // check stops them, unlike the empty search keyword. The provider is again filled in by
         // the constructor function.
         return St(t.api()
                       .CreateChangesetPullRequest(t.ctx(), "p1", "c1")
                       .CreateGitProviderPRRequest(tamsel::NewCreateGitProviderPRRequest("", "", ""))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/create-git-provider-pr", "",
       R"({"body":"","head":"","provider":"github","title":""})"},
      {"check runs of a changeset, a false filter sent",
       [](T& t) { return St(t.api().GetChangesetCheckRuns(t.ctx(), "p1", "c1").Triggered(false).Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/check-runs", "page=1&perPage=10&triggered=false", std::nullopt},
      {"all check runs", [](T& t) { return St(t.api().GetCheckRunNotifications(t.ctx()).Execute()); }, "GET",
       "/api/code/check-runs", "page=1&perPage=10", std::nullopt},
      {"failure report with a 64-bit check run and a null pull request",
       [](T& t) { return St(t.api().NotifyCheckRunFailure(t.ctx()).CheckRunNotifyRequest(BigCheckRun()).Execute()); },
       "POST", "/api/code/check-runs/notify", "",
       R"({"checkRunId":5000000000,"conclusion":"failure","htmlUrl":"https://ci.example.test/1","prNumber":null,"sha":"abc"})"},
      {"CI fix for a 64-bit check run is a POST without a body",
       [](T& t) { return St(t.api().TriggerCheckRunCiFix(t.ctx(), "p1", "c1", kBigId).Execute()); }, "POST",
       "/api/code/projects/p1/changesets/c1/check-runs/5000000000/trigger", "", std::nullopt},
      {"CI fix with an empty model",
       [](T& t) {
         // An empty model name is still a set value, so the body is {"modelType":""} and not {}.
         return St(
             t.api().CreateChangesetCiFix(t.ctx(), "p1", "c1").CIFixRequest(tamsel::NewCIFixRequest("")).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/ci-fix", "", R"({"modelType":""})"},
  };
}

// Key spelling differs between operations on the same agent runs: storing a run sends agentRunId,
// while closing it sends agent_run_id and final_sha. The expected texts pin the spelling per
// operation, so the two styles must not be unified.
std::vector<ShapeCase> AgentAndValidationCases() {
  return {
      {"agent run nests its input in snake case",
       [](T& t) {
         // The expected body below is two adjacent raw strings that the compiler joins, so the
         // text compared has no line break in it.
         return St(t.api().ExecuteChangesetAgent(t.ctx(), "p1", "c1").AgentRunRequest(AgentRun()).Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/agent/run", "",
       R"({"input_data":{"changeset_id":"c1","changeset_validation":{"custom_worker_name":null},"effort":"high",)"
       R"("project_id":"p1","user_prompt":"fix it","validation_commands":[],"version":null}})"},
      {"agent runs page", [](T& t) { return St(t.api().GetChangesetAgentRuns(t.ctx(), "p1", "c1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/agent", "page=1&perPage=10", std::nullopt},
      {"store a run in camel case",
       [](T& t) {
         return St(t.api()
                       .StoreChangesetAgent(t.ctx(), "p1", "c1")
                       .ChangesetStoreAgentRequest(tamsel::NewChangesetStoreAgentRequest("r1"))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/agent/store", "", R"({"agentRunId":"r1"})"},
      {"close a run in snake case",
       [](T& t) {
         return St(t.api()
                       .UpdateChangesetAgentRun(t.ctx(), "p1", "c1")
                       .BodyUpdateChangesetAgentRun(tamsel::NewBodyUpdateChangesetAgentRun("r1", "f0"))
                       .Execute());
       },
       "PATCH", "/api/code/projects/p1/changesets/c1/agent", "", R"({"agent_run_id":"r1","final_sha":"f0"})"},
      {"validation of a version with no runner",
       [](T& t) {
         // The command carries its order, 1, along with its text. Nothing else is set on the body,
         // so commands is the one key expected; a runner left unset must not show up as null.
         auto body =
             tamsel::NewChangesetValidationRequestBody({tamsel::NewChangesetValidationCommandRequest(1, "make test")});
         return St(t.api()
                       .CreateChangesetValidation(t.ctx(), "p1", "c1", "v1")
                       .ChangesetValidationRequestBody(body)
                       .Execute());
       },
       "POST", "/api/code/projects/p1/changesets/c1/versions/v1/validate", "",
       R"({"commands":[{"command":"make test","order":1}]})"},
      {"one validation", [](T& t) { return St(t.api().GetChangesetValidation(t.ctx(), "p1", "val1").Execute()); },
       "GET", "/api/code/projects/p1/changesets/validations/val1", "", std::nullopt},
      {"validations page with only the page set",
       [](T& t) { return St(t.api().GetChangesetValidations(t.ctx(), "p1", "c1").Page(3).Execute()); }, "GET",
       "/api/code/projects/p1/changesets/c1/validations", "page=3&perPage=10", std::nullopt},
      {"commands of a validation",
       [](T& t) { return St(t.api().GetValidationCommands(t.ctx(), "p1", "val1").Execute()); }, "GET",
       "/api/code/projects/p1/changesets/validations/val1/commands", "", std::nullopt},
      {"command outcome: float32 in shortest form, a state sent unchecked",
       [](T& t) {
         // The figures and the status come from CommandOutcome, and the expected text shows what
         // survives: 16777216 for the cpu, 0.1 for the runtime, null for the exit code and the
         // unknown state word for word.
         return St(t.api()
                       .UpdateValidationCommand(t.ctx(), "p1", "cmd1")
                       .ChangesetCommandUpdateRequest(CommandOutcome())
                       .Execute());
       },
       "PATCH", "/api/code/projects/p1/changesets/validations/commands/cmd1", "",
       R"({"cpu":16777216,"exitCode":null,"runtime":0.1,"status":"not-a-state"})"},
  };
}

// The parameter is a pointer to a table function and not the table itself, so the rows are built
// when the test body runs and not while tests are being registered.
class ChangesetShapeTest : public ChangesetsTest, public ::testing::WithParamInterface<std::vector<ShapeCase> (*)()> {};

// GetParam() yields the function pointer and the second pair of parentheses calls it to build the
// table. One test instance covers a whole table, so its rows share one fixture and one fake.
TEST_P(ChangesetShapeTest, EachOperationSendsItsMethodPathQueryAndBody) {
  ExpectShapes(*this, fake_, kBase, GetParam()());
}

// A new table function has to be added to this list. Leaving it out still compiles, but its rows
// would not run.
INSTANTIATE_TEST_SUITE_P(Families, ChangesetShapeTest,
                         ::testing::Values(&LifecycleCases, &VersionAndFileCases, &PublishAndCheckRunCases,
                                           &AgentAndValidationCases));

// ---------------------------------------------------- failures before sending

TEST_F(ChangesetsTest, MissingRequiredParameterFailsBeforeAnythingIsSent) {
  struct Case {
    const char* name;
    // St turns the differently typed result of Execute into a plain core::Status, which lets
    // operations with unrelated reply types sit in one table.
    std::function<core::Status(T&)> call;
    // Compared for equality, so the wording matters. The parameter is named with its first letter
    // in lower case and the rest untouched, which is how CIFixRequest becomes cIFixRequest.
    const char* message;
  };
  // Path ids are arguments of the call that starts the request, so what can be missing is a value
  // given by a later setter. The two keyword rows separate never set, even when another parameter
  // is, from set but too short; they give different messages.
  const std::vector<Case> cases = {
      {"commit", [](T& t) { return St(t.api().AddChangesetToProject(t.ctx(), "p", "c").Execute()); },
       "addChangesetToProjectRequest is required and must be specified"},
      {"create", [](T& t) { return St(t.api().CreateChangeset(t.ctx(), "p").Execute()); },
       "changesetCreateRequest is required and must be specified"},
      {"plan", [](T& t) { return St(t.api().CreateChangesetFromMirel(t.ctx(), "p").Execute()); },
       "mirelPlanCommitRequest is required and must be specified"},
      {"rename", [](T& t) { return St(t.api().UpdateChangesetName(t.ctx(), "p", "c").Execute()); },
       "updateChangesetRequest is required and must be specified"},
      {"new version", [](T& t) { return St(t.api().CreateChangesetVersion(t.ctx(), "p", "c").Execute()); },
       "versionCreateRequest is required and must be specified"},
      {"version download", [](T& t) { return St(t.api().DownloadChangesetVersion(t.ctx(), "p", "c").Execute()); },
       "downloadChangesetVersionRequest is required and must be specified"},
      {"file content", [](T& t) { return St(t.api().GetChangesetFileContent(t.ctx(), "p", "v").Execute()); },
       "filePath is required and must be specified"},
      {"keyword never set",
       [](T& t) { return St(t.api().SearchChangesetKeyword(t.ctx(), "p", "c").Page(2).Execute()); },
       "keyword is required and must be specified"},
      {"keyword empty",
       [](T& t) { return St(t.api().SearchChangesetKeyword(t.ctx(), "p", "c").Keyword("").Execute()); },
       "keyword must have at least 1 elements"},
      {"push", [](T& t) { return St(t.api().PushChangeset(t.ctx(), "p", "c").Execute()); },
       "pushChangesetToGitProviderRequest is required and must be specified"},
      {"details", [](T& t) { return St(t.api().GenerateChangesetPrDetails(t.ctx(), "p", "c").Execute()); },
       "changesetPRDetailsRequest is required and must be specified"},
      {"pull request", [](T& t) { return St(t.api().CreateChangesetPullRequest(t.ctx(), "p", "c").Execute()); },
       "createGitProviderPRRequest is required and must be specified"},
      {"failure report", [](T& t) { return St(t.api().NotifyCheckRunFailure(t.ctx()).Execute()); },
       "checkRunNotifyRequest is required and must be specified"},
      {"CI fix", [](T& t) { return St(t.api().CreateChangesetCiFix(t.ctx(), "p", "c").Execute()); },
       "cIFixRequest is required and must be specified"},
      {"agent run", [](T& t) { return St(t.api().ExecuteChangesetAgent(t.ctx(), "p", "c").Execute()); },
       "agentRunRequest is required and must be specified"},
      {"store run", [](T& t) { return St(t.api().StoreChangesetAgent(t.ctx(), "p", "c").Execute()); },
       "changesetStoreAgentRequest is required and must be specified"},
      {"close run", [](T& t) { return St(t.api().UpdateChangesetAgentRun(t.ctx(), "p", "c").Execute()); },
       "bodyUpdateChangesetAgentRun is required and must be specified"},
      {"validation", [](T& t) { return St(t.api().CreateChangesetValidation(t.ctx(), "p", "c", "v").Execute()); },
       "changesetValidationRequestBody is required and must be specified"},
      {"command outcome", [](T& t) { return St(t.api().UpdateValidationCommand(t.ctx(), "p", "x").Execute()); },
       "changesetCommandUpdateRequest is required and must be specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call(*this);
    // An assertion rather than an expectation, because error() may be read only once the status is
    // known to be a failure.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
    // GenericOpenAPIError is the type that carries a reply's body, as the decoding test below
    // relies on. Its absence here shows that the failure arose in the client, before there was any
    // reply.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the loop: the fake records requests across the cases, so a single one that
  // slipped through would fail the test.
  EXPECT_TRUE(fake_.Requests().empty());
}

// JSON has no notation for NaN or infinity, so encoding the body must fail instead of writing some
// substitute.
TEST_F(ChangesetsTest, FigureThatJsonCannotHoldFailsBeforeSendingAndNamesTheField) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    auto body = tamsel::NewChangesetCommandUpdateRequest(tamsel::EXECUTIONSTATUSENUM_SUCCESS);
    // The setter takes the value without complaint; the failure appears when Execute encodes the
    // body. The check below looks for the field name inside the message and does not fix the whole
    // wording.
    body.SetMemory(bad);
    auto st = St(api().UpdateValidationCommand(ctx(), "p1", "cmd1").ChangesetCommandUpdateRequest(body).Execute());
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().Text().find("memory"), std::string::npos) << st.error().Text();
  }
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------------ replies

constexpr const char* kChangeset =
    R"({"id":"c1","name":"n","projectId":"p1","status":"published","createdAt":"2024-03-01T12:30:00",)"
    R"("updatedAt":"2024-03-01T12:30:00Z","createdBy":"u1","specIds":["s1"],"prStatus":null,"prUrl":null,"extra":1})";

// Shared by three tests, so changes here reach further than the next one. The key chatId must stay
// last and be spelled exactly ,"chatId":null because a later test cuts out that text; if it were
// not found, erase would get npos and throw std::out_of_range.
constexpr const char* kCheckRun =
    R"({"id":"n1","checkRunId":5000000000,"changesetId":"c1","projectId":"p1","sha":"abc","conclusion":"failure",)"
    R"("htmlUrl":"h","triggered":false,"createdAt":"2024-03-01T00:00:00Z","updatedAt":"2024-03-01T00:00:00Z","chatId":null})";

// Wraps one item in a page envelope that has its required keys, so a decoding failure can be put
// down to the item. The text is pasted in unchecked, which lets callers pass a broken item, and
// errors then point at docs[0].
std::string PageOf(const std::string& item) {
  return R"({"docs":[)" + item +
         R"(],"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})";
}

TEST_F(ChangesetsTest, RecordAndPageRepliesDecodeWithTheirNullAndWideValues) {
  // The answer must be set before the call that is to receive it, and the same holds for the later
  // replies in this test.
  Answer(200, kChangeset);
  auto cs = api().GetChangeset(ctx(), "p1", "c1").Execute();
  // Success also shows that the unknown key "extra" in the reply is tolerated.
  ASSERT_TRUE(cs) << ErrText(cs);
  ASSERT_TRUE(cs->Data);
  EXPECT_EQ(cs->Data->GetStatus().String(), "published");
  // createdAt in the reply has no zone, unlike updatedAt. It is read as UTC, so formatting it adds
  // the Z and leaves the hour unchanged.
  EXPECT_EQ(cs->Data->GetCreatedAt().Format(), "2024-03-01T12:30:00Z");
  // The key was sent as null, so it counts as present. The plain getter then gives an empty value
  // and the Ok form a null pointer, so callers who must tell null from a real state need the Ok
  // form.
  EXPECT_TRUE(cs->Data->HasPrStatus());
  EXPECT_EQ(cs->Data->GetPrStatus().String(), "");
  EXPECT_EQ(cs->Data->GetPrStatusOk().first, nullptr);
  EXPECT_EQ(cs->Data->GetPrUrl(), "");
  // This key is missing from the reply, and the getter falls back to false. The getter alone
  // therefore cannot tell missing from false; the Has method, as used for type below, can.
  EXPECT_FALSE(cs->Data->GetPublishedBranchExists());
  EXPECT_FALSE(cs->Data->HasType());

  Answer(200, PageOf(kCheckRun));
  auto runs = api().GetCheckRunNotifications(ctx()).Execute();
  ASSERT_TRUE(runs) << ErrText(runs);
  const auto& run = runs->Data->GetDocs().at(0);
  EXPECT_EQ(run.GetCheckRunId(), kBigId);
  EXPECT_EQ(run.GetChatId(), "");
  // chatId was sent as null: the text getter returns an empty string while the second part of the
  // Ok pair still reports the key as present. prNumber was not sent at all, so its Has method says
  // no.
  EXPECT_TRUE(run.GetChatIdOk().second);
  EXPECT_FALSE(run.HasPrNumber());

  Answer(200, R"({"projectId":"p1","changesetId":"c1","agentRunId":"r","createdAt":"2024-03-01T00:00:00Z",)"
              R"("chatId":"ch","actionsRuns":[{"runId":9000000000,"failedJobIds":[9000000001,7]},{"runId":1}]})");
  auto fix = api().TriggerCheckRunCiFix(ctx(), "p1", "c1", kBigId).Execute();
  ASSERT_TRUE(fix) << ErrText(fix);
  const auto& actions = fix->Data->GetActionsRuns();
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].GetRunId(), 9000000000LL);
  // Ids inside a nested list need 64 bits as well: 9000000001 is past the 32-bit range, and the
  // small 7 beside it must come through the same way.
  EXPECT_EQ(actions[0].GetFailedJobIds(), (std::vector<int64_t>{9000000001LL, 7}));
  // The second run was sent with its id alone. A missing list must stay distinguishable from an
  // empty one, which would count as present.
  EXPECT_FALSE(actions[1].HasFailedJobIds());
}

TEST_F(ChangesetsTest, MapArrayAndRawRepliesComeBackAsSent) {
  Answer(200, R"({"a.py":{"status":"added"},"b.py":[1]})");
  auto files = api().GetChangesetDiffFiles(ctx(), "p1", "c1", "a", "b").Execute();
  ASSERT_TRUE(files) << ErrText(files);
  EXPECT_EQ(files->Data->size(), 2u);
  // Values of this map are kept as free JSON, so one entry may be an object and the next an array,
  // and neither is forced into a record.
  EXPECT_EQ(files->Data->at("b.py").Value(), nlohmann::json::parse("[1]"));

  Answer(200, "{}");
  auto conflicts = api().CheckChangesetConflicts(ctx(), "p1", "c1").Execute();
  ASSERT_TRUE(conflicts) << ErrText(conflicts);
  // An empty object is still an answer: Data must be set and hold an empty map, not be left unset.
  ASSERT_TRUE(conflicts->Data);
  EXPECT_TRUE(conflicts->Data->empty());

  Answer(200, R"([{"id":"x","validationId":"v","order":2,"command":"make","exitCode":null,"runtime":0.25}])");
  auto cmds = api().GetValidationCommands(ctx(), "p1", "v").Execute();
  ASSERT_TRUE(cmds) << ErrText(cmds);
  ASSERT_EQ(cmds->Data->size(), 1u);
  // exitCode came as null and status did not come at all, so the first counts as present without a
  // value and the second as absent.
  EXPECT_TRUE((*cmds->Data)[0].HasExitCode());
  EXPECT_EQ((*cmds->Data)[0].GetExitCodeOk().first, nullptr);
  EXPECT_FLOAT_EQ((*cmds->Data)[0].GetRuntime(), 0.25f);
  EXPECT_FALSE((*cmds->Data)[0].HasStatus());

  // A 200 with no body at all is accepted for a list. The check allows Data to be either unset or
  // an empty list, so it does not fix which of the two the client returns.
  Answer(200, "");
  auto none = api().GetValidationCommands(ctx(), "p1", "v").Execute();
  ASSERT_TRUE(none) << ErrText(none);
  EXPECT_TRUE(none->Data.value_or(std::vector<tamsel::ChangesetValidationCommandResponse>{}).empty());

  // Downloads hand back the reply's bytes whatever their content type.
  struct Raw {
    const char* name;
    // The operations return different result types, so the lambdas keep just the HTTP response, or
    // pass the error on so that ErrText can print it when the assertion fails.
    std::function<core::Result<httpx::Response>(T&)> call;
  };
  const std::vector<Raw> raws = {
      {"patch",
       [](T& t) -> core::Result<httpx::Response> {
         auto r = t.api().DownloadChangesetPatch(t.ctx(), "p1", "c1", "a", "b").Execute();
         if (!r) return core::Fail(r.error());
         return r->Http;
       }},
      {"version",
       [](T& t) -> core::Result<httpx::Response> {
         auto r = t.api().DownloadChangesetVersion(t.ctx(), "p1", "c1").DownloadChangesetVersionRequest({}).Execute();
         if (!r) return core::Fail(r.error());
         return r->Http;
       }},
      {"closing an agent run reads nothing",
       [](T& t) -> core::Result<httpx::Response> {
         auto r = t.api()
                      .UpdateChangesetAgentRun(t.ctx(), "p1", "c1")
                      .BodyUpdateChangesetAgentRun(tamsel::NewBodyUpdateChangesetAgentRun("r", "f"))
                      .Execute();
         if (!r) return core::Fail(r.error());
         return r->Http;
       }},
  };
  // Contains quotes, a brace and line breaks but is not valid JSON, so any attempt to decode it
  // would fail the call or change the bytes.
  const std::string patch = "diff --git a/x b/x\n+{\"not\": json\n";
  for (const auto& r : raws) {
    // Three content types for each of the three operations make nine rounds. The empty type covers
    // a reply that does not name one, and the answer is set again in every round, just before its
    // call.
    for (const char* type : {"text/x-diff", "application/octet-stream", ""}) {
      SCOPED_TRACE(std::string(r.name) + " as " + type);
      Answer(200, patch, type);
      auto got = r.call(*this);
      ASSERT_TRUE(got) << ErrText(got);
      EXPECT_EQ(got->body, patch);
    }
  }
}

TEST_F(ChangesetsTest, ReplyThatBreaksARecordRuleFailsWithTheDecoderTextAndTheBody) {
  struct Case {
    const char* name;
    // Kept as a std::string because several bodies are put together at run time with PageOf.
    std::string body;
    std::function<core::Status(T&)> call;
    std::string message;  // "" when the JSON reader's own text is enough
  };
  const auto get_page = [](T& t) { return St(t.api().GetChangesets(t.ctx(), "p1").Execute()); };
  const auto check_runs = [](T& t) { return St(t.api().GetChangesetCheckRuns(t.ctx(), "p1", "c1").Execute()); };
  std::string no_chat = kCheckRun;
  // Removes the key together with its leading comma, so the rest is still valid JSON. A null
  // chatId is accepted elsewhere; what must fail is the missing key.
  no_chat.erase(no_chat.find(R"(,"chatId":null)"), std::string(R"(,"chatId":null)").size());
  // Messages for fields inside a list or nested record start with a path such as docs[0].prStatus,
  // while those for a top-level field have none. The first row lacks several required keys and
  // must name "name", although createdAt sorts earlier, so the check does not go by sorted order.
  // A null required status reads as empty text, which is why that message starts with a space. The
  // count 3000000000 exceeds 2147483647, the largest signed 32-bit value.
  const std::vector<Case> cases = {
      {"changeset without a name or status", R"({"id":"c"})",
       [](T& t) { return St(t.api().GetChangeset(t.ctx(), "p", "c").Execute()); },
       "no value given for required property name"},
      {"a null status is the empty text, not a state",
       R"({"id":"c","name":"n","projectId":"p","status":null,"createdAt":null,"updatedAt":null,"createdBy":"u","specIds":null})",
       [](T& t) { return St(t.api().GetChangeset(t.ctx(), "p", "c").Execute()); }, " is not a valid ChangesetStatus"},
      {"pull-request state read strictly",
       PageOf(R"({"id":"c","name":"n","projectId":"p","status":"published","createdAt":null,"updatedAt":null,)"
              R"("createdBy":"u","specIds":[],"prStatus":"Open"})"),
       get_page, "docs[0].prStatus: Open is not a valid PRStatus"},
      {"a count beyond 32 bits",
       PageOf(R"({"id":"c","name":"n","projectId":"p","status":"published","createdAt":null,"updatedAt":null,)"
              R"("createdBy":"u","specIds":[],"totalAdditions":3000000000})"),
       get_page, ""},
      {"a page without its paging counter",
       R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,"page":1})", get_page,
       "no value given for required property pagingCounter"},
      {"a notification without its chat key", PageOf(no_chat), check_runs,
       "docs[0].chatId: no value given for required property chatId"},
      {"a workflow run without its id",
       R"({"projectId":"p","changesetId":"c","agentRunId":"r","createdAt":null,"chatId":"x","actionsRuns":[{}]})",
       [](T& t) { return St(t.api().TriggerCheckRunCiFix(t.ctx(), "p", "c", 1).Execute()); },
       "actionsRuns[0].runId: no value given for required property runId"},
      {"a comparison without diffs",
       R"({"baseVersion":"a","headVersion":"b","filesChanged":0,"additions":0,"deletions":0,"changes":0})",
       [](T& t) { return St(t.api().CompareChangesetVersions(t.ctx(), "p", "c", "a", "b").Execute()); },
       "no value given for required property diffs"},
      {"a diff entry with an unknown file state",
       R"({"baseVersion":"a","headVersion":"b","filesChanged":1,"additions":0,"deletions":0,"changes":0,)"
       R"("diffs":[{"path":"x","status":"copied","additions":0,"deletions":0,"changes":0,"diff":""}]})",
       [](T& t) { return St(t.api().GetChangesetPublishedDiff(t.ctx(), "p", "c").Execute()); },
       "diffs[0].status: copied is not a valid FileStatusEnum"},
      {"one command of a list without its validation",
       R"([{"id":"x","validationId":"v","order":1,"command":"a"},{"id":"y","order":2,"command":"b"}])",
       [](T& t) { return St(t.api().GetValidationCommands(t.ctx(), "p", "v").Execute()); },
       "[1].validationId: no value given for required property validationId"},
      {"a commit result in a state pushes never have", R"({"status":"requeued","commitSha":"s"})",
       [](T& t) {
         // The request itself is valid and is sent; it is the status in the reply that the reader
         // refuses.
         return St(t.api().AddChangesetToProject(t.ctx(), "p", "c").AddChangesetToProjectRequest({}).Execute());
       },
       "requeued is not a valid Status"},
      {"a run page item without its chat",
       R"({"projectId":"p","changesetId":"c","runs":)" + PageOf(R"({"agentRunId":"r","createdAt":null})") + "}",
       [](T& t) { return St(t.api().GetChangesetAgentRuns(t.ctx(), "p", "c").Execute()); },
       "runs.docs[0].chatId: no value given for required property chatId"},
      {"a conflict answer that is not an object", "[]",
       [](T& t) { return St(t.api().CheckChangesetConflicts(t.ctx(), "p", "c").Execute()); }, ""},
      {"a delete answer with a value that is not text", R"({"deleted":true})",
       [](T& t) { return St(t.api().DeleteChangeset(t.ctx(), "p", "c").Execute()); }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer(200, c.body);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    const auto* api_err = st.error().As<rt::GenericOpenAPIError>();
    // Unlike the failures before sending, an error in reading a reply must be a
    // GenericOpenAPIError, so callers can get at the body. This has to be asserted before the
    // pointer is used below.
    ASSERT_NE(api_err, nullptr) << st.error().Text();
    // The body is kept exactly as received even though it could not be decoded, which leaves the
    // caller something to inspect.
    EXPECT_EQ(api_err->Body(), c.body);
    if (!c.message.empty()) {
      EXPECT_EQ(api_err->Error(), c.message);
    }
  }
}

// ---------------------------------------------------------------- records

TEST(ChangesetRecords, WritingFollowsEachKeysPresence) {
  struct Case {
    const char* name;
    std::function<std::string()> encode;
    // The exact text, so key order and spacing count. Keys are sorted by name, whatever order the
    // decoded input had.
    std::string want;
  };
  // Required keys are written even when nothing was set: texts as "", a list as null and a time as
  // 0001-01-01T00:00:00Z. Optional keys follow presence, so a null or empty value that was read is
  // written back, while one that was never there is left out.
  const std::vector<Case> cases = {
      {"a changeset of required fields only writes them in key order, zero time and null list",
       [] { return MustEncode(tamsel::ChangesetResponse{}); },
       R"({"createdAt":"0001-01-01T00:00:00Z","createdBy":"","id":"","name":"","projectId":"","specIds":null,"status":"",)"
       R"("updatedAt":"0001-01-01T00:00:00Z"})"},
      {"a notification always writes its chat, null when it holds none",
       [] { return MustEncode(MustDecode<tamsel::CheckRunNotificationResponse>(kCheckRun)); },
       R"({"changesetId":"c1","chatId":null,"checkRunId":5000000000,"conclusion":"failure","createdAt":"2024-03-01T00:00:00Z",)"
       R"("htmlUrl":"h","id":"n1","projectId":"p1","sha":"abc","triggered":false,"updatedAt":"2024-03-01T00:00:00Z"})"},
      {"an empty workflow-run list is kept",
       [] {
         // Decoding first matters here: it marks actionsRuns as present and empty, and encoding
         // must then write [] instead of dropping the key.
         auto r = MustDecode<tamsel::CIFixResponse>(
             R"({"projectId":"p","changesetId":"c","agentRunId":"r","createdAt":"2024-03-01T00:00:00Z","chatId":"x","actionsRuns":[]})");
         return MustEncode(r);
       },
       R"({"actionsRuns":[],"agentRunId":"r","changesetId":"c","chatId":"x","createdAt":"2024-03-01T00:00:00Z","projectId":"p"})"},
      {"a null language is written back as null",
       [] {
         return MustEncode(MustDecode<tamsel::ChangesetFileDiffResponse>(
             R"({"path":"x","status":"added","additions":1,"deletions":0,"changes":1,"diff":"+","language":null})"));
       },
       R"({"additions":1,"changes":1,"deletions":0,"diff":"+","language":null,"path":"x","status":"added"})"},
      {"an unset validation set writes nothing", [] { return MustEncode(tamsel::ChangesetValidation{}); }, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.want);
  }
}

// Calls UnmarshalJSON directly, with no request involved, so the errors hold the decoder's own
// text and can be compared whole.
TEST(ChangesetRecords, ReadingIsStrictWhereTheRecordSaysSo) {
  struct Case {
    const char* name;
    std::function<core::Status()> decode;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"nested agent input without its prompt",
       [] {
         // Decodes into a temporary, since only the returned status is of interest. The missing
         // prompt lies one level down, so the message is led by the path input_data.user_prompt.
         return tamsel::AgentRunRequest{}.UnmarshalJSON(R"({"input_data":{"project_id":"p","changeset_id":"c"}})");
       },
       "input_data.user_prompt: no value given for required property user_prompt"},
      {"effort outside its list",
       [] {
         return tamsel::ChangesetCoderRequest{}.UnmarshalJSON(
             R"({"user_prompt":"u","project_id":"p","changeset_id":"c","effort":"extreme"})");
       },
       "extreme is not a valid EffortLevel"},
      {"a validation command inside the settings",
       [] { return tamsel::ChangesetValidation{}.UnmarshalJSON(R"({"commands":[{"order":1}]})"); },
       "commands[0].command: no value given for required property command"},
      {"a file operation kind that the construct records have",
       [] { return tamsel::FileOperation{}.UnmarshalJSON(R"({"path":"a","content":"","operation":"add"})"); },
       "add is not a valid ChangesetFileOperationEnum"},
      {"a run record lacking its project and chat names the project",
       [] {
         // Both projectId and chatId are missing and the message must name projectId, so the order
         // in which required keys are checked is part of what callers see.
         return tamsel::ChangesetCoderRunResponse{}.UnmarshalJSON(
             R"({"changesetId":"c","agentRunId":"r","createdAt":null})");
       },
       "no value given for required property projectId"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.decode();
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
  }
  // An optional enumeration accepts null where it refuses an unknown word such as "extreme" above.
  // The key then counts as present with an empty value, whereas the required status of a changeset
  // is refused when null.
  auto effort = MustDecode<tamsel::ChangesetCoderRequest>(
      R"({"user_prompt":"u","project_id":"p","changeset_id":"c","effort":null,"auto_publish":true})");
  EXPECT_TRUE(effort.HasEffort());
  EXPECT_EQ(effort.GetEffort().String(), "");
  EXPECT_TRUE(effort.GetAutoPublish());
}

}  // namespace changesets_test
