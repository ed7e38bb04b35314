// Records of targets (the service's constructs) and their versions (specs).
// Their JSON form is the command line's JSON output: keys in declaration
// order, optional ones left out when empty. ConstructService calls the
// service for them.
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

struct ConstructTag {
  std::string ID;
  std::string Name;
};

struct ConstructSpecDiff {
  std::int64_t Insertions = 0;
  std::int64_t Deletions = 0;
};

struct ConstructBenchmark {
  std::optional<double> Runtime;
  std::optional<double> CPUTime;
  std::optional<double> Memory;
};

struct ConstructSpec {
  std::string ID;
  std::string Name;
  std::string AIRunID;
  std::string LLMModel;
  std::string ModelProviderID;
  std::string Content;
  bool Enabled = false;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::optional<ConstructSpecDiff> Diff;
  std::vector<ConstructTag> Tags;
  std::optional<double> Runtime;
  std::optional<double> CPUTime;
  std::optional<double> Memory;
  std::optional<ConstructBenchmark> BenchmarkResult;
};

struct Construct {
  std::string ID;
  std::string OriginalSpecID;
  std::string File;
  std::int64_t Lineno = 0;
  std::int64_t EndLineno = 0;
  std::string Language;
  bool Enabled = false;
  std::int64_t Tokens = 0;
  std::string ExtractionID;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::vector<ConstructTag> Tags;
  std::map<std::string, bool> FilterResults;
  std::vector<ConstructSpec> CustomSpecs;
};

struct PaginatedConstructs {
  std::vector<Construct> Docs;  // written as [] when empty
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t Page = 0;
  std::int64_t TotalPages = 0;
  std::int64_t PagingCounter = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};

struct ListConstructsParams {
  std::string ProjectID;
  std::int64_t Page = 0;     // 0 means 1
  std::int64_t PerPage = 0;  // 0 means 20
  std::string SortBy;
  bool Descending = false;
  std::vector<std::string> Files;
  std::vector<std::string> Languages;
  std::vector<std::string> Tags;
};

struct CreateConstructRequest {
  std::string File;
  std::int64_t Lineno = 0;
  std::int64_t EndLineno = 0;
  bool Enabled = false;
  std::string Language;
  std::vector<std::string> Tags;  // not sent: the service takes tags elsewhere
};

struct ExtractConstructsRequest {
  std::string Method;  // "agent" when empty
  std::string InitialMessage;
  std::string LlmType;
};

struct ExtractConstructsResponse {
  std::string ID;
  std::string ProjectID;
  std::string ProcessID;
  std::optional<std::vector<std::string>> Queries;
  std::string Status;
  std::optional<std::int64_t> NumOfConstructs;
  std::string Method;
  std::string AgentRunID;
  std::string InitialMessage;
  std::string CreatedAt;
  std::string UpdatedAt;
};

Json ToJSON(const ConstructTag& t);
Json ToJSON(const ConstructSpec& s);
Json ToJSON(const Construct& c);
Json ToJSON(const PaginatedConstructs& p);
Json ToJSON(const ExtractConstructsResponse& r);

// Targets (the service's constructs) and the switching of their versions.
class ConstructService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<PaginatedConstructs> ListConstructs(const core::Context& ctx, ListConstructsParams params) const;
  // The same page, its records built as they are visited.
  core::Result<StreamedPage<PaginatedConstructs, Construct>> StreamConstructs(const core::Context& ctx,
                                                                              ListConstructsParams params) const;
  core::Result<Construct> CreateConstruct(const core::Context& ctx, const std::string& projectID,
                                          CreateConstructRequest req) const;
  core::Result<ExtractConstructsResponse> ExtractConstructs(const core::Context& ctx, const std::string& projectID,
                                                            ExtractConstructsRequest req) const;
  core::Status DeleteConstruct(const core::Context& ctx, const std::string& constructID) const;
  // No version ids (nullopt) switches every version of the target.
  core::Status ToggleTargetSpecs(const core::Context& ctx, const std::string& constructID, bool enable,
                                 std::optional<std::vector<std::string>> specIDs) const;
};

}  // namespace corvane
