// The facade over the main platform service: the interface commands call and
// its implementation over the generated client and hand-built requests.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/presets.h"
#include "internal/corvane/prompts.h"
#include "internal/corvane/records.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/versions.h"
#include "internal/httpx/httpx.h"

namespace clients::tamsel {
class APIClient;
}
namespace clients::sorbel {
class APIClient;
}

namespace corvane {

// Operations in byte order of their names.
class Tamsel {
 public:
  virtual ~Tamsel() = default;

  virtual core::Result<ProjectComparison> CompareProject(const core::Context& ctx, const std::string& projectID) = 0;
  virtual core::Result<Key> CreateKey(const core::Context& ctx, CreateKeyRequest req) = 0;
  virtual core::Status DeleteKey(const core::Context& ctx, const std::string& keyID) = 0;
  virtual core::Status DeleteProject(const core::Context& ctx, const std::string& projectID) = 0;
  virtual core::Status EnableAutoSync(const core::Context& ctx, const std::string& projectID) = 0;
  // The id of the user the API key belongs to, from the user service.
  virtual core::Result<std::string> GetCurrentUserID(const core::Context& ctx) = 0;
  virtual core::Result<ProcessStatus> GetDirectProcessStatus(const core::Context& ctx,
                                                             const std::string& processID) = 0;
  virtual core::Result<std::vector<LogEntry>> GetLogGroup(const core::Context& ctx, const std::string& logGroupID) = 0;
  // The status of an AI-application run, through its process when it has one.
  virtual core::Result<ProcessStatus> GetProcessStatus(const core::Context& ctx, const std::string& runID) = 0;
  virtual core::Result<Project> GetProject(const core::Context& ctx, const std::string& projectID) = 0;
  virtual core::Result<Project> ImportProject(const core::Context& ctx, ImportProjectRequest req) = 0;
  virtual core::Result<std::vector<Key>> ListKeys(const core::Context& ctx) = 0;
  virtual core::Result<PaginatedProjects> ListProjects(const core::Context& ctx, ListProjectsParams params) = 0;
  virtual core::Result<std::vector<Runner>> ListRunners(const core::Context& ctx) = 0;
  virtual core::Result<Project> PullProject(const core::Context& ctx, const std::string& projectID, bool force) = 0;
  virtual core::Result<std::string> ResolveProjectID(const core::Context& ctx, const std::string& idOrName) = 0;
  virtual core::Status SetProjectRunner(const core::Context& ctx, const std::string& projectID,
                                        const std::string& runnerName) = 0;
  virtual core::Result<Project> SwitchProjectBranch(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& branch, const std::string& baseSha) = 0;
  virtual core::Status UpdateProjectCommands(const core::Context& ctx, const std::string& projectID,
                                             ValidationCommands commands) = 0;
  // Targets, versions, scoring and validation.
  virtual core::Result<PaginatedConstructs> ListConstructs(const core::Context& ctx, ListConstructsParams params) = 0;
  virtual core::Result<Construct> CreateConstruct(const core::Context& ctx, const std::string& projectID,
                                                  CreateConstructRequest req) = 0;
  virtual core::Result<ExtractConstructsResponse> ExtractConstructs(const core::Context& ctx,
                                                                    const std::string& projectID,
                                                                    ExtractConstructsRequest req) = 0;
  virtual core::Status DeleteConstruct(const core::Context& ctx, const std::string& constructID) = 0;
  // No version ids (nullopt) switches every version of the target.
  virtual core::Status ToggleTargetSpecs(const core::Context& ctx, const std::string& constructID, bool enable,
                                         std::optional<std::vector<std::string>> specIDs) = 0;
  virtual core::Result<SpecScoresMap> GetSpecScores(const core::Context& ctx, GetSpecScoresRequest req) = 0;
  virtual core::Result<ScoresResponse> GetScores(const core::Context& ctx, GetScoresRequest req) = 0;
  virtual core::Result<CreateVersionResponse> CreateVersion(const core::Context& ctx, CreateVersionRequest req) = 0;
  virtual core::Result<CreateVersionResponse> CreateGAVersion(const core::Context& ctx, CreateGAVersionRequest req) = 0;
  virtual core::Result<ValidationResultsMap> GetValidationResults(const core::Context& ctx,
                                                                  GetValidationResultsRequest req) = 0;
  virtual core::Result<ValidationRunResponse> RunValidation(const core::Context& ctx, const std::string& projectID,
                                                            RunValidationRequest req, const std::string& workerName,
                                                            const std::string& workerUserID) = 0;
  virtual core::Result<ScoringRunResponse> RunScoring(const core::Context& ctx, RunScoringRequest req) = 0;
  virtual core::Result<ScoringRunResponse> RunComparisonScoring(const core::Context& ctx, RunScoringRequest req) = 0;
  virtual core::Result<VersionDiff> GetVersionDiff(const core::Context& ctx, const std::string& versionID) = 0;
  // Platform-wide prompts of one task type ("code-generation", "scoring"), all
  // of them; an empty type lists every prompt.
  virtual core::Result<std::vector<GlobalPrompt>> ListGlobalPrompts(const core::Context& ctx,
                                                                    const std::string& taskType) = 0;
  // Discovery runs, experiments and versions.
  virtual core::Result<DiscoveryRun> CreateDiscoveryRun(const core::Context& ctx, CreateDiscoveryRunParams params) = 0;
  virtual core::Result<PaginatedDiscoveryRuns> ListDiscoveryRuns(const core::Context& ctx, const std::string& projectID,
                                                                 ListDiscoveryParams params) = 0;
  virtual core::Result<DiscoveryRun> GetDiscoveryRun(const core::Context& ctx, const std::string& runID) = 0;
  virtual core::Result<DiscoveryRun> UpdateDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                        UpdateDiscoveryRunParams params) = 0;
  virtual core::Status DeleteDiscoveryRun(const core::Context& ctx, const std::string& runID) = 0;
  virtual core::Result<DiscoveryRun> ContinueDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                          std::int64_t additionalVersions) = 0;
  virtual core::Result<DiscoveryRun> UpdateDiscoveryRunBaseline(const core::Context& ctx, const std::string& runID,
                                                                BaselineUpdateParams params) = 0;
  virtual core::Result<DiscoveryDispatch> ExecuteDiscoveryBaseline(const core::Context& ctx,
                                                                   const std::string& runID) = 0;
  virtual core::Result<DiscoveryRun> UpdateDiscoveryMetricsSchema(const core::Context& ctx, const std::string& runID,
                                                                  std::vector<MetricDescriptor> schema) = 0;
  virtual core::Result<PaginatedDiscoveryVersions> ListDiscoveryVersions(const core::Context& ctx,
                                                                         const std::string& runID,
                                                                         ListDiscoveryParams params) = 0;
  virtual core::Result<DiscoveryVersion> GetDiscoveryVersion(const core::Context& ctx,
                                                             const std::string& versionID) = 0;
  virtual core::Result<DiscoveryVersion> CreateDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                                CreateDiscoveryVersionParams params) = 0;
  virtual core::Result<DiscoveryVersion> UpdateDiscoveryVersion(const core::Context& ctx,
                                                                const std::string& versionID,
                                                                UpdateDiscoveryVersionParams params) = 0;
  virtual core::Result<DiscoveryDispatch> ExecuteDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                                  const std::string& versionID) = 0;
  virtual core::Result<PaginatedDiscoveryExperiments> ListDiscoveryExperiments(const core::Context& ctx,
                                                                               const std::string& runID,
                                                                               ListDiscoveryParams params) = 0;
  virtual core::Result<DiscoveryExperiment> GetDiscoveryExperiment(const core::Context& ctx,
                                                                   const std::string& experimentID) = 0;
  virtual core::Result<DiscoveryExperiment> CreateDiscoveryExperiment(const core::Context& ctx,
                                                                      const std::string& runID,
                                                                      CreateDiscoveryExperimentParams params) = 0;
  virtual core::Result<DiscoveryExperiment> UpdateDiscoveryExperiment(const core::Context& ctx,
                                                                      const std::string& experimentID,
                                                                      UpdateDiscoveryExperimentParams params) = 0;
  virtual core::Status DeleteDiscoveryExperiment(const core::Context& ctx, const std::string& experimentID) = 0;
  // The deployment's own service logs, one page a call.
  virtual core::Result<std::vector<LogServiceInfo>> ListLogServices(const core::Context& ctx) = 0;
  virtual core::Result<PlatformLogsPage> GetPlatformLogs(const core::Context& ctx, PlatformLogsParams params) = 0;
  // Metric values of a discovery run and the names of a project's metrics.
  virtual core::Result<PaginatedDiscoveryMetricValues> SearchDiscoveryMetricValues(const core::Context& ctx,
                                                                                   const std::string& runID,
                                                                                   std::int64_t page,
                                                                                   std::int64_t perPage) = 0;
  virtual core::Result<std::vector<DiscoveryMetricValue>> SearchAllDiscoveryMetricValues(const core::Context& ctx,
                                                                                         const std::string& runID) = 0;
  // Metric id to metric name.
  virtual core::Result<std::map<std::string, std::string>> ListProjectMetricNames(const core::Context& ctx,
                                                                                  const std::string& projectID) = 0;
  // The user's stored contexts.
  virtual core::Result<PaginatedContexts> ListContexts(const core::Context& ctx, ListContextsParams p) = 0;
  virtual core::Result<AgentContext> GetContext(const core::Context& ctx, const std::string& contextID) = 0;
  virtual core::Result<AgentContext> CreateContext(const core::Context& ctx, CreateContextParams p) = 0;
  virtual core::Result<AgentContext> UpdateContext(const core::Context& ctx, const std::string& contextID,
                                                   UpdateContextParams p) = 0;
  virtual core::Status DeleteContext(const core::Context& ctx, const std::string& contextID) = 0;
  virtual core::Result<corvane::ContextUsage> ContextUsage(const core::Context& ctx) = 0;

  // Changesets: staged changes, their pushes and pull requests.
  virtual core::Result<PaginatedChangesets> ListProjectChangesets(const core::Context& ctx,
                                                                  const std::string& projectID,
                                                                  ListChangesetsParams params) = 0;
  virtual core::Result<Changeset> GetChangeset(const core::Context& ctx, const std::string& projectID,
                                               const std::string& changesetID) = 0;
  virtual core::Result<ChangesetVersionsResponse> GetChangesetVersions(const core::Context& ctx,
                                                                       const std::string& projectID,
                                                                       const std::string& changesetID) = 0;
  // The service's verdict on the push; CheckPush tells whether it went through.
  virtual core::Result<PushResult> PushChangesetToGitProvider(const core::Context& ctx, const std::string& projectID,
                                                              const std::string& changesetID,
                                                              PushToGitProviderRequest req) = 0;
  virtual core::Status SyncChangeset(const core::Context& ctx, const std::string& projectID,
                                     const std::string& changesetID) = 0;
  // Opens the pull request and reads the changeset back.
  virtual core::Result<Changeset> CreatePullRequest(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& changesetID, CreatePullRequestRequest req) = 0;
  virtual core::Result<ChangesetResponse> CreateChangesetFromSpecs(const core::Context& ctx,
                                                                   const std::string& projectID,
                                                                   CreateChangesetRequest req) = 0;
  // Empty SHAs: the changeset's base, and its newest version.
  virtual core::Result<ChangesetDiff> GetChangesetDiff(const core::Context& ctx, const std::string& projectID,
                                                       const std::string& changesetID, std::string baseSha,
                                                       std::string headSha) = 0;
  virtual core::Result<PRDetails> GetChangesetPRDetails(const core::Context& ctx, const std::string& projectID,
                                                        const std::string& changesetID) = 0;
  // Polls every 2 seconds until the pushed branch exists (one sync request
  // after the third miss); the last changeset read. When the wait fails
  // (time-out, a failed read, the context), `lastRead` receives the last
  // changeset read, or none when the last read failed.
  virtual core::Result<Changeset> AwaitChangesetPublished(const core::Context& ctx, const std::string& projectID,
                                                          const std::string& changesetID,
                                                          std::chrono::nanoseconds timeout,
                                                          std::optional<Changeset>* lastRead = nullptr) = 0;
  // The push and the pull request as the service answers them, nothing read
  // back. A pull request the service reports as failed is an error.
  virtual core::Result<PushToGitResponse> PushChangesetToGitRaw(const core::Context& ctx,
                                                                const std::string& projectID,
                                                                const std::string& changesetID,
                                                                PushToGitRequest req) = 0;
  virtual core::Result<CreatePRResponse> CreatePullRequestRaw(const core::Context& ctx, const std::string& projectID,
                                                              const std::string& changesetID,
                                                              CreatePRRequest req) = 0;

  // Default models by role and the task models, from the model gateway's
  // presets (not from this service); the gateway's error comes back as it is.
  virtual core::Result<GlobalDefaultModels> GetGlobalDefaultModels(const core::Context& ctx) = 0;
  virtual core::Result<ModelPreferences> GetModelPreferences(const core::Context& ctx) = 0;
  // The same list whatever the task type.
  virtual core::Result<std::vector<AIModel>> ListTaskModels(const core::Context& ctx, const std::string& taskType) = 0;

  // Optimisation runs and their solutions.
  virtual core::Result<OptimisationResponse> CreateOptimisation(const core::Context& ctx,
                                                                const std::string& projectID,
                                                                CreateOptimisationRequest req) = 0;
  // Page numbers go as given; empty filters are not sent.
  virtual core::Result<PaginatedOptimisationsResponse> ListOptimisations(const core::Context& ctx, std::int64_t page,
                                                                         std::int64_t perPage,
                                                                         const std::string& projectID,
                                                                         const std::string& search,
                                                                         const std::string& userID) = 0;
  virtual core::Result<OptimisationResponse> GetOptimisation(const core::Context& ctx,
                                                             const std::string& optimisationID) = 0;
  virtual core::Result<ProcessStatusResponse> GetOptimisationStatus(const core::Context& ctx,
                                                                    const std::string& optimisationID) = 0;
  // The best solution per metric (runtime, cpu, memory and whatever else the
  // service reports).
  virtual core::Result<BestSolutionsResponse> GetBestSolution(const core::Context& ctx,
                                                              const std::string& optimisationID) = 0;
  virtual core::Result<OptimisationResponse> StartOptimisation(const core::Context& ctx,
                                                               const std::string& optimisationID) = 0;
  virtual core::Status CancelOptimisation(const core::Context& ctx, const std::string& optimisationID) = 0;
  virtual core::Result<PaginatedSolutionsResponse> ListSolutions(const core::Context& ctx,
                                                                 const std::string& optimisationID,
                                                                 std::int64_t page, std::int64_t perPage) = 0;
  virtual core::Result<Solution> GetSolution(const core::Context& ctx, const std::string& solutionID) = 0;
  // An empty runner name leaves the choice of runner to the service.
  virtual core::Status EvaluateSolution(const core::Context& ctx, const std::string& solutionID,
                                        std::int64_t repetitions, const std::string& runnerName) = 0;
  virtual core::Status DeleteSolution(const core::Context& ctx, const std::string& solutionID) = 0;
};

