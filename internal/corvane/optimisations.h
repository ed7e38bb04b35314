// Records of optimisation runs (the platform's benchmarked search for the
// best combination of target versions) and of their solutions. The
// service's 32-bit numbers are widened to 64 bits without rounding.
// OptimisationService calls the service for them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"

namespace core {
class Context;
}

namespace corvane {

// One target and the versions of it to combine.
struct OptimisationConstruct {
  std::string ConstructID;
  std::vector<std::string> SpecIDs;  // written as null when empty
};

struct CreateOptimisationRequest {
  std::vector<OptimisationConstruct> Constructs;
  // Construct filters, each {"type": ..., "params": {...}}; absent sends no
  // filter at all, an empty list sends an empty one.
  std::optional<std::vector<Json>> Filter;
  std::string Name;
  std::string CustomWorkerName;
  std::int64_t EvaluationRepetitions = 0;  // the service's default (10) when 0 or less
  bool CreateProcess = false;
  std::string UserID;
};

struct OptimisationResponse {
  std::string ID;
  std::string Name;
  std::string ProjectID;
  std::string ProcessID;
  std::string HardwareID;
  std::string UserID;
  std::string CustomWorkerName;
  std::int64_t EvaluationRepetitions = 0;
  std::vector<OptimisationConstruct> Constructs;
  std::string CreatedAt;
  std::string UpdatedAt;
  // The run's state as the reply gave it; kept for the start's outcome and
  // not written with the record.
  std::string Status;
};

struct PaginatedOptimisationsResponse {
  std::vector<OptimisationResponse> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t PagingCounter = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};

struct ProcessStatusResponse {
  std::string Status;
  std::string Message;
  std::optional<double> Progress;  // a percentage
  std::string StartedAt;
  std::string CompletedAt;
};

struct BestSolutionMetrics {
  std::string SolutionID;
  std::int64_t SolutionNumber = 0;
  double Runtime = 0;
  double CPU = 0;
  double Memory = 0;
  double TotalImprovement = 0;
};

struct BestSolutionsResponse {
  std::map<std::string, BestSolutionMetrics> BestSolutions;  // metric word -> best
};

struct SolutionItem {
  std::string ConstructID;
  std::string SpecID;
};

struct SolutionResultStats {
  double Mean = 0;
  double MeanAdjusted = 0;
  double Std = 0;
  double Min = 0;
  double Max = 0;
};

struct SolutionResults {
  std::map<std::string, std::vector<double>> Values;
  std::map<std::string, SolutionResultStats> Stats;
};

struct Solution {
  std::string ID;
  std::string OptimisationID;
  std::int64_t Number = 0;
  std::string Status;
  std::vector<SolutionItem> Items;
  std::optional<SolutionResults> Results;
  std::string CreatedAt;  // the service sends none
  std::string UpdatedAt;
};

struct PaginatedSolutionsResponse {
  std::vector<Solution> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t PagingCounter = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};

Json ToJSON(const OptimisationConstruct& c);
Json ToJSON(const OptimisationResponse& o);
Json ToJSON(const PaginatedOptimisationsResponse& p);
Json ToJSON(const ProcessStatusResponse& s);
Json ToJSON(const BestSolutionMetrics& m);
Json ToJSON(const BestSolutionsResponse& b);
Json ToJSON(const SolutionItem& i);
Json ToJSON(const SolutionResultStats& s);
Json ToJSON(const SolutionResults& r);
Json ToJSON(const Solution& s);
Json ToJSON(const PaginatedSolutionsResponse& p);

// The construct filters as the service reads them: each element must be an
// object with a known "type" and "params" that fit it. The wire text of the
// decoded filters, or "failed to convert optimisation filter: <why>".
core::Result<std::string> OptimisationFilterWire(const std::vector<Json>& filter);

// The best-solution map from the service's JSON text (metric word to an
// object); unknown keys are ignored, missing ones left at zero.
core::Result<BestSolutionsResponse> DecodeBestSolutions(const std::string& text);

// Optimisation runs and their solutions.
class OptimisationService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<OptimisationResponse> CreateOptimisation(const core::Context& ctx, const std::string& projectID,
                                                        CreateOptimisationRequest req) const;
  // A page of optimisations, its records built as they are visited. Page
  // numbers go as given; empty filters are not sent.
  core::Result<StreamedPage<PaginatedOptimisationsResponse, OptimisationResponse>> StreamOptimisations(
      const core::Context& ctx, std::int64_t page, std::int64_t perPage, const std::string& projectID,
      const std::string& search, const std::string& userID) const;
  core::Result<OptimisationResponse> GetOptimisation(const core::Context& ctx, const std::string& optimisationID) const;
  core::Result<ProcessStatusResponse> GetOptimisationStatus(const core::Context& ctx,
                                                            const std::string& optimisationID) const;
  // The best solution per metric (runtime, cpu, memory and whatever else the
  // service reports).
  core::Result<BestSolutionsResponse> GetBestSolution(const core::Context& ctx,
                                                      const std::string& optimisationID) const;
  core::Result<OptimisationResponse> StartOptimisation(const core::Context& ctx,
                                                       const std::string& optimisationID) const;
  core::Status CancelOptimisation(const core::Context& ctx, const std::string& optimisationID) const;
  core::Result<PaginatedSolutionsResponse> ListSolutions(const core::Context& ctx, const std::string& optimisationID,
                                                         std::int64_t page, std::int64_t perPage) const;
  core::Result<StreamedPage<PaginatedSolutionsResponse, Solution>> StreamSolutions(const core::Context& ctx,
                                                                                   const std::string& optimisationID,
                                                                                   std::int64_t page,
                                                                                   std::int64_t perPage) const;
  core::Result<Solution> GetSolution(const core::Context& ctx, const std::string& solutionID) const;
  // An empty runner name leaves the choice of runner to the service.
  core::Status EvaluateSolution(const core::Context& ctx, const std::string& solutionID, std::int64_t repetitions,
                                const std::string& runnerName) const;
  core::Status DeleteSolution(const core::Context& ctx, const std::string& solutionID) const;
};

}  // namespace corvane
