// Records of discovery runs, their experiments, versions and metric values.
// The JSON forms are what the command line emits; the service's 32-bit
// numbers are widened without rounding. DiscoveryService calls the service
// for them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/records.h"
#include "internal/corvane/tamsel.h"

namespace core {
// The clients and core::Context appear in this header only by reference or as template arguments
// of declarations, so forward declarations are enough. Code that calls a converter, or builds a
// vector of the client's descriptors to pass in, needs the full class definitions from the
// client's own headers.
class Context;
}

namespace clients::runtime {
class Any;
}
namespace clients::tamsel {
class DiscoveryExperimentResponse;
class DiscoveryRunResponse;
class DiscoveryVersionResponse;
// Has the same short name as corvane::MetricDescriptor below. Inside namespace corvane the
// unqualified name means the struct, so signatures that take the client's class must spell out
// clients::tamsel.
class MetricDescriptor;
class MetricValueResponse;
class PaginatedDiscoveryExperimentResponse;
class PaginatedMetricValueResponse;
class PaginatedDiscoveryRunResponse;
class PaginatedDiscoveryVersionResponse;
}  // namespace clients::tamsel

namespace corvane {

// Used in both directions: schemas arrive with a run through convertMetricDescriptors and go out
// through metricDescriptorsToAPI. A field added here has to be carried by both, or a schema that
// is read and sent back loses it.
struct MetricDescriptor {
  std::string MetricID;
  std::string Source;
  bool HigherIsBetter = false;
  // Widened from the client's 32-bit float, so the nearest float shows through: a reply of 0.1 is
  // held and written as 0.10000000149011612. Compare with a tolerance, not with the decimal the
  // service sent.
  double Importance = 0;
  std::string Description;
  std::string ExtractionHint;
};

// Text that the reply omits or sends as null is held here as an empty string, and ToJSON leaves
// such fields out, so null, missing and empty text cannot be told apart afterwards. SkipExecution
// is a plain bool and is written even when false.
struct DiscoveryRun {
  std::string ID;
  std::string ProjectID;
  std::string UserID;
  std::string Status;
  std::string DisplayStatus;
  std::string TaskDescription;
  std::vector<std::string> TargetFiles;
  std::int64_t NumVersions = 0;
  std::string CompileCommand;
  std::string UnitTestCommand;
  std::string BenchmarkCommand;
  bool SkipExecution = false;
  std::string RunnerName;
  std::string ModelID;
  std::vector<std::string> ReviewModels;
  std::string RunningContext;
  std::string AgentRunID;
  std::string BaselineObservationID;
  std::string BaselineChangesetID;
  std::string BaselineVersionSha;
  std::string Mode;
  // Optional so that zero and unknown stay different: a reply with versionCount null and
  // experimentCount 0 is written with "experimentCount":0 and no versionCount at all.
  std::optional<std::int64_t> VersionCount;
  std::optional<std::int64_t> ExperimentCount;
  std::vector<MetricDescriptor> MetricsSchema;
  // Times are kept as text to the whole second and in the offset they came with: 03:04:05.25Z
  // becomes 03:04:05Z, while 03:04:05+05:30 keeps its +05:30. Because offsets may differ,
  // comparing these strings does not order them in time.
  std::string CreatedAt;
  std::string UpdatedAt;
};

// Filled from a loosely typed reply map rather than a client model, so each field may be empty
// even after a successful call. A reply of processId 7, runId null and taskName "baseline" yields
// only TaskName, and its JSON is {"taskName":"baseline"}.
struct DiscoveryDispatch {
  std::string ProcessID;
  std::string RunID;
  std::string VersionID;
  std::string TaskName;
  // What the reply says of a dispatch that went wrong at once; read only to
  // tell such a reply apart, never written out.
  std::string Status;
  std::string Error;
  std::string Message;
};

// Written flat beside docs, not as a nested object. The numbers are plain integers, so one that
// the reply leaves out is written as 0; a reply without limit gives "limit":0, which therefore
// does not mean that a limit of zero was applied.
struct PaginationInfo {
  std::int64_t TotalDocs = 0;
  std::int64_t Limit = 0;
  std::int64_t TotalPages = 0;
  std::int64_t Page = 0;
  std::int64_t PagingCounter = 0;
  bool HasPrevPage = false;
  bool HasNextPage = false;
};

// The page types share this shape, records in Docs and counters in Pagination, which lets
// StreamedPage pair a page type with its record type.
struct PaginatedDiscoveryRuns {
  std::vector<DiscoveryRun> Docs;  // written as [] when empty
  PaginationInfo Pagination;
};

struct DiscoveryVersion {
  std::string ID;
  std::string DiscoveryRunID;
  std::int64_t VersionNumber = 0;
  // Lifecycle and ExecutionStatus are separate texts and neither implies the other: a version can
  // be "generated" and have an execution status of "success" at once.
  std::string Lifecycle;
  std::string ExecutionStatus;
  std::string DisplayStatus;
  // Absent means not scored, which differs from a score of 0. A null in the reply is read as
  // absent and the key is then left out of the JSON.
  std::optional<double> FitnessScore;
  // Optional because 0 is a real exit code; a plain integer would make a version that has not run
  // look like one that exited with 0.
  std::optional<std::int64_t> ExecutionExitCode;
  std::string ExecutionLogID;
  std::string ProcessID;
  std::string LlmRationale;
  std::string ChangesetID;
  std::string VersionSha;
  std::string ObservationID;
  std::string ExperimentID;
  // Holds the numeric entries alone. From {"ns":12.5,"note":"fast","ok":true,"n":null} only ns is
  // kept: text, booleans and nulls are dropped without an error. With no numeric entry the
  // optional is empty, so test it before dereferencing.
  std::optional<std::map<std::string, double>> MetricValues;
  std::string CreatedAt;
};

// Confidence and Critique may each be missing: a note with a null critique is still kept and is
// written with its model and confidence only.
struct ExperimentReviewNote {
  std::string Model;
  std::optional<double> Confidence;
  std::string Critique;
};

struct DiscoveryExperiment {
  std::string ID;
  std::string DiscoveryRunID;
  std::string Title;
  std::string Hypothesis;
  std::string Status;
  std::string Conclusion;
  // A list, so an experiment may have several parents or none, and code that walks the ancestry
  // must not assume a simple chain.
  std::vector<std::string> ParentExperimentIDs;
  std::vector<std::string> MetricFocus;
  std::optional<double> Confidence;
  std::vector<ExperimentReviewNote> ReviewNotes;
  std::string CreatedBy;
  std::optional<std::int64_t> VersionCount;
  std::string CreatedAt;
  std::string UpdatedAt;
};

struct PaginatedDiscoveryVersions {
  std::vector<DiscoveryVersion> Docs;
  PaginationInfo Pagination;
};

struct PaginatedDiscoveryExperiments {
  std::vector<DiscoveryExperiment> Docs;
  PaginationInfo Pagination;
};

// One measurement; MetricName is filled by callers that know the names.
struct DiscoveryMetricValue {
  std::string ID;
  std::string MetricID;
  std::string MetricName;
  std::string ObservationID;
  double Value = 0;
  std::string CreatedAt;
};

struct PaginatedDiscoveryMetricValues {
  std::vector<DiscoveryMetricValue> Docs;
  PaginationInfo Pagination;
};

// Empty text fields are left out of the request, apart from Mode, which is sent as "automatic"
// when empty. SkipExecution is sent even when false, so the service receives an explicit value.
struct CreateDiscoveryRunParams {
  std::string ProjectID;
  std::string TaskDescription;
  std::vector<std::string> TargetFiles;
  std::int64_t NumVersions = 0;  // 0 or less: the service's default of 10
  std::string CompileCommand;
  std::string UnitTestCommand;
  std::string BenchmarkCommand;
  bool SkipExecution = false;
  std::string Model;
  std::vector<std::string> ReviewModels;
  std::string RunnerName;
  std::string Mode;
};

// Empty fields leave the run's value unchanged.
struct UpdateDiscoveryRunParams {
  std::string Status;
  std::string AgentRunID;
  std::string RunnerName;
  std::string CompileCommand;
  std::string UnitTestCommand;
  std::string BenchmarkCommand;
  std::string RunningContext;
};

struct BaselineUpdateParams {
  std::string ObservationID;
  std::string ChangesetID;
  std::string VersionSha;
  std::vector<MetricDescriptor> MetricsSchema;
};

// Filter of the discovery listings; ExperimentID is not sent by any of them.
struct ListDiscoveryParams {
  // Sent by ListDiscoveryRuns but not by ListDiscoveryVersions, which ignores it silently; a
  // caller that wants versions of one status must filter the result itself.
  std::string Status;
  std::string ExperimentID;
  std::int64_t Page = 0;
  // Left at 0, the run and version listings ask for 10 records per page, so one call may return
  // only part of the matches; HasNextPage tells whether more follow.
  std::int64_t PerPage = 0;
};

struct CreateDiscoveryVersionParams {
  std::string ExperimentID;
  std::string LlmRationale;
  std::string ChangesetID;
  std::string VersionSha;
  std::string ObservationID;
};

// Empty text and absent numbers leave the version's values unchanged.
struct UpdateDiscoveryVersionParams {
  std::string Lifecycle;
  // Optional so that 0.0 can be sent: setting it to 0.0 gives the body {"fitnessScore":0.0}, while
  // leaving it absent sends no such key.
  std::optional<double> FitnessScore;
  std::string ExecutionStatus;
  // As with the score, a present 0 is sent as "executionExitCode":0 and is not mistaken for a
  // field left unset.
  std::optional<std::int64_t> ExecutionExitCode;
  std::string ExecutionLogID;
  std::string ObservationID;
  std::string ChangesetID;
  std::string VersionSha;
  std::string LlmRationale;
};

struct CreateDiscoveryExperimentParams {
  std::string Title;
  std::string Hypothesis;
  // Sent as "draft" when empty.
  std::string Status;
  // Sent as "agent" when empty, so a caller acting for a person has to set it.
  std::string CreatedBy;
  std::vector<std::string> ParentExperimentIDs;
  std::vector<std::string> MetricFocus;
};

// Has no parents, metric focus or creator, so those are fixed at creation as far as this interface
// goes.
struct UpdateDiscoveryExperimentParams {
  std::string Status;
  std::string Title;
  std::string Hypothesis;
  std::string Conclusion;
};

// The overloads write keys in a fixed order of their own, not alphabetically, and output is
// compared as text in the tests, so moving a key changes visible output.
Json ToJSON(const MetricDescriptor& d);
Json ToJSON(const DiscoveryRun& r);
Json ToJSON(const DiscoveryDispatch& d);
Json ToJSON(const PaginatedDiscoveryRuns& p);
Json ToJSON(const DiscoveryVersion& v);
Json ToJSON(const ExperimentReviewNote& n);
Json ToJSON(const DiscoveryExperiment& e);
Json ToJSON(const PaginatedDiscoveryVersions& p);
Json ToJSON(const PaginatedDiscoveryExperiments& p);
Json ToJSON(const DiscoveryMetricValue& v);
Json ToJSON(const PaginatedDiscoveryMetricValues& p);

// Conversions from the service's models.
DiscoveryRun convertDiscoveryRun(const clients::tamsel::DiscoveryRunResponse& r);
// Builds the whole page in memory, records and counters; the page-header variant below leaves Docs
// empty for callers that build records one by one.
PaginatedDiscoveryRuns convertDiscoveryRunList(const clients::tamsel::PaginatedDiscoveryRunResponse& page);
// The page without its records.
PaginatedDiscoveryRuns convertDiscoveryRunPageHeader(const clients::tamsel::PaginatedDiscoveryRunResponse& page);
std::vector<MetricDescriptor> convertMetricDescriptors(const std::vector<clients::tamsel::MetricDescriptor>& in);
// The reverse of convertMetricDescriptors, needed when a schema is sent. Importance is narrowed to
// 32 bits here, so a double that no float can hold exactly is rounded.
std::vector<clients::tamsel::MetricDescriptor> metricDescriptorsToAPI(const std::vector<MetricDescriptor>& in);
// Only JSON strings are taken; anything else leaves the field empty.
DiscoveryDispatch discoveryDispatchFrom(const std::map<std::string, clients::runtime::Any>& reply);
DiscoveryVersion convertDiscoveryVersion(const clients::tamsel::DiscoveryVersionResponse& v);
PaginatedDiscoveryVersions convertDiscoveryVersionList(const clients::tamsel::PaginatedDiscoveryVersionResponse& page);
PaginatedDiscoveryVersions convertDiscoveryVersionPageHeader(
    const clients::tamsel::PaginatedDiscoveryVersionResponse& page);
// Only the numeric entries; none at all gives no map.
std::optional<std::map<std::string, double>> numericMetricValues(
    const std::map<std::string, clients::runtime::Any>& in);
DiscoveryExperiment convertDiscoveryExperiment(const clients::tamsel::DiscoveryExperimentResponse& e);
PaginatedDiscoveryExperiments convertDiscoveryExperimentList(
    const clients::tamsel::PaginatedDiscoveryExperimentResponse& page);
PaginatedDiscoveryExperiments convertDiscoveryExperimentPageHeader(
    const clients::tamsel::PaginatedDiscoveryExperimentResponse& page);
PaginatedDiscoveryMetricValues convertDiscoveryMetricValueList(
    const clients::tamsel::PaginatedMetricValueResponse& page);
PaginatedDiscoveryMetricValues convertDiscoveryMetricValuePageHeader(
    const clients::tamsel::PaginatedMetricValueResponse& page);
// Leaves the metric's name to the caller, who can look MetricID up in the map from
// ListProjectMetricNames.
DiscoveryMetricValue convertDiscoveryMetricValue(const clients::tamsel::MetricValueResponse& v);

// Discovery runs, experiments and versions.
class DiscoveryService : public TamselArea {
 public:
  using TamselArea::TamselArea;