class TamselClient : public Tamsel {
 public:
  core::Result<ProjectComparison> CompareProject(const core::Context& ctx, const std::string& projectID) override;
  core::Result<Key> CreateKey(const core::Context& ctx, CreateKeyRequest req) override;
  core::Status DeleteKey(const core::Context& ctx, const std::string& keyID) override;
  core::Status DeleteProject(const core::Context& ctx, const std::string& projectID) override;
  core::Status EnableAutoSync(const core::Context& ctx, const std::string& projectID) override;
  core::Result<std::string> GetCurrentUserID(const core::Context& ctx) override;
  core::Result<ProcessStatus> GetDirectProcessStatus(const core::Context& ctx, const std::string& processID) override;
  core::Result<std::vector<LogEntry>> GetLogGroup(const core::Context& ctx, const std::string& logGroupID) override;
  core::Result<ProcessStatus> GetProcessStatus(const core::Context& ctx, const std::string& runID) override;
  core::Result<Project> GetProject(const core::Context& ctx, const std::string& projectID) override;
  core::Result<Project> ImportProject(const core::Context& ctx, ImportProjectRequest req) override;
  core::Result<std::vector<Key>> ListKeys(const core::Context& ctx) override;
  core::Result<PaginatedProjects> ListProjects(const core::Context& ctx, ListProjectsParams params) override;
  core::Result<std::vector<Runner>> ListRunners(const core::Context& ctx) override;
  core::Result<Project> PullProject(const core::Context& ctx, const std::string& projectID, bool force) override;
  core::Result<std::string> ResolveProjectID(const core::Context& ctx, const std::string& idOrName) override;
  core::Status SetProjectRunner(const core::Context& ctx, const std::string& projectID,
                                const std::string& runnerName) override;
  core::Result<Project> SwitchProjectBranch(const core::Context& ctx, const std::string& projectID,
                                            const std::string& branch, const std::string& baseSha) override;
  core::Status UpdateProjectCommands(const core::Context& ctx, const std::string& projectID,
                                     ValidationCommands commands) override;

