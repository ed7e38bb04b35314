// Projects: the code-projects operations against a loopback deployment (what
// each request carries, what fails before sending, how replies decode), and
// the project records whose rules matter on their own (required keys,
// nullable twins, enumerations, constructors with defaults).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_http_validation_error.h"
#include "clients/tamsel/test_support.h"
#include "internal/httpx/httpx.h"
#include "tests/testkit/fake_deployment.h"

namespace tamsel = clients::tamsel;
namespace rt = clients::runtime;

namespace projects_test {

using namespace tamsel_test;

// Keeps the last request the client handed to the wire, multipart bodies
// included (the server library parses those away).
class RecordingTransport final : public httpx::Transport {
 public:
  explicit RecordingTransport(std::shared_ptr<httpx::Transport> base) : base_(std::move(base)) {}
  // Stores a copy of the request and then forwards the call. The lock covers the copy alone, so a
  // slow round trip does not block Last(). Recording comes before the send, so a request whose
  // reply turns out to be an error is still there to inspect.
  core::Result<httpx::Response> RoundTrip(const core::Context& ctx, httpx::Request& req) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      // The copy must precede the forwarding call: req is a non-const reference, so the base
      // transport could change it, and last_ is meant to hold what the client produced.
      last_ = req;
    }
    return base_->RoundTrip(ctx, req);
  }
  // Returns a copy made under the lock, so the caller can read it while another request is being
  // recorded. It is empty until the first request passes through, which callers have to check
  // before using it.
  std::optional<httpx::Request> Last() const {
    std::lock_guard<std::mutex> l(mu_);
    return last_;
  }

 private:
  std::shared_ptr<httpx::Transport> base_;
  // Mutable so that the const Last() can lock it. It guards last_, while base_ is set once in the
  // constructor and read without it.
  mutable std::mutex mu_;
  // One slot, overwritten by each RoundTrip. A test that makes two calls and cares about both has
  // to read the first before making the second.
  std::optional<httpx::Request> last_;
};

// Fixture for the project operations. It puts a RecordingTransport on the client's path through
// Wire(), so a test can compare two views of a request: what the loopback server read, through the
// inherited fake_, and what left the client, through wire_.
class ProjectsTest : public TamselTest {
 public:
  // Public, because the case tables are built by free functions whose lambdas reach the operations
  // through a fixture reference. The reference is borrowed from client_, so it is good only while
  // the fixture's client lives.
  tamsel::CodeProjectsAPI& api() { return *client_->CodeProjectsAPI; }

  // Shares ownership with whoever took the result of Wire(), so the recorder stays readable after
  // a call. It is null until Wire() has run.
  std::shared_ptr<RecordingTransport> wire_;

 protected:
  // Hands out the same object it keeps in wire_. Returning a fresh recorder without storing it
  // would leave tests with nothing to read, and a second call would point wire_ at a new recorder
  // with no history.
  std::shared_ptr<httpx::Transport> Wire() override {
    wire_ = std::make_shared<RecordingTransport>(httpx::DefaultTransport());
    return wire_;
  }
};

// ------------------------------------------------------------ request shapes

using ShapeCase = ShapeCaseOf<ProjectsTest>;

using T = ProjectsTest;

// Two fields that are set yet hold nothing: an empty list and a null key. They must encode as
// {"includeGlobs":[],"keyId":null}, whereas a request nobody touched encodes as {}.
tamsel::ProjectFileSearchRequest SearchWithEmptyIncludes() {
  tamsel::ProjectFileSearchRequest r;
  r.SetIncludeGlobs({});
  r.SetKeyIdNil();
  return r;
}

// The toggle is set to null and the ids to an empty list, giving
// {"construct_ids":[],"toggle":null}. The keys come out in alphabetical order, whatever the order
// of the setter calls.
tamsel::BodyToggleProject ToggleNilEmptyList() {
  tamsel::BodyToggleProject b;
  b.SetToggleNil();
  b.SetConstructIds({});
  return b;
}

// Carries one switch set to false and one set to true, so the expected body shows that a set false
// is written instead of being taken for an unset field. The switches left alone do not appear in
// the body.
tamsel::ProjectInfoRequest ImportRequest() {
  auto r = tamsel::NewProjectInfoRequest("demo");
  r.SetGitUrl("https://example.test/o/r.git");
  r.SetGitBranch("main");
  r.SetIsAutoSyncEnabled(false);
  r.SetAutoPublish(true);
  return r;
}

// Built without NewProjectPatchRequest on purpose: that constructor sets an empty name, and the
// patch would then carry "name":"" beside the runner name.
tamsel::ProjectPatchRequest RunnerPatch() {
  tamsel::ProjectPatchRequest p;  // the name left absent
  p.SetRunnerName("gpu-1");
  return p;
}

// The constructor switches resetCorvaneGitBase on by itself, so the body holds true for it
// although nothing here sets it. The null commit is written as "baseSha":null and not dropped.
tamsel::ResetProjectInfoRequest PinnedReset() {
  auto r = tamsel::NewResetProjectInfoRequest("dev");
  r.SetBaseShaNil();
  return r;
}

// The constructor starts force at false, and the setter replaces that value, so the body reads
// {"branch":"main","force":true}.
tamsel::ProjectUpdateRequest ForcedPull() {
  auto r = tamsel::NewProjectUpdateRequest();
  r.SetBranch("main");
  r.SetForce(true);
  return r;
}

// Passes three empty texts to the constructor; they are still written, because required fields go
// out whatever their value. The reply-decoding cases reuse this record where any complete request
// body will do.
tamsel::ZipUploadToGitProviderRequest EmptyZipUpload() {
  auto r = tamsel::NewZipUploadToGitProviderRequest("", "", "");
  r.SetIsPrivate(false);
  return r;
}

// A row gives a name, a call, then the expected method, path, query and body. Expected queries
// list their keys alphabetically. std::nullopt as the body stands for a request without one, which
// differs from the text "null" that some operations send.
std::vector<ShapeCase> ListAndReadCases() {
  return {
      {"list with no setter sends its six defaults", [](T& t) { return St(t.api().GetProjects(t.ctx()).Execute()); },
       "GET", "/api/code/projects",
       "extractionStatuses=false&includeGitInfo=false&page=1&perPage=10&populateKey=false&relatedProjects=false",
       std::nullopt},
      {"list sends set values as set, lists once per item, an empty list not at all",
       [](T& t) {
         // Page(0) must replace the default 1 and not be mistaken for unset. Keys are sorted, but
         // items under one key keep their given order, so select=name comes before select=gitUrl.
         // An unlisted language goes out unchecked, UserIds({}) adds no key, and the search text
         // "a b&c" becomes a+b%26c. The switches not touched here, populateKey and
         // relatedProjects, still send false.
         return St(t.api()
                       .GetProjects(t.ctx())
                       .Page(0)
                       .PerPage(50)
                       .ExtractionStatuses(false)
                       .IncludeGitInfo(true)
                       .Select_({"name", "gitUrl"})
                       .Languages({tamsel::Language("py"), tamsel::Language("not-a-language")})
                       .UserIds({})
                       .Search("a b&c")
                       .NumberOfConstructsStart(2)
                       .GitUrlExists(false)
                       .Execute());
       },
       "GET", "/api/code/projects",
       "extractionStatuses=false&gitUrlExists=false&includeGitInfo=true&languages=py&languages=not-a-language"
       "&numberOfConstructsStart=2&page=0&perPage=50&populateKey=false&relatedProjects=false&search=a+b%26c"
       "&select=name&select=gitUrl",
       std::nullopt},
      {"single read sends its four defaults", [](T& t) { return St(t.api().GetProject(t.ctx(), "p1").Execute()); },
       "GET", "/api/code/projects/p1",
       "extractionStatuses=false&includeGitInfo=false&populateKey=false&withRelatedProjects=false", std::nullopt},
      {"a path segment is escaped whole",
       [](T& t) { return St(t.api().GetProject(t.ctx(), "a/b c").WithRelatedProjects(true).Execute()); }, "GET",
       "/api/code/projects/a%2Fb%20c",
       "extractionStatuses=false&includeGitInfo=false&populateKey=false&withRelatedProjects=true", std::nullopt},
      {"path keeps the sub-delimiters it may carry",
       [](T& t) { return St(t.api().CompareProjectCommits(t.ctx(), "a+b:c@d").Execute()); }, "GET",
       "/api/code/projects/a+b:c@d/compare", "", std::nullopt},
  };
}