  core::Result<DiscoveryRun> CreateDiscoveryRun(const core::Context& ctx, CreateDiscoveryRunParams params) const;
  // The project id is sent even when it is empty, as projectId= with no value, rather than being
  // dropped like an empty status.
  core::Result<PaginatedDiscoveryRuns> ListDiscoveryRuns(const core::Context& ctx, const std::string& projectID,
                                                         ListDiscoveryParams params) const;
  // The same page, its records built as they are visited.
  core::Result<StreamedPage<PaginatedDiscoveryRuns, DiscoveryRun>> StreamDiscoveryRuns(
      const core::Context& ctx, const std::string& projectID, ListDiscoveryParams params) const;
  core::Result<DiscoveryRun> GetDiscoveryRun(const core::Context& ctx, const std::string& runID) const;
  // Params with nothing set still cause a request, with the body {}. Since empty text means
  // unchanged, a field cannot be cleared through this call.
  core::Result<DiscoveryRun> UpdateDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                UpdateDiscoveryRunParams params) const;
  // Gives only success or failure, as there is no record left to return.
  core::Status DeleteDiscoveryRun(const core::Context& ctx, const std::string& runID) const;
  core::Result<DiscoveryRun> ContinueDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                  std::int64_t additionalVersions) const;
  core::Result<DiscoveryRun> UpdateDiscoveryRunBaseline(const core::Context& ctx, const std::string& runID,
                                                        BaselineUpdateParams params) const;
  // Posts an empty object and returns identifiers for the dispatched work, not its outcome.
  core::Result<DiscoveryDispatch> ExecuteDiscoveryBaseline(const core::Context& ctx, const std::string& runID) const;
  // An empty schema is sent as "metricsSchema":[] and not omitted, so passing an empty vector is a
  // real update, unlike an empty text field elsewhere.
  core::Result<DiscoveryRun> UpdateDiscoveryMetricsSchema(const core::Context& ctx, const std::string& runID,
                                                          std::vector<MetricDescriptor> schema) const;
  core::Result<PaginatedDiscoveryVersions> ListDiscoveryVersions(const core::Context& ctx, const std::string& runID,
                                                                 ListDiscoveryParams params) const;
  // The same page, its records built as they are visited.
  core::Result<StreamedPage<PaginatedDiscoveryVersions, DiscoveryVersion>> StreamDiscoveryVersions(
      const core::Context& ctx, const std::string& runID, ListDiscoveryParams params) const;
  core::Result<DiscoveryVersion> GetDiscoveryVersion(const core::Context& ctx, const std::string& versionID) const;
  core::Result<DiscoveryVersion> CreateDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                        CreateDiscoveryVersionParams params) const;
  // The params carry no experiment id, so a version cannot be moved to another experiment through
  // this call.
  core::Result<DiscoveryVersion> UpdateDiscoveryVersion(const core::Context& ctx, const std::string& versionID,
                                                        UpdateDiscoveryVersionParams params) const;
  core::Result<DiscoveryDispatch> ExecuteDiscoveryVersion(const core::Context& ctx, const std::string& runID,
                                                          const std::string& versionID) const;
  core::Result<PaginatedDiscoveryExperiments> ListDiscoveryExperiments(const core::Context& ctx,
                                                                       const std::string& runID,
                                                                       ListDiscoveryParams params) const;
  // The same page, its records built as they are visited.
  core::Result<StreamedPage<PaginatedDiscoveryExperiments, DiscoveryExperiment>> StreamDiscoveryExperiments(
      const core::Context& ctx, const std::string& runID, ListDiscoveryParams params) const;
  core::Result<DiscoveryExperiment> GetDiscoveryExperiment(const core::Context& ctx,
                                                           const std::string& experimentID) const;
  core::Result<DiscoveryExperiment> CreateDiscoveryExperiment(const core::Context& ctx, const std::string& runID,
                                                              CreateDiscoveryExperimentParams params) const;
  core::Result<DiscoveryExperiment> UpdateDiscoveryExperiment(const core::Context& ctx, const std::string& experimentID,
                                                              UpdateDiscoveryExperimentParams params) const;
  core::Status DeleteDiscoveryExperiment(const core::Context& ctx, const std::string& experimentID) const;
  // Metric values of a discovery run and the names of a project's metrics.
  core::Result<PaginatedDiscoveryMetricValues> SearchDiscoveryMetricValues(const core::Context& ctx,
                                                                           const std::string& runID, std::int64_t page,
                                                                           std::int64_t perPage) const;
  // SearchDiscoveryMetricValues' page, its values built one at a time as
  // they are visited.
  core::Result<StreamedPage<PaginatedDiscoveryMetricValues, DiscoveryMetricValue>> StreamDiscoveryMetricValues(
      const core::Context& ctx, const std::string& runID, std::int64_t page, std::int64_t perPage) const;
  // Every value of the run, a value met on an earlier page left out; each
  // page's values are built as `visit` takes them.
  core::Status EachDiscoveryMetricValue(const core::Context& ctx, const std::string& runID,
                                        const std::function<core::Status(const DiscoveryMetricValue&)>& visit) const;
  // Holds every value in one vector, so memory grows with the run; EachDiscoveryMetricValue suits
  // callers that can handle one value at a time.
  core::Result<std::vector<DiscoveryMetricValue>> SearchAllDiscoveryMetricValues(const core::Context& ctx,
                                                                                 const std::string& runID) const;
  // Metric id to metric name.
  core::Result<std::map<std::string, std::string>> ListProjectMetricNames(const core::Context& ctx,
                                                                          const std::string& projectID) const;
};

}  // namespace corvane