  core::Result<PaginatedConstructs> ListConstructs(const core::Context& ctx, ListConstructsParams params) override;
  core::Result<Construct> CreateConstruct(const core::Context& ctx, const std::string& projectID,
                                          CreateConstructRequest req) override;
  core::Result<ExtractConstructsResponse> ExtractConstructs(const core::Context& ctx, const std::string& projectID,
                                                            ExtractConstructsRequest req) override;
  core::Status DeleteConstruct(const core::Context& ctx, const std::string& constructID) override;
  core::Status ToggleTargetSpecs(const core::Context& ctx, const std::string& constructID, bool enable,
                                 std::optional<std::vector<std::string>> specIDs) override;
  core::Result<SpecScoresMap> GetSpecScores(const core::Context& ctx, GetSpecScoresRequest req) override;
  core::Result<ScoresResponse> GetScores(const core::Context& ctx, GetScoresRequest req) override;
  core::Result<CreateVersionResponse> CreateVersion(const core::Context& ctx, CreateVersionRequest req) override;
  core::Result<CreateVersionResponse> CreateGAVersion(const core::Context& ctx, CreateGAVersionRequest req) override;
  core::Result<ValidationResultsMap> GetValidationResults(const core::Context& ctx,
                                                          GetValidationResultsRequest req) override;
  core::Result<ValidationRunResponse> RunValidation(const core::Context& ctx, const std::string& projectID,
                                                    RunValidationRequest req, const std::string& workerName,
                                                    const std::string& workerUserID) override;
  core::Result<ScoringRunResponse> RunScoring(const core::Context& ctx, RunScoringRequest req) override;
  core::Result<ScoringRunResponse> RunComparisonScoring(const core::Context& ctx, RunScoringRequest req) override;
  core::Result<VersionDiff> GetVersionDiff(const core::Context& ctx, const std::string& versionID) override;
  core::Result<std::vector<GlobalPrompt>> ListGlobalPrompts(const core::Context& ctx,
                                                            const std::string& taskType) override;
  core::Result<PaginatedChangesets> ListProjectChangesets(const core::Context& ctx,
                                                                  const std::string& projectID,
                                                                  ListChangesetsParams params) override;
  core::Result<Changeset> GetChangeset(const core::Context& ctx, const std::string& projectID,
                                               const std::string& changesetID) override;
  core::Result<ChangesetVersionsResponse> GetChangesetVersions(const core::Context& ctx,
                                                                       const std::string& projectID,
                                                                       const std::string& changesetID) override;
  core::Result<PushResult> PushChangesetToGitProvider(const core::Context& ctx, const std::string& projectID,
                                                              const std::string& changesetID,
                                                              PushToGitProviderRequest req) override;
  core::Status SyncChangeset(const core::Context& ctx, const std::string& projectID,
                                     const std::string& changesetID) override;
  core::Result<Changeset> CreatePullRequest(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& changesetID, CreatePullRequestRequest req) override;
  core::Result<ChangesetResponse> CreateChangesetFromSpecs(const core::Context& ctx,
                                                                   const std::string& projectID,
                                                                   CreateChangesetRequest req) override;
  core::Result<ChangesetDiff> GetChangesetDiff(const core::Context& ctx, const std::string& projectID,
                                                       const std::string& changesetID, std::string baseSha,
                                                       std::string headSha) override;
  core::Result<PRDetails> GetChangesetPRDetails(const core::Context& ctx, const std::string& projectID,
                                                        const std::string& changesetID) override;
  core::Result<Changeset> AwaitChangesetPublished(const core::Context& ctx, const std::string& projectID,
                                                  const std::string& changesetID, std::chrono::nanoseconds timeout,
                                                  std::optional<Changeset>* lastRead = nullptr) override;
  core::Result<PushToGitResponse> PushChangesetToGitRaw(const core::Context& ctx, const std::string& projectID,
                                                        const std::string& changesetID, PushToGitRequest req) override;
  core::Result<CreatePRResponse> CreatePullRequestRaw(const core::Context& ctx, const std::string& projectID,
                                                      const std::string& changesetID, CreatePRRequest req) override;

