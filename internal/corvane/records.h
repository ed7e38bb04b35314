// The facade's own data model for projects, git keys, runners, processes and
// log groups. These plain records are what the commands print; ToJSON gives
// the command line's JSON form, keys in declaration order and empty optional
// fields left out. ProjectService reads and changes the projects.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/core/json.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
class JSONStream;
}  // namespace core

namespace corvane {

using Json = core::Json;

struct Project {
  std::string ID;
  std::string Name;
  std::vector<std::string> Languages;  // the service sends none; kept for the printers
  std::int64_t NumberOfConstructs = 0;
  std::string GitURL;
  std::string GitBranch;
  std::string GitHash;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string UserID;
  std::string RunnerName;
  std::string CompileCommand;
  std::string TestCommand;       // "unitTestCommand"
  std::string BenchmarkCommand;  // "perfCommand"
};

struct PaginatedProjects {
  std::vector<Project> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t TotalPages = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
  std::int64_t Page = 0;
  std::int64_t PagingCounter = 0;
  std::optional<std::int64_t> PrevPage;
  std::optional<std::int64_t> NextPage;
};

using ProjectPage = StreamedPage<PaginatedProjects, Project>;

struct ListProjectsParams {
  std::int64_t Page = 0;
  std::int64_t PerPage = 0;
  std::string Search;
  std::vector<std::string> IDs;
  std::vector<std::string> Languages;
  std::vector<std::string> UserIDs;
  std::optional<bool> GitURLExists;
};

struct ImportProjectRequest {
  std::string Name;
  std::string GitURL;
  std::string GitBranch;
  std::string KeyID;
  std::optional<std::string> Description;
  bool IsAutoSyncEnabled = false;
  bool AgentValidateCompilation = false;
  bool AgentValidateUnitTest = false;
  bool AgentValidateBenchmark = false;
  bool AutoPublish = false;
};

struct ValidationCommands {
  std::string CompileCommand;
  std::string TestCommand;
  std::string BenchmarkCommand;
};

struct ProjectComparison {
  std::int64_t CommitsBehind = 0;
  std::string HeadCommitSha;
};

struct Key {
  std::string ID;
  std::string Name;
  std::string Provider;  // the key type as the service names it ("github_pat")
  std::string UserID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

// Deliberately has no JSON form: it carries the token, which must never be
// printed or logged.
struct CreateKeyRequest {
  std::string Name;
  std::string Provider;  // "github" (also when empty), "gitlab", "bitbucket", "azure"
  std::string Token;
  std::string Email;
  std::string Organization;
};

struct Runner {
  std::string Name;
  std::string UserID;
  std::string Status;
  std::int64_t NumOnline = 0;
  std::int64_t NumRegistered = 0;
};

struct ProcessStatus {
  std::string ID;
  std::string Status;
  std::string TaskType;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct LogEntry {
  std::string Timestamp;
  std::string Level;
  std::string Message;
};

Json ToJSON(const Project& p);
// The same document written straight into `js`, as js.Value(ToJSON(p))
// would write it, without building it first.
void StreamJSON(core::JSONStream& js, const Project& p);
Json ToJSON(const PaginatedProjects& p);
Json ToJSON(const ValidationCommands& c);
Json ToJSON(const ProjectComparison& c);
Json ToJSON(const Key& k);
Json ToJSON(const Runner& r);
Json ToJSON(const ProcessStatus& s);
Json ToJSON(const LogEntry& e);

// A JSON array of records, "[]" when empty.
template <class T>
Json ToJSONList(const std::vector<T>& items) {
  Json out = Json::Array();
  for (const auto& it : items) out.push_back(ToJSON(it));
  return out;
}

// Languages joined by ", ", or "-" when there are none.
std::string LanguageString(const std::vector<std::string>& languages);

// How much of a project's name the input has to be. A read may take a part
// of one name; a command that deletes or changes a project takes only a
// whole name (byte for byte, else equal once case is folded), since a part
// of another project's name would act on that project.
enum class NameMatch { kPartial, kWhole };

// Projects of the main service, and the current user (from the user service)
// whose projects a name is searched among first.
class ProjectService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<ProjectComparison> CompareProject(const core::Context& ctx, const std::string& projectID) const;
  core::Status DeleteProject(const core::Context& ctx, const std::string& projectID) const;
  core::Status EnableAutoSync(const core::Context& ctx, const std::string& projectID) const;
  // The id of the user the API key belongs to, from the user service.
  core::Result<std::string> GetCurrentUserID(const core::Context& ctx) const;
  // The same for a caller that goes on without it: empty when the look-up
  // failed, except that a look-up that timed out fails, naming its request,
  // since the requests after it would only wait out their own time-outs.
  core::Result<std::string> CurrentUserIDIfKnown(const core::Context& ctx) const;
  core::Result<Project> GetProject(const core::Context& ctx, const std::string& projectID) const;
  core::Result<Project> ImportProject(const core::Context& ctx, ImportProjectRequest req) const;
  core::Result<PaginatedProjects> ListProjects(const core::Context& ctx, ListProjectsParams params) const;
  // The same page, its records built as they are visited.
  core::Result<ProjectPage> StreamProjects(const core::Context& ctx, ListProjectsParams params) const;
  core::Result<Project> PullProject(const core::Context& ctx, const std::string& projectID, bool force) const;
  // See ResolveProjectIDWith (resolve.h).
  core::Result<std::string> ResolveProjectID(const core::Context& ctx, const std::string& idOrName,
                                             NameMatch match = NameMatch::kPartial) const;
  core::Status SetProjectRunner(const core::Context& ctx, const std::string& projectID,
                                const std::string& runnerName) const;
  core::Result<Project> SwitchProjectBranch(const core::Context& ctx, const std::string& projectID,
                                            const std::string& branch, const std::string& baseSha) const;
  core::Status UpdateProjectCommands(const core::Context& ctx, const std::string& projectID,
                                     ValidationCommands commands) const;
};

// Runners, and the processes that run on them with their log groups.
class ProcessService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<ProcessStatus> GetDirectProcessStatus(const core::Context& ctx, const std::string& processID) const;
  core::Result<std::vector<LogEntry>> GetLogGroup(const core::Context& ctx, const std::string& logGroupID) const;
  // GetLogGroup's lines, built one at a time as they are visited.
  core::Result<RecordStream<LogEntry>> StreamLogGroup(const core::Context& ctx, const std::string& logGroupID) const;
  // The status of an AI-application run, through its process when it has one.
  core::Result<ProcessStatus> GetProcessStatus(const core::Context& ctx, const std::string& runID) const;
  core::Result<std::vector<Runner>> ListRunners(const core::Context& ctx) const;
  // ListRunners' runners, built one at a time as they are visited.
  core::Result<RecordStream<Runner>> StreamRunners(const core::Context& ctx) const;
};

}  // namespace corvane