// The toggle rows separate three states of an optional body: not given sends null, given but
// untouched sends {}, and given with set fields sends those fields, null and empty list included.
// Operations such as draft, delete and init send no body whatever.
std::vector<ShapeCase> CreateChangeDeleteCases() {
  return {
      {"create sends the record with the switches it was given",
       [](T& t) { return St(t.api().CreateProject(t.ctx()).ProjectInfoRequest(ImportRequest()).Execute()); }, "POST",
       "/api/code/projects", "",
       R"({"autoPublish":true,"gitBranch":"main","gitUrl":"https://example.test/o/r.git","isAutoSyncEnabled":false,"name":"demo"})"},
      {"create with an empty name still writes it",
       [](T& t) {
         return St(t.api().CreateProject(t.ctx()).ProjectInfoRequest(tamsel::NewProjectInfoRequest("")).Execute());
       },
       "POST", "/api/code/projects", "", R"({"name":""})"},
      {"draft sends no body", [](T& t) { return St(t.api().CreateDraftProject(t.ctx()).Execute()); }, "POST",
       "/api/code/projects/draft", "", std::nullopt},
      {"update sends only what was set",
       [](T& t) { return St(t.api().UpdateProject(t.ctx(), "p1").ProjectPatchRequest(RunnerPatch()).Execute()); },
       "PATCH", "/api/code/projects/p1", "", R"({"runnerName":"gpu-1"})"},
      {"delete sends no body", [](T& t) { return St(t.api().DeleteProject(t.ctx(), "p1").Execute()); }, "DELETE",
       "/api/code/projects/p1", "", std::nullopt},
      {"toggle without a body sends null", [](T& t) { return St(t.api().ToggleProject(t.ctx(), "p1").Execute()); },
       "POST", "/api/code/projects/p1/toggle", "", "null"},
      {"toggle with an untouched body sends an empty object",
       [](T& t) { return St(t.api().ToggleProject(t.ctx(), "p1").BodyToggleProject({}).Execute()); }, "POST",
       "/api/code/projects/p1/toggle", "", "{}"},
      {"toggle writes a null switch and an empty id list",
       [](T& t) { return St(t.api().ToggleProject(t.ctx(), "p1").BodyToggleProject(ToggleNilEmptyList()).Execute()); },
       "POST", "/api/code/projects/p1/toggle", "", R"({"construct_ids":[],"toggle":null})"},
      {"init sends no body", [](T& t) { return St(t.api().InitProject(t.ctx(), "p1").Execute()); }, "POST",
       "/api/code/projects/p1/init", "", std::nullopt},
      {"relate sends the ids",
       [](T& t) {
         // The ids are an argument of the constructor, so the record cannot be made this way
         // without a list, and they are written in the order given.
         return St(t.api()
                       .RelateProjects(t.ctx(), "p1")
                       .ProjectRelatedRequest(tamsel::NewProjectRelatedRequest({"p2", "p3"}))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/relate-projects", "", R"({"relatedProjectIds":["p2","p3"]})"},
      {"unrelate is a POST to its own path",
       [](T& t) {
         // An empty list is still a given list: the key is written as "relatedProjectIds":[]. The
         // body check asks whether the setter was called, not whether the list has items.
         return St(t.api()
                       .UnrelateProjects(t.ctx(), "p1")
                       .ProjectRelatedRequest(tamsel::NewProjectRelatedRequest({}))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/relate-projects/delete", "", R"({"relatedProjectIds":[]})"},
  };
}

// The branch, pull, auto-sync and compare operations. The first three need a body and the last has
// none, so each expected text also fixes which constructor defaults reach the wire.
std::vector<ShapeCase> BranchSyncCompareCases() {
  return {
      {"branch switch carries the reset switch, a null commit first",
       [](T& t) {
         // The null commit leads the expected text because keys are sorted: baseSha, branchName,
         // resetCorvaneGitBase. The last one comes from the constructor used in PinnedReset.
         return St(t.api().ChangeProjectBranch(t.ctx(), "p1").ResetProjectInfoRequest(PinnedReset()).Execute());
       },
       "POST", "/api/code/projects/p1/reset-base-branch", "",
       R"({"baseSha":null,"branchName":"dev","resetCorvaneGitBase":true})"},
      {"pull sends branch and force",
       [](T& t) { return St(t.api().SyncProject(t.ctx(), "p1").ProjectUpdateRequest(ForcedPull()).Execute()); }, "POST",
       "/api/code/projects/p1/update", "", R"({"branch":"main","force":true})"},
      {"auto-sync never leaves out a false switch",
       [](T& t) {
         // The switch is a constructor argument and is written even at false. If false were
         // treated as unset, the body would shrink to {} and the request to turn syncing off would
         // be lost.
         return St(t.api()
                       .SetProjectAutoSync(t.ctx(), "p1")
                       .BodySetProjectAutoSync(tamsel::NewBodySetProjectAutoSync(false))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/auto-sync", "", R"({"enabled":false})"},
      {"compare sends no body", [](T& t) { return St(t.api().CompareProjectCommits(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/compare", "", std::nullopt},
  };
}

// Read operations for diffs, contributors, user code and files. Some send defaults when their
// setters are not called (commit diff, contributors) and others send no query at all (user code,
// file list), so a new row has to state which kind its operation is.
std::vector<ShapeCase> ViewCases() {
  return {
      {"commit diff with the two commits sends four pairs",
       [](T& t) { return St(t.api().GetProjectCommitDiff(t.ctx(), "p1").BaseCommit("a1").HeadCommit("b2").Execute()); },
       "GET", "/api/code/projects/p1/commit-diff", "base_commit=a1&context_lines=3&head_commit=b2&name_only=false",
       std::nullopt},
      {"commit diff sends false and 0 as set",
       [](T& t) {
         // ContextLines(0) has to override the default 3, as the row before this one shows for the
         // unset case. NameOnly(false) equals its default, so that pair looks the same whether it
         // was set or not.
         return St(t.api()
                       .GetProjectCommitDiff(t.ctx(), "p1")
                       .BaseCommit("a1")
                       .HeadCommit("b2")
                       .NameOnly(false)
                       .ContextLines(0)
                       .Execute());
       },
       "GET", "/api/code/projects/p1/commit-diff", "base_commit=a1&context_lines=0&head_commit=b2&name_only=false",
       std::nullopt},
      {"branch diff is a POST with the base branch, empty included",
       [](T& t) {
         // The empty base branch passes the required check, because that check looks at whether
         // the request record was supplied and not at the text inside it.
         return St(t.api()
                       .GetProjectDiff(t.ctx(), "p1")
                       .ProjectGitDiffRequest(tamsel::NewProjectGitDiffRequest(""))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/diff", "", R"({"baseBranch":""})"},
      {"contributors send their page defaults",
       [](T& t) { return St(t.api().GetProjectContributors(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/contributors", "page=1&perPage=10", std::nullopt},
      {"user code with no setter sends no query",
       [](T& t) { return St(t.api().GetProjectUserCode(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/user-code", "", std::nullopt},
      {"user code: whole-second UTC time, list items in order, an empty list adds nothing",
       [](T& t) {
         // 1714557600 seconds is 2024-05-01 10:00:00 UTC, written without a fraction and with its
         // colons escaped as %3A. The include items are free JSON values: texts appear without
         // their quotes, while 7 and true appear as their literals. Exclude({}) leaves no key
         // behind.
         return St(t.api()
                       .GetProjectUserCode(t.ctx(), "p1")
                       .StartDate(rt::Time(1714557600, 0, 0))
                       .Include({rt::Any(nlohmann::json("a")), rt::Any(nlohmann::json("b")), rt::Any(nlohmann::json(7)),
                                 rt::Any(nlohmann::json(true))})
                       .Exclude({})
                       .UserEmail("dev@example.test")
                       .Execute());
       },
       "GET", "/api/code/projects/p1/user-code",
       "include=a&include=b&include=7&include=true&startDate=2024-05-01T10%3A00%3A00Z&userEmail=dev%40example.test",
       std::nullopt},
      {"file read sends the name and the commit",
       [](T& t) {
         // Escaping differs between query and path. A space in a query value becomes + here, while
         // in a path segment it becomes %20, as in the a%2Fb%20c case. The slash is escaped as %2F
         // in both.
         return St(t.api().GetProjectFile(t.ctx(), "p1").Name("src/a b.py").UpstreamCommitSha("c0").Execute());
       },
       "GET", "/api/code/projects/p1/file", "name=src%2Fa+b.py&upstream_commit_sha=c0", std::nullopt},
      {"file search with nothing set sends an empty object",
       [](T& t) { return St(t.api().SearchProjectFiles(t.ctx(), "p1").ProjectFileSearchRequest({}).Execute()); },
       "POST", "/api/code/projects/p1/file-search", "", "{}"},
      {"file search writes a set empty list and a null key",
       [](T& t) {
         // The other end of the untouched search above: here both set fields are written although
         // neither holds a usable value.
         return St(
             t.api().SearchProjectFiles(t.ctx(), "p1").ProjectFileSearchRequest(SearchWithEmptyIncludes()).Execute());
       },
       "POST", "/api/code/projects/p1/file-search", "", R"({"includeGlobs":[],"keyId":null})"},
      {"file list without a branch sends no query",
       [](T& t) { return St(t.api().GetGiteaFileList(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/file-list", "", std::nullopt},
      {"file list with a branch sends branch_name",
       [](T& t) { return St(t.api().GetGiteaFileList(t.ctx(), "p1").BranchName("dev").Execute()); }, "GET",
       "/api/code/projects/p1/file-list", "branch_name=dev", std::nullopt},
  };
}

// Downloads carry their choices in the query, and the zip push carries its record in a JSON body.
// The multipart import is tested apart, in ProjectZipImportTest, since its body has to be read
// from the recorder.
std::vector<ShapeCase> DownloadUploadCases() {
  return {
      {"branch download sends nothing it was not given",
       [](T& t) {
         // This operation has no defaults to send, so with no setter called the query is empty,
         // unlike the project list with its six pairs.
         return St(
             t.api().DownloadBranchFromInternalProviderApiCodeProjectsProjectIdDownloadGet(t.ctx(), "p1").Execute());
       },
       "GET", "/api/code/projects/p1/download", "", std::nullopt},
      {"branch download sends branch and one file-paths value",
       [](T& t) {
         // FilePaths takes one text and not a list. The comma is therefore data, escaped as %2C
         // inside a single file_paths value, where a list such as select repeats its key instead.
         return St(t.api()
                       .DownloadBranchFromInternalProviderApiCodeProjectsProjectIdDownloadGet(t.ctx(), "p1")
                       .BranchName("main")
                       .FilePaths("a.py,b.py")
                       .Execute());
       },
       "GET", "/api/code/projects/p1/download", "branch_name=main&file_paths=a.py%2Cb.py", std::nullopt},
      {"file download sends its path",
       [](T& t) {
         // The query key is file_path, while the message for leaving it out calls it filePath, so
         // the two spellings have to be kept apart when a test is changed.
         return St(t.api()
                       .DownloadFileFromInternalProviderApiCodeProjectsProjectIdDownloadFileGet(t.ctx(), "p1")
                       .FilePath("src/x.py")
                       .Execute());
       },
       "GET", "/api/code/projects/p1/download-file", "file_path=src%2Fx.py", std::nullopt},
      {"zip push writes its required texts even when empty",
       [](T& t) {
         // Four pairs are expected: the three empty texts and the false switch. The provider was
         // not set, so it is absent and not null.
         return St(t.api().UploadProjectZip(t.ctx(), "p1").ZipUploadToGitProviderRequest(EmptyZipUpload()).Execute());
       },
       "POST", "/api/code/projects/p1/upload-zip-to-git-provider", "",
       R"({"commitMessage":"","defaultBranchName":"","gitUrl":"","isPrivate":false})"},
  };
}

// Covers runs, constructs and spec versions. Several removals here are POST requests to a path
// ending in /delete, and the page reads send page=1 and perPage=10 unless told otherwise.
std::vector<ShapeCase> RunAndConstructCases() {
  return {
      {"filter with only its body sends createProcess=true",
       [](T& t) { return St(t.api().FilterProject(t.ctx(), "p1").FilterProjectRequest({}).Execute()); }, "POST",
       "/api/code/projects/p1/filter", "createProcess=true", R"({"types":null})"},
      {"filter sends createProcess=false and empty texts as set",
       [](T& t) {
         // An empty text that was set still sends its key, as customWorkerName= shows, whereas an
         // empty list elsewhere adds no key. The untouched body is not {} for this record: its
         // types field is written as null.
         return St(t.api()
                       .FilterProject(t.ctx(), "p1")
                       .FilterProjectRequest({})
                       .CreateProcess(false)
                       .CustomWorkerName("")
                       .UserId("u1")
                       .Execute());
       },
       "POST", "/api/code/projects/p1/filter", "createProcess=false&customWorkerName=&userId=u1", R"({"types":null})"},
      {"extract sends its body",
       [](T& t) { return St(t.api().ExtractProject(t.ctx(), "p1").ExtractCreationRequest({}).Execute()); }, "POST",
       "/api/code/projects/p1/extract", "", R"({"method":""})"},
      {"AI-application run is read outside the project paths",
       [](T& t) { return St(t.api().GetAiApplication(t.ctx(), "a1").Execute()); }, "GET",
       "/api/code/ai-applications/a1", "", std::nullopt},
      {"rerank run path holds no project id", [](T& t) { return St(t.api().GetRerank(t.ctx(), "r1").Execute()); },
       "GET", "/api/code/projects/rerank/r1", "", std::nullopt},
      {"AI-application page defaults",
       [](T& t) { return St(t.api().GetAiApplicationsPaginated(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/ai-applications", "page=1&perPage=10", std::nullopt},
      {"extraction page with two selected fields",
       [](T& t) { return St(t.api().GetProjectExtractions(t.ctx(), "p1").Select_({"id", "status"}).Execute()); }, "GET",
       "/api/code/projects/p1/extractions", "page=1&perPage=10&select=id&select=status", std::nullopt},
      {"filtering page with an empty selection",
       [](T& t) { return St(t.api().GetProjectFilters(t.ctx(), "p1").Select_({}).Execute()); }, "GET",
       "/api/code/projects/p1/filters", "page=1&perPage=10", std::nullopt},
      {"rerank page defaults", [](T& t) { return St(t.api().GetProjectReranks(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/reranks", "page=1&perPage=10", std::nullopt},
      {"construct search with an untouched filter sends an empty object",
       [](T& t) { return St(t.api().GetProjectConstructs(t.ctx(), "p1").PaginatedConstructFilter({}).Execute()); },
       "POST", "/api/code/projects/p1/constructs/search", "", "{}"},
      {"construct files",
       [](T& t) { return St(t.api().GetProjectConstructFiles(t.ctx(), "p1").PaginatedConstructFilter({}).Execute()); },
       "POST", "/api/code/projects/p1/constructs/files", "", "{}"},
      {"batch creation sends dedup=true when unset",
       [](T& t) {
         // Dedup goes out as true although its setter was not called, so a caller who wants
         // duplicates kept has to say so. The empty batch is written as [] and not null.
         return St(t.api()
                       .CreateProjectConstructs(t.ctx(), "p1")
                       .ConcreteConstructBatchRequest(tamsel::NewConcreteConstructBatchRequest({}))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/constructs", "dedup=true", R"({"constructs":[]})"},
      {"batch creation sends a set dedup and an empty extraction id",
       [](T& t) {
         // Both optional parameters are set to values that look unset, false and an empty text,
         // and both must appear in the query.
         return St(t.api()
                       .CreateProjectConstructs(t.ctx(), "p1")
                       .ConcreteConstructBatchRequest(tamsel::NewConcreteConstructBatchRequest({}))
                       .Dedup(false)
                       .ExtractionId("")
                       .Execute());
       },
       "POST", "/api/code/projects/p1/constructs", "dedup=false&extractionId=", R"({"constructs":[]})"},
      {"construct removal is a POST to its own path",
       [](T& t) {
         // The ids to remove travel in the body, with no query beside them.
         return St(t.api()
                       .RemoveProjectConstructs(t.ctx(), "p1")
                       .RemoveConstructsRequest(tamsel::NewRemoveConstructsRequest({"c1"}))
                       .Execute());
       },
       "POST", "/api/code/projects/p1/constructs/delete", "", R"({"constructIds":["c1"]})"},
      {"ingest is a POST without a body",
       [](T& t) { return St(t.api().IngestToolConstructs(t.ctx(), "p1").Execute()); }, "POST",
       "/api/code/projects/p1/constructs/ingest", "", std::nullopt},
      {"spec page defaults", [](T& t) { return St(t.api().GetProjectSpecs(t.ctx(), "p1").Execute()); }, "GET",
       "/api/code/projects/p1/versions", "diff=false&page=1&perPage=10", std::nullopt},
      {"spec page repeats spec_ids in order",
       [](T& t) { return St(t.api().GetProjectSpecs(t.ctx(), "p1").SpecIds({"s2", "s1"}).Diff(true).Execute()); },
       "GET", "/api/code/projects/p1/versions", "diff=true&page=1&perPage=10&spec_ids=s2&spec_ids=s1", std::nullopt},
      {"spec deletion without a body sends null",
       [](T& t) { return St(t.api().DeleteProjectSpecs(t.ctx(), "p1").Execute()); }, "POST",
       "/api/code/projects/p1/versions/delete", "", "null"},
      {"spec deletion with an untouched filter sends an empty object",
       [](T& t) { return St(t.api().DeleteProjectSpecs(t.ctx(), "p1").PaginatedConstructFilter({}).Execute()); },
       "POST", "/api/code/projects/p1/versions/delete", "", "{}"},
  };
}

// Parameterised by a pointer to a table-building function and not by the table itself. The
// requests and lambdas are then built inside the running test and not while tests are being
// registered. One parameter is one family, so a whole table runs as a single test.
class ProjectShapeTest : public ProjectsTest, public ::testing::WithParamInterface<std::vector<ShapeCase> (*)()> {};

TEST_P(ProjectShapeTest, EachOperationSendsItsMethodPathQueryAndBody) {
  // GetParam() yields the function pointer and the second pair of parentheses calls it. The
  // fixture itself is passed along because the lambdas take a ProjectsTest reference.
  ExpectShapes(*this, fake_, kBase, GetParam()());
}

// A new table function has no effect until it is listed here. The default test names end in the
// position within this list, so ListAndReadCases is /0 and RunAndConstructCases is /5, and
// inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Families, ProjectShapeTest,
                         ::testing::Values(&ListAndReadCases, &CreateChangeDeleteCases, &BranchSyncCompareCases,
                                           &ViewCases, &DownloadUploadCases, &RunAndConstructCases));

// Uses two operations, one with a text and one with an empty text, and checks them at different
// ends: the first as the server read it, the second as the recorder saw it.
TEST_F(ProjectsTest, UserOverrideHeaderOnlyWhenItsSetterWasCalled) {
  ASSERT_TRUE(St(api().GetProjects(ctx()).XUserOverride("user-7").Execute()));
  ASSERT_TRUE(St(api().GetRerank(ctx(), "r1").XUserOverride("").Execute()));
  auto reqs = fake_.Requests();
  // An ASSERT and not an EXPECT, since reqs[0] is indexed next and would be out of bounds if
  // nothing had arrived.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Header("x-user-override"), "user-7");
  // The loopback server library drops empty header values on reading, so the
  // empty one is checked where it leaves the client.
  ASSERT_TRUE(wire_->Last());
  // The recorder holds the GetRerank request, the later of the two. Get returns an optional, so a
  // header that is missing would not compare equal to the empty text: this line demands that the
  // header is present and empty.
  EXPECT_EQ(wire_->Last()->headers.Get("x-user-override"), "");
}

TEST_F(ProjectsTest, BuilderIsAValueSettersLeaveTheOriginalAsItWas) {
  auto base = api().GetProjects(ctx());
  // Page returns a changed copy. Base is executed after this line, so if the setter had altered
  // base itself, the first request would show page=3 and not the default 1.
  auto paged = base.Page(3);
  ASSERT_TRUE(St(base.Execute()));
  ASSERT_TRUE(St(paged.Execute()));
  auto reqs = fake_.Requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].Query("page"), "1");
  EXPECT_EQ(reqs[1].Query("page"), "3");
}

// -------------------------------------------------- failures before sending

struct MissingCase {
  const char* name;
  // St reduces the operations' different result types to one core::Status, which lets them share a
  // table.
  std::function<core::Status(ProjectsTest&)> call;
  // Compared with the whole error text. Parameter names are spelled as in the client's interface,
  // such as baseCommit, not as in the query, where the key is base_commit.
  const char* message;
};

TEST_F(ProjectsTest, MissingRequiredParameterFailsBeforeAnythingIsSent) {
  // Rows with two required parts fix the order of the checks. A commit diff with neither commit
  // names baseCommit, and with the base given it names headCommit. The filter and batch rows set a
  // query parameter as well, to show that it does not stand in for the missing body.
  const std::vector<MissingCase> cases = {
      {"create", [](T& t) { return St(t.api().CreateProject(t.ctx()).Execute()); },
       "projectInfoRequest is required and must be specified"},
      {"update", [](T& t) { return St(t.api().UpdateProject(t.ctx(), "p").Execute()); },
       "projectPatchRequest is required and must be specified"},
      {"relate", [](T& t) { return St(t.api().RelateProjects(t.ctx(), "p").Execute()); },
       "projectRelatedRequest is required and must be specified"},
      {"unrelate", [](T& t) { return St(t.api().UnrelateProjects(t.ctx(), "p").Execute()); },
       "projectRelatedRequest is required and must be specified"},
      {"branch", [](T& t) { return St(t.api().ChangeProjectBranch(t.ctx(), "p").Execute()); },
       "resetProjectInfoRequest is required and must be specified"},
      {"sync", [](T& t) { return St(t.api().SyncProject(t.ctx(), "p").Execute()); },
       "projectUpdateRequest is required and must be specified"},
      {"auto-sync", [](T& t) { return St(t.api().SetProjectAutoSync(t.ctx(), "p").Execute()); },
       "bodySetProjectAutoSync is required and must be specified"},
      {"commit diff without commits", [](T& t) { return St(t.api().GetProjectCommitDiff(t.ctx(), "p").Execute()); },
       "baseCommit is required and must be specified"},
      {"commit diff without head",
       [](T& t) { return St(t.api().GetProjectCommitDiff(t.ctx(), "p").BaseCommit("a").Execute()); },
       "headCommit is required and must be specified"},
      {"branch diff", [](T& t) { return St(t.api().GetProjectDiff(t.ctx(), "p").Execute()); },
       "projectGitDiffRequest is required and must be specified"},
      {"file", [](T& t) { return St(t.api().GetProjectFile(t.ctx(), "p").UpstreamCommitSha("c").Execute()); },
       "name is required and must be specified"},
      {"file search", [](T& t) { return St(t.api().SearchProjectFiles(t.ctx(), "p").Execute()); },
       "projectFileSearchRequest is required and must be specified"},
      {"file download",
       [](T& t) {
         // No file path is set, and the operation has to stop there instead of sending an empty
         // file_path.
         return St(
             t.api().DownloadFileFromInternalProviderApiCodeProjectsProjectIdDownloadFileGet(t.ctx(), "p").Execute());
       },
       "filePath is required and must be specified"},
      {"zip push", [](T& t) { return St(t.api().UploadProjectZip(t.ctx(), "p").Execute()); },
       "zipUploadToGitProviderRequest is required and must be specified"},
      {"zip import", [](T& t) { return St(t.api().UploadProjectZipToInternalProvider(t.ctx()).Execute()); },
       "zipFile is required and must be specified"},
      {"extract", [](T& t) { return St(t.api().ExtractProject(t.ctx(), "p").Execute()); },
       "extractCreationRequest is required and must be specified"},
      {"filter, before its query",
       [](T& t) { return St(t.api().FilterProject(t.ctx(), "p").CreateProcess(true).Execute()); },
       "filterProjectRequest is required and must be specified"},
      {"construct search", [](T& t) { return St(t.api().GetProjectConstructs(t.ctx(), "p").Execute()); },
       "paginatedConstructFilter is required and must be specified"},
      {"construct files", [](T& t) { return St(t.api().GetProjectConstructFiles(t.ctx(), "p").Execute()); },
       "paginatedConstructFilter is required and must be specified"},
      {"batch creation, before its query",
       [](T& t) { return St(t.api().CreateProjectConstructs(t.ctx(), "p").ExtractionId("e").Execute()); },
       "concreteConstructBatchRequest is required and must be specified"},
      {"construct removal", [](T& t) { return St(t.api().RemoveProjectConstructs(t.ctx(), "p").Execute()); },
       "removeConstructsRequest is required and must be specified"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = c.call(*this);
    // ASSERT leaves the whole test, so the first call that wrongly succeeds also ends the run for
    // the rows after it. The trace above names that row.
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
    // A missing parameter is a plain error: As finds no GenericOpenAPIError in it. Code that
    // handles only that type would miss these failures, whereas replies that do not decode do
    // carry it.
    EXPECT_EQ(st.error().As<rt::GenericOpenAPIError>(), nullptr);
  }
  // Checked once after the loop, which is enough because the list of requests covers the calls of
  // all rows.
  EXPECT_TRUE(fake_.Requests().empty());
}

// An empty id would turn "/api/code/projects/{id}" into the projects root
// (GET lists, POST creates): it is refused rather than sent.
TEST_F(ProjectsTest, EmptyPathParameterIsRefusedNotSent) {
  EXPECT_FALSE(St(api().DeleteProject(ctx(), "").Execute()));
  EXPECT_FALSE(St(api().GetRerank(ctx(), "").Execute()));
  // Not empty, yet refused as well: as a path segment, ".." steps up one level, so
  // /api/code/projects/../versions would resolve to /api/code/versions, a different address.
  EXPECT_FALSE(St(api().GetProjectSpecs(ctx(), "..").Execute()));
  EXPECT_TRUE(fake_.Requests().empty());
}

// ------------------------------------------------------------------ replies

constexpr const char* kProject = R"({"id":"p1","name":"demo","userId":"u1"})";

TEST_F(ProjectsTest, ProjectPageDecodesWithItsNullablePageNumbers) {
  // The reply mixes the states a page number can have: prevPage is null, nextPage has a value and
  // limit is missing. It also holds an undeclared key, to show that unknown keys do not fail the
  // decoding.
  AnswerJson(std::string(R"({"docs":[)") + kProject +
             R"(],"totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":true,"page":1,)"
             R"("pagingCounter":1,"prevPage":null,"nextPage":2,"extra":"dropped"})");
  auto r = api().GetProjects(ctx()).Execute();
  ASSERT_TRUE(r) << ErrText(r);
  ASSERT_TRUE(r->Data);
  const auto& page = *r->Data;
  ASSERT_EQ(page.GetDocs().size(), 1u);
  EXPECT_EQ(page.GetDocs()[0].GetName(), "demo");
  // Has... tells whether the key was there, so it is true for null too. The next line is what
  // separates null from a value: the pointer in the Ok pair is null.
  EXPECT_TRUE(page.HasPrevPageNumber());
  EXPECT_EQ(page.GetPrevPageNumberOk().first, nullptr);
  EXPECT_EQ(page.GetNextPageNumber(), 2);
  EXPECT_FALSE(page.HasLimit());
  // Encoding the decoded page gives back prevPage as null, leaves limit out and loses the
  // undeclared key. The comparison is on exact text, so it also fixes the alphabetical key order.
  EXPECT_EQ(MustEncode(page), std::string(R"({"docs":[)") + kProject +
                                  R"(],"hasNextPage":true,"hasPrevPage":false,"nextPage":2,"page":1,"pagingCounter":1,)"
                                  R"("prevPage":null,"totalDocs":1,"totalPages":1})");

  // A page nobody filled still writes its required fields at their zero values. The list that was
  // never set becomes null and not [], and the optional page numbers stay out.
  tamsel::PaginatedProjectInfoResponse bare{};
  EXPECT_EQ(
      MustEncode(bare),
      R"({"docs":null,"hasNextPage":false,"hasPrevPage":false,"page":0,"pagingCounter":0,"totalDocs":0,"totalPages":0})");
}

// Each case pairs a 200 reply with the call that reads it. The failure has to be a
// GenericOpenAPIError that keeps the raw body, so a caller can still see what the service
// answered.
TEST_F(ProjectsTest, ReplyThatDoesNotDecodeFailsWithTheDecoderTextAndTheBody) {
  struct Case {
    const char* name;
    std::string body;
    std::function<core::Status(ProjectsTest&)> call;
    // Left empty where the row does not fix the decoder's wording. Such a row still checks the
    // error type and the body.
    std::string message;
  };
  // Everything a project needs is present except protocol inside gitInfo. One such entry fails the
  // page as a whole, and the message leads to it with docs[0].gitInfo.protocol.
  const std::string incomplete_git =
      std::string(R"({"docs":[{"id":"p1","name":"n","userId":"u",)") +
      R"("gitInfo":{"owner":"o","host":"h","repo":"r","provider":"github"}}],)" +
      R"("totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1})";
  const std::vector<Case> cases = {
      {"page without pagingCounter",
       R"({"docs":[],"totalDocs":0,"totalPages":0,"hasPrevPage":false,"hasNextPage":false,"page":1})",
       [](T& t) { return St(t.api().GetProjects(t.ctx()).Execute()); },
       "no value given for required property pagingCounter"},
      {"one incomplete git state fails the whole page", incomplete_git,
       [](T& t) { return St(t.api().GetProjects(t.ctx()).Execute()); },
       "docs[0].gitInfo.protocol: no value given for required property protocol"},
      {"delete reply with a non-text value", R"({"deleted":1})",
       [](T& t) { return St(t.api().DeleteProject(t.ctx(), "p1").Execute()); }, ""},
      {"removal reply that is not lists of texts", R"({"removed":"c1"})",
       [](T& t) {
         // The reply gives a bare text where the result type wants a list of texts per key. A
         // single text is refused and not wrapped into a list.
         return St(t.api()
                       .RemoveProjectConstructs(t.ctx(), "p1")
                       .RemoveConstructsRequest(tamsel::NewRemoveConstructsRequest({}))
                       .Execute());
       },
       ""},
      {"comparison without commitsBehind", R"({"headCommitSha":"abc"})",
       [](T& t) { return St(t.api().CompareProjectCommits(t.ctx(), "p1").Execute()); },
       "no value given for required property commitsBehind"},
      {"push result with a run-only state", R"({"status":"requeued","branch":"main"})",
       [](T& t) {
         // The push result uses the Status enumeration, which lacks "requeued".
         // ExecutionStatusEnum does accept that word, so the two types cannot be swapped.
         return St(t.api().UploadProjectZip(t.ctx(), "p1").ZipUploadToGitProviderRequest(EmptyZipUpload()).Execute());
       },
       "requeued is not a valid Status"},
      {"push result without branch", R"({"status":"success"})",
       [](T& t) {
         // Here the status is fine and the branch is missing, so the failure comes from the
         // required key and not from the enumeration.
         return St(t.api().UploadProjectZip(t.ctx(), "p1").ZipUploadToGitProviderRequest(EmptyZipUpload()).Execute());
       },
       "no value given for required property branch"},
      {"user code without messages", R"({"tool":"t","outputFilePath":"/o"})",
       [](T& t) { return St(t.api().GetProjectUserCode(t.ctx(), "p1").Execute()); },
       "no value given for required property messages"},
      {"commit diff whose file lacks its status", R"({"baseCommit":"a","headCommit":"b","files":[{"path":"x"}]})",
       [](T& t) { return St(t.api().GetProjectCommitDiff(t.ctx(), "p1").BaseCommit("a").HeadCommit("b").Execute()); },
       "files[0].status: no value given for required property status"},
      {"file search without languages", R"({"files":[]})",
       [](T& t) { return St(t.api().SearchProjectFiles(t.ctx(), "p1").ProjectFileSearchRequest({}).Execute()); },
       "no value given for required property languages"},
      {"file search with a hyphenated type",
       R"({"files":[{"path":"c.yml","language":"docker-compose"}],"languages":[]})",
       [](T& t) { return St(t.api().SearchProjectFiles(t.ctx(), "p1").ProjectFileSearchRequest({}).Execute()); },
       "files[0].language: docker-compose is not a valid DocumentType"},
      {"file list entry without size", R"({"files":{"a":{}},"commitSha":"c"})",
       [](T& t) { return St(t.api().GetGiteaFileList(t.ctx(), "p1").Execute()); },
       "files.a.size: no value given for required property size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The reply has to be in place before the call below, since the loopback server answers with
    // whatever was set last.
    AnswerJson(c.body);
    auto st = c.call(*this);
    ASSERT_FALSE(st);
    const auto* api_err = st.error().As<rt::GenericOpenAPIError>();
    ASSERT_NE(api_err, nullptr) << st.error().Text();
    EXPECT_EQ(api_err->Body(), c.body);
    // Skips the rows that leave their message open, because comparing with an empty text would
    // fail them.
    if (!c.message.empty()) {
      EXPECT_EQ(api_err->Error(), c.message);
    }
    // Errors for a failing status start with that status, as in "404 Not Found". A decoding
    // failure comes with a 200 reply, so its text must speak of the decoding and not begin with a
    // status that reads as success.
    EXPECT_FALSE(api_err->Error().starts_with("200")) << api_err->Error();
  }
}

// Covers results that are not records: a map of texts, a map of lists, a free JSON value and no
// value at all.
TEST_F(ProjectsTest, SuccessRepliesOfTheMapAndAnyResults) {
  AnswerJson(R"({"message":"deleted"})");
  auto del = api().DeleteProject(ctx(), "p1").Execute();
  ASSERT_TRUE(del) << ErrText(del);
  EXPECT_EQ(del->Data->at("message"), "deleted");

  AnswerJson(R"({"removed":["c1","c2"],"kept":[]})");
  auto rm = api()
                .RemoveProjectConstructs(ctx(), "p1")
                .RemoveConstructsRequest(tamsel::NewRemoveConstructsRequest({}))
                .Execute();
  ASSERT_TRUE(rm) << ErrText(rm);
  // A list of texts per key, read with its order kept. The "kept" key below shows that an empty
  // list stays in the map as an entry, so at() does not throw for it.
  EXPECT_EQ(rm->Data->at("removed"), (std::vector<std::string>{"c1", "c2"}));
  EXPECT_TRUE(rm->Data->at("kept").empty());

  // The pull answers whatever JSON the service likes; it comes back as it is.
  for (const auto* body : {R"([1,"two"])", R"("queued")", "3", R"({"ok":true})"}) {
    SCOPED_TRACE(body);
    AnswerJson(body);
    auto r = api().SyncProject(ctx(), "p1").ProjectUpdateRequest(tamsel::NewProjectUpdateRequest()).Execute();
    ASSERT_TRUE(r) << ErrText(r);
    ASSERT_TRUE(r->Data);
    // Compares parsed values and not text. An array, a text, a number and an object all come
    // through, so callers cannot assume an object here.
    EXPECT_EQ(r->Data->Value(), nlohmann::json::parse(body));
  }

  // An empty success reply gives no value and no error.
  Answer(testkit::Reply::Text(204, "", "application/json"));
  auto draft = api().CreateDraftProject(ctx()).Execute();
  ASSERT_TRUE(draft) << ErrText(draft);
  // A successful result does not promise Data. Callers have to test both, since reading an absent
  // value after a 204 would be an error of their own.
  EXPECT_FALSE(draft->Data);
}

// Two operations are used, so that a time at the top level and times inside a listed entry are
// both covered.
TEST_F(ProjectsTest, ZoneLessTimesInJsonRepliesReadAsUTC) {
  AnswerJson(R"({"id":"p1","name":"demo","userId":"u1","createdAt":"2024-03-01T12:30:00"})");
  auto p = api().GetProject(ctx(), "p1").Execute();
  ASSERT_TRUE(p) << ErrText(p);
  // The clock reading is unchanged and only the Z is added: 12:30:00 without a zone becomes
  // 12:30:00Z, with no shift to the machine's local time.
  EXPECT_EQ(p->Data->GetCreatedAt().Format(), "2024-03-01T12:30:00Z");

  AnswerJson(
      R"({"docs":[{"email":"a@x","name":"A","totalLines":3,"totalCommits":1,"percentage":12.5,)"
      R"("firstCommit":"2024-01-01T00:00:00+02:00","lastCommit":"2024-02-01T08:00:00"}],)"
      R"("totalDocs":1,"totalPages":1,"hasPrevPage":false,"hasNextPage":false,"page":1,"pagingCounter":1,"prevPage":null})");
  auto c = api().GetProjectContributors(ctx(), "p1").Execute();
  ASSERT_TRUE(c) << ErrText(c);
  const auto& who = c->Data->GetDocs().at(0);
  EXPECT_EQ(who.GetLastCommit().Format(), "2024-02-01T08:00:00Z");
  // A time that names its zone keeps it: +02:00 is 2 * 3600 = 7200 seconds. It is not converted to
  // UTC on reading, unlike what one might expect from the zone-less neighbour.
  EXPECT_EQ(who.GetFirstCommit().OffsetSeconds(), 7200);
  EXPECT_FLOAT_EQ(who.GetPercentage(), 12.5f);
  EXPECT_TRUE(c->Data->HasPrevPageNumber());
}

TEST_F(ProjectsTest, ComparisonTellsAnAbsentHeadFromANullOne) {
  AnswerJson(R"({"commitsBehind":0})");
  auto a = api().CompareProjectCommits(ctx(), "p1").Execute();
  ASSERT_TRUE(a) << ErrText(a);
  // The key is missing from the reply, so Has... is false, although commitsBehind is 0 and the
  // reply is complete.
  EXPECT_FALSE(a->Data->HasHeadCommitSha());

  AnswerJson(R"({"commitsBehind":3,"headCommitSha":null})");
  auto b = api().CompareProjectCommits(ctx(), "p1").Execute();
  ASSERT_TRUE(b) << ErrText(b);
  EXPECT_EQ(b->Data->GetCommitsBehind(), 3);
  EXPECT_TRUE(b->Data->HasHeadCommitSha());
  // The plain getter gives an empty text for null, so it cannot tell null from "". Code that needs
  // the difference has to ask HasHeadCommitSha or use the Ok form.
  EXPECT_EQ(b->Data->GetHeadCommitSha(), "");
}

// ------------------------------------------------- text and file results

TEST_F(ProjectsTest, FileContentIsTakenAsItIsWhateverItsContentType) {
  // Chosen to reveal any decoding: it has spaces after the colons, which re-encoding by the JSON
  // library would drop, and a zone-less time that a time decoder would change.
  const std::string body = R"({"at": "2024-03-01T12:30:00", "n": 1})";
  AnswerJson(body);
  auto r = api().GetProjectFile(ctx(), "p1").Name("cfg.json").Execute();
  ASSERT_TRUE(r) << ErrText(r);
  EXPECT_EQ(r->Data.value_or("<none>"), body);

  Answer(testkit::Reply::Text(200, "", "text/plain"));
  auto empty = api().GetProjectFile(ctx(), "p1").Name("empty.txt").Execute();
  ASSERT_TRUE(empty) << ErrText(empty);
  // Accepts an absent value and an empty text alike. What this case fixes is that an empty file is
  // a success.
  EXPECT_EQ(empty->Data.value_or(""), "");
}

TEST_F(ProjectsTest, FileDownloadDecodesJsonRefusesOtherTypes) {
  // One call, run under three replies. The request stays the same, so any difference in outcome
  // comes from the reply's content type and body.
  auto download = [this] {
    return api()
        .DownloadFileFromInternalProviderApiCodeProjectsProjectIdDownloadFileGet(ctx(), "p1")
        .FilePath("x")
        .Execute();
  };
  AnswerJson(R"({"at":"2024-03-01T12:30:00","size":2})");
  auto json = download();
  ASSERT_TRUE(json) << ErrText(json);
  ASSERT_TRUE(json->Data);
  EXPECT_EQ(json->Data->Value()["at"], "2024-03-01T12:30:00");  // a free value arrives unchanged
  // The JSON library compares an integer and a floating value by number, so this holds whether
  // size was stored as 2 or as 2.0.
  EXPECT_EQ(json->Data->Value()["size"], 2.0);

  // The length is given because the text holds a zero byte. Without it the string would end after
  // four characters. The count is P, K, three escaped bytes and "zip", which makes 8.
  const std::string bytes("PK\x03\x04\x00zip", 8);
  Answer(testkit::Reply::Text(200, bytes, "application/octet-stream"));
  auto raw = download();
  ASSERT_FALSE(raw);
  const auto* err = raw.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(err, nullptr);
  // Bytes of a type with no decoder are an error even under status 200, but nothing is lost: the
  // next line finds them in the error's body.
  EXPECT_EQ(err->Error(), "undefined response type");
  EXPECT_EQ(err->Body(), bytes);

  Answer(testkit::Reply::Text(200, "", "application/octet-stream"));
  auto none = download();
  ASSERT_TRUE(none) << ErrText(none);
  // Same content type as the refused reply, but with no bytes there is nothing to decode, so the
  // result is a success without a value.
  EXPECT_FALSE(none->Data);
}

TEST_F(ProjectsTest, BranchDownloadLeavesTheBytesInTheReply) {
  // Holds a zero byte and 0xff, which is not valid UTF-8, so any handling as text would damage it.
  // Six bytes come before " archive", which adds eight, hence 14.
  const std::string bytes("PK\x03\x04\x00\xff archive", 14);
  Answer(testkit::Reply::Text(200, bytes, "application/zip"));
  auto ok = api().DownloadBranchFromInternalProviderApiCodeProjectsProjectIdDownloadGet(ctx(), "p1").Execute();
  ASSERT_TRUE(ok) << ErrText(ok);
  EXPECT_EQ(ok->Http.status, 200);
  // This operation decodes nothing: the archive is read from Http.body, and application/zip is not
  // refused the way the file download refuses an unknown type.
  EXPECT_EQ(ok->Http.body, bytes);

  Answer(testkit::Reply::Text(404, R"({"detail":"no such branch"})", "application/json"));
  auto missing = api().DownloadBranchFromInternalProviderApiCodeProjectsProjectIdDownloadGet(ctx(), "p1").Execute();
  ASSERT_FALSE(missing);
  const auto* err = missing.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(err, nullptr);
  // The error text is the status line alone. The service's own explanation stays in Body().
  EXPECT_EQ(err->Error(), "404 Not Found");
  EXPECT_EQ(err->Body(), R"({"detail":"no such branch"})");
  // A 404 brings no decoded model, even though its body is JSON with a detail key. The 422 reply
  // in the next test does bring one.
  EXPECT_FALSE(err->Model().has_value());
}

TEST_F(ProjectsTest, ValidationErrorReplyCarriesItsModel) {
  Answer(testkit::Reply::Text(422, R"({"detail":[{"loc":["body","name"],"msg":"field required","type":"missing"}]})",
                              "application/json"));
  auto r = api().CreateProject(ctx()).ProjectInfoRequest(tamsel::NewProjectInfoRequest("x")).Execute();
  ASSERT_FALSE(r);
  const auto* err = r.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(err, nullptr);
  // Checks the start only, so whatever follows the status line is left open. The details are
  // checked through the model instead.
  EXPECT_TRUE(err->Error().starts_with("422 Unprocessable Entity")) << err->Error();
  // ModelAs returns a pointer that may be null, so it is asserted before use. The model comes from
  // the 422 body, and its detail list has one entry per problem.
  const auto* model = err->ModelAs<tamsel::HTTPValidationError>();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetDetail().size(), 1u);
  EXPECT_EQ(model->GetDetail()[0].GetMsg(), "field required");
}

// ------------------------------------------------------------- zip import

class ProjectZipImportTest : public ProjectsTest {
 public:
  // Overrides the base SetUp, which gtest will not call by itself any more, so it is called here
  // first. Afterwards imports are answered with kProject unless a test sets another reply.
  void SetUp() override {
    ProjectsTest::SetUp();
    // Tests run in processes of their own at once, where a sanitizer build
    // gives each the same addresses: the name is drawn afresh.
    dir_ = std::filesystem::temp_directory_path() / ("corvane-projects-" + std::to_string(std::random_device{}()) +
                                                     "-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir_);
    AnswerJson(kProject);
  }
  // Uses the overload that reports through an error code, so a directory that cannot be removed
  // does not throw out of the teardown and fail a test that passed.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // The stream is a temporary that closes at the end of its statement, so the content is on disk
  // before the path is returned. Binary mode keeps bytes such as newlines from being translated on
  // platforms that do so.
  std::string Write(const std::string& name, const std::string& content) {
    auto path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // The multipart body and its boundary as the client sent them.
  std::pair<std::string, std::string> Sent() {
    auto req = wire_->Last();
    EXPECT_TRUE(req.has_value());
    // The EXPECT above does not stop the function, and an ASSERT cannot be used in one that
    // returns a value. Returning an empty pair by hand avoids reading an absent request.
    if (!req) return {};
    auto ct = req->headers.Get("Content-Type").value_or("");
    EXPECT_TRUE(ct.starts_with("multipart/form-data; boundary=")) << ct;
    EXPECT_EQ(req->headers.Get("Accept"), "application/json");
    // The boundary is what follows the first equals sign: "multipart/form-data; boundary=abc"
    // gives "abc". This relies on the prefix checked above. Without any equals sign the offset
    // would wrap to 0 and the whole header would be returned.
    return {req->body.value_or(""), ct.substr(ct.find('=') + 1)};
  }

  // One directory per test, made in SetUp and removed in TearDown. A test also searches the sent
  // body for this path, to prove that it did not leak into the file name.
  std::filesystem::path dir_;
};

TEST_F(ProjectZipImportTest, SendsOneZipFilePartNamedByThePathsLastElementAndClosesTheHandle) {
  const std::string content("PK\x03\x04 zipped\x00\x01", 14);
  auto path = Write("repo.zip", content);
  auto handle = rt::UploadFile::Open(path);
  ASSERT_TRUE(handle) << ErrText(handle);
  auto r = api().UploadProjectZipToInternalProvider(ctx()).ZipFile(*handle).Execute();
  ASSERT_TRUE(r) << ErrText(r);
  // The id comes from the kProject reply set in SetUp, so this shows that the import decodes its
  // answer like any other project read.
  EXPECT_EQ(r->Data->GetId(), "p1");

  auto [body, boundary] = Sent();
  EXPECT_NE(body.find("Content-Disposition: form-data; name=\"zip_file\"; filename=\"repo.zip\""), std::string::npos)
      << body;
  EXPECT_NE(body.find("Content-Type: application/octet-stream"), std::string::npos) << body;
  // Searches for the content as a string with a known length, so the zero byte inside it takes
  // part in the match instead of ending it.
  EXPECT_NE(body.find(content), std::string::npos);
  // A multipart body ends with its boundary between two pairs of dashes and a line break. Checking
  // the very end shows that the form was closed and that nothing follows it.
  EXPECT_TRUE(body.ends_with("--" + boundary + "--\r\n")) << body;
  EXPECT_EQ(body.find(dir_.string()), std::string::npos) << "the file name carries no directory";
  // The operation closed the caller's handle.
  EXPECT_FALSE((*handle)->ReadAllAndClose());
}

TEST_F(ProjectZipImportTest, HandleStaysTheCallersWhenTheServerCannotBeResolved) {
  auto handle = rt::UploadFile::Open(Write("kept.zip", "data"));
  ASSERT_TRUE(handle);
  // Index 5 selects a server that does not exist, so resolving the address fails before the file
  // is touched. The error is a GenericOpenAPIError although nothing was sent, unlike the error for
  // a missing parameter.
  auto bad = rt::WithContextValue(ctx(), tamsel::ContextServerIndex, 5);
  auto r = api().UploadProjectZipToInternalProvider(bad).ZipFile(*handle).Execute();
  ASSERT_FALSE(r);
  const auto* err = r.error().As<rt::GenericOpenAPIError>();
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "index 5 out of range 0");
  EXPECT_TRUE(fake_.Requests().empty());
  // Reading the full "data" proves two things: the handle was not closed, and its position had not
  // moved. The caller still has to close it, which this call does.
  auto rest = (*handle)->ReadAllAndClose();
  ASSERT_TRUE(rest) << ErrText(rest);
  EXPECT_EQ(*rest, "data");
}

TEST_F(ProjectZipImportTest, SendsOnlyWhatIsLeftOfAHalfReadHandle) {
  auto path = Write("half.zip", "HEADERpayload");
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Six bytes, the length of "HEADER", so the read below leaves the file position exactly at
  // "payload".
  char skip[6];
  ASSERT_EQ(std::fread(skip, 1, sizeof skip, f), sizeof skip);
  // Wraps the already opened file, position included. The path serves for the part's name and is
  // not reopened, or the upload would start from the beginning. The handle takes over closing the
  // file, so there is no fclose here.
  auto handle = std::make_shared<rt::UploadFile>(path, f);
  ASSERT_TRUE(St(api().UploadProjectZipToInternalProvider(ctx()).ZipFile(handle).Execute()));
  auto [body, boundary] = Sent();
  // The blank line that ends the part's headers, then the content, then the line break before the
  // closing boundary. Matching both edges shows that the part holds "payload" and nothing more.
  EXPECT_NE(body.find("\r\n\r\npayload\r\n"), std::string::npos) << body;
  EXPECT_EQ(body.find("HEADER"), std::string::npos) << body;
}

TEST_F(ProjectZipImportTest, EmptyFileOrNamelessHandleSendsNoPartButStillSends) {
  auto empty = rt::UploadFile::Open(Write("empty.zip", ""));
  ASSERT_TRUE(empty);
  // The loopback server refuses a form without parts (400); what matters is
  // that the request went out, and what it carried.
  auto answered = [](const core::Result<rt::ApiResponse<tamsel::ProjectInfoResponse>>& r) {
    // Takes a success or an API error as proof of an answer. A plain error, such as the one for a
    // missing parameter, counts as a failure.
    return r.has_value() || r.error().As<rt::GenericOpenAPIError>() != nullptr;
  };
  EXPECT_TRUE(answered(api().UploadProjectZipToInternalProvider(ctx()).ZipFile(*empty).Execute()));
  {
    auto [body, boundary] = Sent();
    // With no part the form shrinks to its closing delimiter. It has to be read before the next
    // import, which overwrites the recorder's slot.
    EXPECT_EQ(body, "--" + boundary + "--\r\n");
  }

  std::FILE* f = std::fopen(Write("nameless.zip", "data").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // This file does hold four bytes, so it is the empty name alone that keeps the part out. The
  // name comes from the handle's first argument, not from the file that was opened.
  EXPECT_TRUE(answered(
      api().UploadProjectZipToInternalProvider(ctx()).ZipFile(std::make_shared<rt::UploadFile>("", f)).Execute()));
  {
    auto [body, boundary] = Sent();
    EXPECT_EQ(body, "--" + boundary + "--\r\n");
  }
}

// ------------------------------------------------------------------ models

TEST(ProjectRecordTest, RequiredKeysAreCheckedInDeclarationOrderAtEveryDepth) {
  struct Case {
    std::string json;
    std::string message;
  };
  // Two rules show here. With both name and userId missing, the message names name, the earlier
  // one. Failures inside a nested record begin with the path to the field, such as
  // keyInfo.isOwner, while those on the record itself have no path, as in "imported is not a valid
  // ImportedStatus".
  const std::vector<Case> cases = {
      {R"({"id":"p","name":"n"})", "no value given for required property userId"},
      {R"({"id":"p"})", "no value given for required property name"},
      {R"({"id":"p","name":"n","userId":"u","keyInfo":{"id":"k","type":"ssh"}})",
       "keyInfo.isOwner: no value given for required property isOwner"},
      {R"({"id":"p","name":"n","userId":"u","extractionStatuses":{"statuses":{}}})",
       "extractionStatuses.total: no value given for required property total"},
      {R"({"id":"p","name":"n","userId":"u","gitInfo":{"owner":"o","host":"h","repo":"r","provider":"GitHub","protocol":"https"}})",
       "gitInfo.provider: GitHub is not a valid GitProviderEnum"},
      {R"({"id":"p","name":"n","userId":"u","extractionStatuses":{"total":1,"statuses":{"a":"done"}}})",
       "extractionStatuses.statuses.a: done is not a valid ExecutionStatusEnum"},
      {R"({"id":"p","name":"n","userId":"u","importedStatus":"imported"})", "imported is not a valid ImportedStatus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    tamsel::ProjectInfoResponse p{};
    // A marker value set before decoding. Most rows carry the name "n" and fail on a later key, so
    // a decoder that filled fields as it went would leave "n" behind.
    p.SetName("kept");
    auto st = p.UnmarshalJSON(c.json);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.message);
    EXPECT_EQ(p.GetName(), "kept") << "a failed decoding leaves the target as it was";
  }
}

TEST(ProjectRecordTest, NullableAndOptionalPartsKeepTheirThreeStates) {
  // Puts the states side by side: null in a required text, null in nullable fields, an empty list,
  // null in a field that is not nullable, and a key the record does not declare.
  auto p = MustDecode<tamsel::ProjectInfoResponse>(
      R"({"id":"p","name":null,"userId":"u","gitInfo":null,"importedStatus":null,"relatedProjects":[],)"
      R"("filterResults":null,"keyInfo":{"id":"k","isOwner":false,"type":"any text"},)"
      R"("extractionStatuses":{"total":2,"statuses":{"a":"requeued","b":"unknown"}},"undeclared":1})");
  // A null satisfies the required check, since the key is there, and reads as an empty text.
  // Encoding then writes "name":"" and not null, so this field does not survive a round trip
  // unchanged.
  EXPECT_EQ(p.GetName(), "");
  EXPECT_TRUE(p.HasGitInfo());
  EXPECT_EQ(p.GetGitInfoOk().first, nullptr);
  EXPECT_TRUE(p.HasImportedStatus());
  EXPECT_TRUE(p.HasRelatedProjects());
  // Here null counts as absent, in contrast to gitInfo, which remembers it. The encoded text below
  // accordingly leaves filterResults out and keeps "gitInfo":null.
  EXPECT_FALSE(p.HasFilterResults());
  EXPECT_FALSE(p.HasDescription());
  EXPECT_EQ(p.GetExtractionStatuses().GetStatuses().at("a"), tamsel::EXECUTIONSTATUSENUM_REQUEUED);
  EXPECT_EQ(
      MustEncode(p),
      R"({"extractionStatuses":{"statuses":{"a":"requeued","b":"unknown"},"total":2},"gitInfo":null,"id":"p",)"
      R"("importedStatus":null,"keyInfo":{"id":"k","isOwner":false,"type":"any text"},"name":"","relatedProjects":[],)"
      R"("userId":"u"})");

  // Walks one field through its states from a fresh record: unset leaves the key out,
  // SetGitInfoNil writes null, and UnsetGitInfo takes the key away again. The required keys are
  // written throughout.
  tamsel::ProjectInfoResponse never{};
  EXPECT_EQ(MustEncode(never), R"({"id":"","name":"","userId":""})");
  never.SetGitInfoNil();
  EXPECT_EQ(MustEncode(never), R"({"gitInfo":null,"id":"","name":"","userId":""})");
  never.UnsetGitInfo();
  EXPECT_EQ(MustEncode(never), R"({"id":"","name":"","userId":""})");
}

TEST(ProjectRequestTest, ConstructorsSetTheirDefaultsAndNothingElse) {
  struct Case {
    const char* name;
    // A function and not a finished text, so the record is built and encoded inside the loop,
    // under the trace that names its row.
    std::function<std::string()> encode;
    const char* json;
  };
  // Compares records made by their New... function with those made by braces. Defaults belong to
  // the function: a patch from it starts as {"name":""} and a pull as {"force":false}, while the
  // brace forms of both encode as {}.
  const std::vector<Case> cases = {
      {"creation takes only the name", [] { return MustEncode(tamsel::NewProjectInfoRequest("")); }, R"({"name":""})"},
      {"creation writes switches set to false, a set empty description and a null one",
       [] {
         auto r = tamsel::NewProjectInfoRequest("n");
         // The five setters share one signature, so their member pointers fit one list and each is
         // called on r with false. All five must then show up in the expected text, which fails if
         // one of them drops a false value.
         for (auto set :
              {&tamsel::ProjectInfoRequest::SetIsAutoSyncEnabled,
               &tamsel::ProjectInfoRequest::SetAgentValidateCompilation,
               &tamsel::ProjectInfoRequest::SetAgentValidateUnitTest,
               &tamsel::ProjectInfoRequest::SetAgentValidateBenchmark, &tamsel::ProjectInfoRequest::SetAutoPublish}) {
           (r.*set)(false);
         }
         r.SetDescription("");
         r.SetKeyIdNil();
         return MustEncode(r);
       },
       R"({"agentValidateBenchmark":false,"agentValidateCompilation":false,"agentValidateUnitTest":false,"autoPublish":false,)"
       R"("description":"","isAutoSyncEnabled":false,"keyId":null,"name":"n"})"},
      {"patch made by its constructor carries the empty name",
       [] { return MustEncode(tamsel::NewProjectPatchRequest()); }, R"({"name":""})"},
      {"patch made without it carries nothing", [] { return MustEncode(tamsel::ProjectPatchRequest{}); }, "{}"},
      {"patch writes a null owner",
       [] {
         // The name was not set here, but the constructor did so, which is why the expected text
         // holds an empty name next to the null owner.
         auto p = tamsel::NewProjectPatchRequest();
         p.SetUserIdNil();
         return MustEncode(p);
       },
       R"({"name":"","userId":null})"},
      {"pull defaults force to false", [] { return MustEncode(tamsel::NewProjectUpdateRequest()); },
       R"({"force":false})"},
      {"pull made without it has no force", [] { return MustEncode(tamsel::ProjectUpdateRequest{}); }, "{}"},
      {"branch switch with an empty branch", [] { return MustEncode(tamsel::NewResetProjectInfoRequest("")); },
       R"({"branchName":"","resetCorvaneGitBase":true})"},
      {"zip push has no provider unless set",
       [] { return MustEncode(tamsel::NewZipUploadToGitProviderRequest("g", "b", "m")); },
       R"({"commitMessage":"m","defaultBranchName":"b","gitUrl":"g"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.json);
  }
}

TEST(ProjectRequestTest, DecodersOfTheRequestsWithRequiredKeys) {
  tamsel::ResetProjectInfoRequest reset{};
  auto st = reset.UnmarshalJSON(R"({"baseSha":"abc"})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no value given for required property branchName");

  tamsel::ProjectRelatedRequest related{};
  // A list under an unknown key does not stand in for the required one: "ids" is ignored and
  // relatedProjectIds is reported as missing.
  st = related.UnmarshalJSON(R"({"ids":[]})");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "no value given for required property relatedProjectIds");

  // The surplus key is dropped without an error, and the switches that were not in the text stay
  // unset after decoding, so they are not written back.
  auto info = MustDecode<tamsel::ProjectInfoRequest>(R"({"name":"n","surplus":true})");
  EXPECT_EQ(MustEncode(info), R"({"name":"n"})");
}

TEST(ProjectViewModelTest, PushResultAndUserLinesKeepTheirOptionalShapes) {
  auto push = MustDecode<tamsel::GitProviderPushResponse>(R"({"status":"success","branch":"main"})");
  EXPECT_FALSE(push.HasMergeConflict());
  EXPECT_FALSE(push.HasMergeConflictFiles());
  EXPECT_FALSE(push.HasMessage());
  // An empty list that was set is written as [], and the null message set next is written as null.
  // mergeConflict was not touched and stays out of the text.
  push.SetMergeConflictFiles({});
  push.SetMessageNil();
  EXPECT_EQ(MustEncode(push), R"({"branch":"main","mergeConflictFiles":[],"message":null,"status":"success"})");

  // The required messages key is present with null, which passes. It reads as an empty list, yet
  // encodes back as null and not [], so the two forms remain distinct inside the record.
  auto lines = MustDecode<tamsel::GitUserLinesResponse>(R"({"tool":"t","outputFilePath":"/o","messages":null})");
  EXPECT_TRUE(lines.GetMessages().empty());
  EXPECT_EQ(MustEncode(lines), R"({"messages":null,"outputFilePath":"/o","tool":"t"})");

  auto list = MustDecode<tamsel::GiteaFileListResponse>(R"({"files":{},"commitSha":"c"})");
  EXPECT_TRUE(list.GetFiles().empty());

  // The underscore spelling is the accepted one. The hyphenated docker-compose is refused, as the
  // table of undecodable replies shows.
  auto found = MustDecode<tamsel::ProjectFileSearchResponse>(
      R"({"files":[{"path":"compose.yml","language":"docker_compose"}],"languages":[]})");
  EXPECT_EQ(found.GetFiles().at(0).GetLanguage().String(), "docker_compose");
}

TEST(ProjectEnumerationTest, ListsHoldTheServiceValuesInOrder) {
  // The sizes are asserted before an element is read, so a shortened list fails cleanly instead of
  // being indexed past its end. A value added to an enumeration needs its count here changed too,
  // and one inserted early also shifts the positions checked.
  ASSERT_EQ(tamsel::AllowedExecutionStatusEnumEnumValues.size(), 9u);
  EXPECT_EQ(tamsel::AllowedExecutionStatusEnumEnumValues[4].String(), "requeued");
  ASSERT_EQ(tamsel::AllowedGitProviderEnumEnumValues.size(), 5u);
  EXPECT_EQ(tamsel::AllowedGitProviderEnumEnumValues[3].String(), "azure_devops");
  ASSERT_EQ(tamsel::AllowedStatusEnumValues.size(), 7u);
  EXPECT_EQ(tamsel::AllowedStatusEnumValues[0].String(), "ready");
  ASSERT_EQ(tamsel::AllowedImportedStatusEnumValues.size(), 3u);
  ASSERT_EQ(tamsel::AllowedLanguageEnumValues.size(), 26u);
  EXPECT_EQ(tamsel::AllowedLanguageEnumValues.back().String(), "unsupported");
  ASSERT_EQ(tamsel::AllowedDocumentTypeEnumValues.size(), 79u);
  EXPECT_EQ(tamsel::AllowedDocumentTypeEnumValues[71].String(), "docker_compose");
  EXPECT_EQ(tamsel::AllowedDocumentTypeEnumValues.back().String(), "tar");

  // The same word is valid in one enumeration and not in the other, and the check two lines down
  // is sensitive to case: "GitHub" is not a listed provider. Constructing an invalid value is
  // allowed, and IsValid is what reports it.
  EXPECT_FALSE(tamsel::Status("requeued").IsValid());
  EXPECT_TRUE(tamsel::ExecutionStatusEnum("requeued").IsValid());
  EXPECT_FALSE(tamsel::GitProviderEnum("GitHub").IsValid());

  tamsel::Status s("ready");
  // Decoding is where an unlisted value is refused. The target keeps "ready", the same rule the
  // project record follows when its decoding fails.
  auto st = s.UnmarshalJSON(R"("unknown")");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "unknown is not a valid Status");
  EXPECT_EQ(s.String(), "ready");
  EXPECT_EQ(MustEncode(tamsel::DocumentType("not-listed")), R"("not-listed")") << "encoding is unchecked";
}

}  // namespace projects_test