  core::Result<OptimisationResponse> CreateOptimisation(const core::Context& ctx, const std::string& projectID,
                                                        CreateOptimisationRequest req) override;
  core::Result<PaginatedOptimisationsResponse> ListOptimisations(const core::Context& ctx, std::int64_t page,
                                                                 std::int64_t perPage, const std::string& projectID,
                                                                 const std::string& search,
                                                                 const std::string& userID) override;
  core::Result<OptimisationResponse> GetOptimisation(const core::Context& ctx,
                                                     const std::string& optimisationID) override;
  core::Result<ProcessStatusResponse> GetOptimisationStatus(const core::Context& ctx,
                                                            const std::string& optimisationID) override;
  core::Result<BestSolutionsResponse> GetBestSolution(const core::Context& ctx,
                                                      const std::string& optimisationID) override;
  core::Result<OptimisationResponse> StartOptimisation(const core::Context& ctx,
                                                       const std::string& optimisationID) override;
  core::Status CancelOptimisation(const core::Context& ctx, const std::string& optimisationID) override;
  core::Result<PaginatedSolutionsResponse> ListSolutions(const core::Context& ctx, const std::string& optimisationID,
                                                         std::int64_t page, std::int64_t perPage) override;
  core::Result<Solution> GetSolution(const core::Context& ctx, const std::string& solutionID) override;
  core::Status EvaluateSolution(const core::Context& ctx, const std::string& solutionID, std::int64_t repetitions,
                                const std::string& runnerName) override;
  core::Status DeleteSolution(const core::Context& ctx, const std::string& solutionID) override;

