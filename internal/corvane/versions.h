// Records of version generation, scoring and validation. The service's
// 32-bit numbers are widened to 64 bits without rounding. VersionService
// calls the service for them and for the prompts they take.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/prompts.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace corvane {

using VersionMethod = std::string;
using ScoringMethod = std::string;
using ValidationType = std::string;

struct GetSpecScoresRequest {
  std::vector<std::string> SpecIDs;
  std::vector<std::string> Models;
  std::vector<std::string> PromptIDs;
};

struct GetScoresRequest {
  std::vector<std::string> SpecIDs;
  std::vector<std::string> Models;
  std::vector<std::string> ModelProviderIDs;
  std::vector<std::string> PromptIDs;
  std::vector<std::string> Subtasks;
};

struct RunScoringRequest {
  std::vector<std::string> SpecIDs;
  std::string ProjectID;
  std::vector<std::string> Models;
  std::vector<std::string> ModelProviderIDs;
  std::vector<std::string> PromptIDs;
  ScoringMethod Method;
  std::vector<Json> Filter;  // not sent; no command narrows a run by filters
};

struct CreateVersionRequest {
  std::string ProjectID;
  std::vector<std::string> SpecIDs;
  std::vector<Json> Filter;  // not sent, as for scoring
  std::vector<std::string> Models;
  std::vector<std::string> ModelProviderIDs;
  std::string PromptID;
  bool Align = false;
  VersionMethod Method;
  bool RawOutput = false;
  std::vector<std::string> Contexts;
};

struct CreateGAVersionRequest {
  std::string SpecID;
  std::vector<std::string> Models;
  std::vector<std::string> ModelProviderIDs;
  std::vector<std::string> Contexts;
  bool UseSiblings = false;
  bool UseSearch = false;
  std::int64_t PopulationSize = 0;
  std::int64_t GenerationSize = 0;
  std::string ObjectivePromptID;
  std::vector<std::string> MetricPromptIDs;
  bool LLMCodeScoring = false;
  std::string CustomWorkerUserID;
  bool RunCompilation = false;
  bool RunUnitTests = false;
  bool RunBenchmark = false;
};

struct RunValidationRequest {
  std::vector<ValidationType> Types;
  // Target id to the version ids to validate; absent for the whole project.
  std::optional<std::map<std::string, std::vector<std::string>>> Constructs;
  bool RunOriginal = false;
  // Neither is sent: validation runs the project's own commands.
  std::vector<Json> Filter;
  std::string CustomCommand;
};

struct AIRunResponse {
  std::string ID;
  std::string ProcessID;
  std::string Message;
  std::string Status;
};

struct CreateVersionResponse {
  std::string Message;
  std::vector<AIRunResponse> Docs;  // null when no run was started
};

struct VersionDiffEntry {
  std::string Path;
  std::string Status;
  std::int64_t Additions = 0;
  std::int64_t Deletions = 0;
  std::string Diff;
};

struct VersionDiff {
  std::string Original;
  std::vector<VersionDiffEntry> Diffs;
};

struct SpecScoreTask {
  std::string Task;
  double AggregatedScore = 0;
};

struct SpecScoreEntry {
  std::string SpecID;
  std::string SourceID;
  double AggregatedScore = 0;
  std::vector<SpecScoreTask> Scores;  // null when empty
};

struct ScoreModelResult {
  std::string Name;
  double Score = 0;
  std::string Description;
  std::string PromptID;
};

struct TaskScore {
  std::string Task;
  std::optional<double> AggregatedScore;
  std::vector<ScoreModelResult> Models;
  std::string Summary;
};

struct SpecScores {
  std::string SpecID;
  std::string SourceID;
  std::optional<double> AggregatedScore;
  std::vector<TaskScore> Scores;
};

using SpecScoresMap = std::map<std::string, SpecScoreEntry>;
using ScoresResponse = std::map<std::string, SpecScores>;

struct ScoringRunDoc {
  std::string ID;
  std::string ProjectID;
  std::string ProcessID;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct ScoringRunResponse {
  std::string Message;
  std::vector<ScoringRunDoc> Docs;
};

struct ValidationResult {
  std::string FilteringID;
  std::string Type;
  bool Passed = false;
  std::string Logs;
  double CPU = 0;
  std::optional<double> CPUTime;  // null when the service sent none
  double Memory = 0;
  double Runtime = 0;
};

using ValidationResultsMap = std::map<std::string, std::vector<ValidationResult>>;

// The versions whose validation results are asked for. It converts from the
// bare id list so callers written for that form keep working.
struct GetValidationResultsRequest {
  GetValidationResultsRequest() = default;
  GetValidationResultsRequest(std::vector<std::string> specIDs) : SpecIDs(std::move(specIDs)) {}  // NOLINT
  std::vector<std::string> SpecIDs;
};

struct ValidationRunResponse {
  std::string ID;
  std::string ProjectID;
  std::string ProcessID;
  std::vector<ValidationType> Types;  // null when empty
  std::map<std::string, std::vector<std::string>> Constructs;
  std::string CustomWorkerName;
  bool RunOriginal = false;
  std::string Status;
  std::string CreatedAt;
  std::string UpdatedAt;
};

Json ToJSON(const CreateVersionResponse& r);
Json ToJSON(const VersionDiff& d);
Json ToJSON(const SpecScoresMap& m);
Json ToJSON(const ScoresResponse& m);
Json ToJSON(const ScoringRunResponse& r);
Json ToJSON(const ValidationResultsMap& m);
Json ToJSON(const ValidationRunResponse& r);

// Version generation, scoring and validation, and the platform-wide prompts
// generation and scoring take.
class VersionService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<SpecScoresMap> GetSpecScores(const core::Context& ctx, GetSpecScoresRequest req) const;
  core::Result<ScoresResponse> GetScores(const core::Context& ctx, GetScoresRequest req) const;
  core::Result<CreateVersionResponse> CreateVersion(const core::Context& ctx, CreateVersionRequest req) const;
  core::Result<CreateVersionResponse> CreateGAVersion(const core::Context& ctx, CreateGAVersionRequest req) const;
  core::Result<ValidationResultsMap> GetValidationResults(const core::Context& ctx,
                                                          GetValidationResultsRequest req) const;
  core::Result<ValidationRunResponse> RunValidation(const core::Context& ctx, const std::string& projectID,
                                                    RunValidationRequest req, const std::string& workerName,
                                                    const std::string& workerUserID) const;
  core::Result<ScoringRunResponse> RunScoring(const core::Context& ctx, RunScoringRequest req) const;
  core::Result<ScoringRunResponse> RunComparisonScoring(const core::Context& ctx, RunScoringRequest req) const;
  core::Result<VersionDiff> GetVersionDiff(const core::Context& ctx, const std::string& versionID) const;
  // Platform-wide prompts of one task type ("code-generation", "scoring"), all
  // of them; an empty type lists every prompt.
  core::Result<std::vector<GlobalPrompt>> ListGlobalPrompts(const core::Context& ctx,
                                                            const std::string& taskType) const;
};

}  // namespace corvane