  core::Result<DiscoveryRun> CreateDiscoveryRun(const core::Context& ctx, CreateDiscoveryRunParams params) override;
  core::Result<PaginatedDiscoveryRuns> ListDiscoveryRuns(const core::Context& ctx, const std::string& projectID,
                                                                 ListDiscoveryParams params) override;
  core::Result<DiscoveryRun> GetDiscoveryRun(const core::Context& ctx, const std::string& runID) override;
  core::Result<DiscoveryRun> UpdateDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                        UpdateDiscoveryRunParams params) override;
  core::Status DeleteDiscoveryRun(const core::Context& ctx, const std::string& runID) override;
  core::Result<DiscoveryRun> ContinueDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                          std::int64_t additionalVersions) override;
  core::Result<DiscoveryRun> UpdateDiscoveryRunBaseline(const core::Context& ctx, const std::string& runID,
                                                                BaselineUpdateParams params) override;
  core::Result<DiscoveryDispatch> ExecuteDiscoveryBaseline(const core::Context& ctx,
                                                                   const std::string& runID) override;
  core::Result<DiscoveryRun> UpdateDiscoveryMetricsSchema(const core::Context& ctx, const std::string& runID,
                                                                  std::vector<MetricDescriptor> schema) override;
  core::Result<PaginatedDiscoveryVersions> ListDiscoveryVersions(const core::Context& ctx,
                                                                         const std::string& runID,
                                                                         ListDiscoveryParams params) override;
  core::Result<DiscoveryVersion> GetDiscoveryVersion(const core::Context& ctx,
                                                             const std::string& versionID) override;
  core::Result<DiscoveryVersion> CreateDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                                CreateDiscoveryVersionParams params) override;
  core::Result<DiscoveryVersion> UpdateDiscoveryVersion(const core::Context& ctx,
                                                                const std::string& versionID,
                                                                UpdateDiscoveryVersionParams params) override;
  core::Result<DiscoveryDispatch> ExecuteDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                                  const std::string& versionID) override;
  core::Result<PaginatedDiscoveryExperiments> ListDiscoveryExperiments(const core::Context& ctx,
                                                                               const std::string& runID,
                                                                               ListDiscoveryParams params) override;
  core::Result<DiscoveryExperiment> GetDiscoveryExperiment(const core::Context& ctx,
                                                                   const std::string& experimentID) override;
  core::Result<DiscoveryExperiment> CreateDiscoveryExperiment(const core::Context& ctx,
                                                                      const std::string& runID,
                                                                      CreateDiscoveryExperimentParams params) override;
  core::Result<DiscoveryExperiment> UpdateDiscoveryExperiment(const core::Context& ctx,
                                                                      const std::string& experimentID,
                                                                      UpdateDiscoveryExperimentParams params) override;
  core::Status DeleteDiscoveryExperiment(const core::Context& ctx, const std::string& experimentID) override;
  core::Result<std::vector<LogServiceInfo>> ListLogServices(const core::Context& ctx) override;
  core::Result<PlatformLogsPage> GetPlatformLogs(const core::Context& ctx, PlatformLogsParams params) override;
  core::Result<PaginatedDiscoveryMetricValues> SearchDiscoveryMetricValues(const core::Context& ctx,
                                                                           const std::string& runID,
                                                                           std::int64_t page,
                                                                           std::int64_t perPage) override;
  core::Result<std::vector<DiscoveryMetricValue>> SearchAllDiscoveryMetricValues(const core::Context& ctx,
                                                                                 const std::string& runID) override;
  core::Result<std::map<std::string, std::string>> ListProjectMetricNames(const core::Context& ctx,
                                                                          const std::string& projectID) override;
  core::Result<PaginatedContexts> ListContexts(const core::Context& ctx, ListContextsParams p) override;
  core::Result<AgentContext> GetContext(const core::Context& ctx, const std::string& contextID) override;
  core::Result<AgentContext> CreateContext(const core::Context& ctx, CreateContextParams p) override;
  core::Result<AgentContext> UpdateContext(const core::Context& ctx, const std::string& contextID,
                                           UpdateContextParams p) override;
  core::Status DeleteContext(const core::Context& ctx, const std::string& contextID) override;
  core::Result<corvane::ContextUsage> ContextUsage(const core::Context& ctx) override;

  core::Result<GlobalDefaultModels> GetGlobalDefaultModels(const core::Context& ctx) override;
  core::Result<ModelPreferences> GetModelPreferences(const core::Context& ctx) override;
  core::Result<std::vector<AIModel>> ListTaskModels(const core::Context& ctx, const std::string& taskType) override;

  // The generated client every Tamsel operation goes through.
  std::shared_ptr<clients::tamsel::APIClient> api;

  std::string baseURL;
  std::string pindarURL;  // the user service, set by the factory
  // The client the generated client sends through; also for hand-built requests.
  std::shared_ptr<httpx::Client> http;
  // A model-gateway client of its own for the model preferences; set by the factory.
  std::shared_ptr<clients::sorbel::APIClient> llm;
};

// A wrapper for the Tamsel service at cfg.BaseURL; pindarURL stays empty until
// the factory sets it.
std::shared_ptr<TamselClient> NewTamselClient(ClientConfig cfg);

}  // namespace corvane
