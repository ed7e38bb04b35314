/*
 * Carries discovery runs, versions, experiments and metric values from the generated Tamsel models
 * into the facade's records, and from there into JSON. A reply passes through a convert function
 * first, where the Ok getters tell null fields from set ones, and ToJSON then decides which keys
 * are written. The four paged kinds share one paging reader and one page writer, so their output
 * has the same shape. Metric descriptors also travel the other way, from records into request
 * models. The start of a run or version is answered by an untyped map, which is read key by key
 * with a check on each value's type.
 */
#include "internal/corvane/discovery.h"

#include <nlohmann/json.hpp>

#include "clients/runtime/json.h"
#include "clients/tamsel/model_discovery_experiment_response.h"
#include "clients/tamsel/model_discovery_run_response.h"
#include "clients/tamsel/model_discovery_version_response.h"
#include "clients/tamsel/model_experiment_review_note.h"
#include "clients/tamsel/model_metric_descriptor.h"
#include "clients/tamsel/model_paginated_discovery_experiment_response.h"
#include "clients/tamsel/model_paginated_discovery_run_response.h"
#include "clients/tamsel/model_paginated_discovery_version_response.h"
#include "clients/tamsel/model_paginated_metric_value_response.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/timefmt.h"

namespace corvane {
namespace {

namespace tg = clients::tamsel;

// An optional keeps an absent count apart from a real 0, which putOpt relies on when it decides
// whether to write the key. The cast widens the model's integer type to the record's 64 bits.
template <class Ok>
std::optional<std::int64_t> intOf(const Ok& ok) {
  if (!ok.first) return std::nullopt;
  return static_cast<std::int64_t>(*ok.first);
}

// Absent, null and empty lists all end up as an empty vector, so later code cannot tell them
// apart.
template <class Ok>
std::vector<std::string> listOf(const Ok& ok) {
  return ok.first ? *ok.first : std::vector<std::string>{};
}

// Tests whether a value is held, not whether it is zero: an exit code of 0 is written, a missing
// one leaves no key.
template <class T>
void putOpt(Json& j, const char* key, const std::optional<T>& v) {
  if (v) j[key] = *v;
}

// A template because the generated page classes share their getter names but are distinct types.
// The docs are not touched here.
template <class Page>
PaginationInfo paginationFrom(const Page& p) {
  PaginationInfo out;
  out.TotalDocs = p.GetTotalDocs();
  // The page size may be missing from the reply, in which case the record's default stays.
  if (auto l = p.GetLimitOk(); l.first) out.Limit = *l.first;
  out.TotalPages = p.GetTotalPages();
  out.Page = p.GetPage();
  out.PagingCounter = p.GetPagingCounter();
  out.HasPrevPage = p.GetHasPrevPage();
  out.HasNextPage = p.GetHasNextPage();
  return out;
}

// The page's docs ([] when empty) with the paging keys beside them.
template <class Docs>
Json pageJSON(const Docs& docs, const PaginationInfo& p) {
  // Json keeps keys in the order they are added, so moving a line here or in the ToJSON functions
  // below changes the bytes written.
  Json j = Json::object();
  j["docs"] = ToJSONList(docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["totalPages"] = p.TotalPages;
  j["page"] = p.Page;
  j["pagingCounter"] = p.PagingCounter;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

}  // namespace

Json ToJSON(const MetricDescriptor& d) {
  Json j = Json::object();
  j["metricId"] = d.MetricID;
  j["source"] = d.Source;
  j["higherIsBetter"] = d.HigherIsBetter;
  j["importance"] = d.Importance;
  putText(j, "description", d.Description);
  putText(j, "extractionHint", d.ExtractionHint);
  return j;
}

// Keys assigned directly are present even when the value is empty or 0, so a reader can count on
// them. Those that go through the put helpers depend on the value.
Json ToJSON(const DiscoveryRun& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["projectId"] = r.ProjectID;
  j["userId"] = r.UserID;
  j["status"] = r.Status;
  putText(j, "displayStatus", r.DisplayStatus);
  j["taskDescription"] = r.TaskDescription;
  putList(j, "targetFiles", r.TargetFiles);
  j["numVersions"] = r.NumVersions;
  putText(j, "compileCommand", r.CompileCommand);
  putText(j, "unitTestCommand", r.UnitTestCommand);
  putText(j, "benchmarkCommand", r.BenchmarkCommand);
  j["skipExecution"] = r.SkipExecution;
  putText(j, "runnerName", r.RunnerName);
  putText(j, "modelId", r.ModelID);
  putList(j, "reviewModels", r.ReviewModels);
  putText(j, "runningContext", r.RunningContext);
  putText(j, "agentRunId", r.AgentRunID);
  putText(j, "baselineObservationId", r.BaselineObservationID);
  putText(j, "baselineChangesetId", r.BaselineChangesetID);
  putText(j, "baselineVersionSha", r.BaselineVersionSha);
  putText(j, "mode", r.Mode);
  // Both counts are optional: 0 is written as 0, and the key is missing when the service sent no
  // count.
  putOpt(j, "versionCount", r.VersionCount);
  putOpt(j, "experimentCount", r.ExperimentCount);
  // An empty schema leaves the key out instead of writing [], unlike the docs of a page.
  if (!r.MetricsSchema.empty()) j["metricsSchema"] = ToJSONList(r.MetricsSchema);
  putText(j, "createdAt", r.CreatedAt);
  putText(j, "updatedAt", r.UpdatedAt);
  return j;
}

Json ToJSON(const DiscoveryDispatch& d) {
  Json j = Json::object();
  putText(j, "processId", d.ProcessID);
  putText(j, "runId", d.RunID);
  putText(j, "versionId", d.VersionID);
  putText(j, "taskName", d.TaskName);
  return j;
}

Json ToJSON(const PaginatedDiscoveryRuns& p) { return pageJSON(p.Docs, p.Pagination); }
Json ToJSON(const PaginatedDiscoveryVersions& p) { return pageJSON(p.Docs, p.Pagination); }
Json ToJSON(const PaginatedDiscoveryExperiments& p) { return pageJSON(p.Docs, p.Pagination); }
Json ToJSON(const PaginatedDiscoveryMetricValues& p) { return pageJSON(p.Docs, p.Pagination); }

Json ToJSON(const DiscoveryMetricValue& v) {
  Json j = Json::object();
  j["id"] = v.ID;
  j["metricId"] = v.MetricID;
  // convertDiscoveryMetricValue leaves the name empty, so a value that comes straight from the
  // service has none to show.
  putText(j, "metricName", v.MetricName);
  j["observationId"] = v.ObservationID;
  j["value"] = v.Value;
  putText(j, "createdAt", v.CreatedAt);
  return j;
}

Json ToJSON(const DiscoveryVersion& v) {
  Json j = Json::object();
  j["id"] = v.ID;
  j["discoveryRunId"] = v.DiscoveryRunID;
  j["versionNumber"] = v.VersionNumber;
  j["lifecycle"] = v.Lifecycle;
  j["executionStatus"] = v.ExecutionStatus;
  putText(j, "displayStatus", v.DisplayStatus);
  // A score of 0 and an exit code of 0 are real results and are written; a version that has
  // neither yet lacks both keys.
  putOpt(j, "fitnessScore", v.FitnessScore);
  putOpt(j, "executionExitCode", v.ExecutionExitCode);
  putText(j, "executionLogId", v.ExecutionLogID);
  putText(j, "processId", v.ProcessID);
  putText(j, "llmRationale", v.LlmRationale);
  putText(j, "changesetId", v.ChangesetID);
  putText(j, "versionSha", v.VersionSha);
  putText(j, "observationId", v.ObservationID);
  j["experimentId"] = v.ExperimentID;
  // Two cases lead to no key: no map at all, and a map that lost all its entries because none was
  // a number. The first test must come first, as it guards the dereference.
  if (v.MetricValues && !v.MetricValues->empty()) {
    Json m = Json::object();
    for (const auto& [k, x] : *v.MetricValues) m[k] = x;
    j["metricValues"] = std::move(m);
  }
  putText(j, "createdAt", v.CreatedAt);
  return j;
}

Json ToJSON(const ExperimentReviewNote& n) {
  Json j = Json::object();
  j["model"] = n.Model;
  // A reviewer may give no confidence, and that must not read as a confidence of 0.
  putOpt(j, "confidence", n.Confidence);
  putText(j, "critique", n.Critique);
  return j;
}

Json ToJSON(const DiscoveryExperiment& e) {
  Json j = Json::object();
  j["id"] = e.ID;
  j["discoveryRunId"] = e.DiscoveryRunID;
  j["title"] = e.Title;
  j["hypothesis"] = e.Hypothesis;
  j["status"] = e.Status;
  putText(j, "conclusion", e.Conclusion);
  putList(j, "parentExperimentIds", e.ParentExperimentIDs);
  putList(j, "metricFocus", e.MetricFocus);
  putOpt(j, "confidence", e.Confidence);
  // Experiments without notes get no reviewNotes key rather than an empty array.
  if (!e.ReviewNotes.empty()) j["reviewNotes"] = ToJSONList(e.ReviewNotes);
  putText(j, "createdBy", e.CreatedBy);
  putOpt(j, "versionCount", e.VersionCount);
  putText(j, "createdAt", e.CreatedAt);
  putText(j, "updatedAt", e.UpdatedAt);
  return j;
}

// The initializer goes by position, so it must follow the field order of MetricDescriptor: two
// texts, the flag, the importance, then the two optional texts.
std::vector<MetricDescriptor> convertMetricDescriptors(const std::vector<tg::MetricDescriptor>& in) {
  std::vector<MetricDescriptor> out;
  out.reserve(in.size());
  for (const auto& d : in) {
    out.push_back(MetricDescriptor{d.GetMetricId(), d.GetSource(), d.GetHigherIsBetter(),
                                   static_cast<double>(d.GetImportance()), textOf(d.GetDescriptionOk()),
                                   textOf(d.GetExtractionHintOk())});
  }
  return out;
}

// The reverse of convertMetricDescriptors, for requests.
std::vector<tg::MetricDescriptor> metricDescriptorsToAPI(const std::vector<MetricDescriptor>& in) {
  std::vector<tg::MetricDescriptor> out;
  out.reserve(in.size());
  for (const auto& d : in) {
    // The model takes importance as a float, so digits beyond float precision are lost: 0.1 sent
    // and read back as a double is about 0.100000001.
    auto m = tg::NewMetricDescriptor(d.MetricID, d.Source, d.HigherIsBetter, static_cast<float>(d.Importance));
    // Empty optional texts stay unset on the model instead of being set to "". Reading such a
    // descriptor back gives the same empty text.
    if (!d.Description.empty()) m.SetDescription(d.Description);
    if (!d.ExtractionHint.empty()) m.SetExtractionHint(d.ExtractionHint);
    out.push_back(std::move(m));
  }
  return out;
}

// Getters without Ok are used for the fields treated as required. The others go through helpers
// that turn null into an empty text, an empty list or no value.
DiscoveryRun convertDiscoveryRun(const tg::DiscoveryRunResponse& r) {
  DiscoveryRun out;
  out.ID = r.GetId();
  out.ProjectID = r.GetProjectId();
  out.UserID = r.GetUserId();
  out.Status = r.GetStatus().String();
  out.DisplayStatus = textOf(r.GetDisplayStatusOk());
  out.TaskDescription = r.GetTaskDescription();
  out.TargetFiles = listOf(r.GetTargetFilesOk());
  out.NumVersions = r.GetNumVersions();
  out.CompileCommand = textOf(r.GetCompileCommandOk());
  out.UnitTestCommand = textOf(r.GetUnitTestCommandOk());
  out.BenchmarkCommand = textOf(r.GetBenchmarkCommandOk());
  // Null keeps the record's default, so null and that default cannot be told apart later.
  if (auto s = r.GetSkipExecutionOk(); s.first) out.SkipExecution = *s.first;
  out.RunnerName = textOf(r.GetRunnerNameOk());
  out.ModelID = textOf(r.GetModelIdOk());
  out.ReviewModels = listOf(r.GetReviewModelsOk());
  out.RunningContext = textOf(r.GetRunningContextOk());
  out.AgentRunID = textOf(r.GetAgentRunIdOk());
  out.BaselineObservationID = textOf(r.GetBaselineObservationIdOk());
  out.BaselineChangesetID = textOf(r.GetBaselineChangesetIdOk());
  out.BaselineVersionSha = textOf(r.GetBaselineVersionShaOk());
  out.Mode = textOf(r.GetModeOk());
  out.VersionCount = intOf(r.GetVersionCountOk());
  out.ExperimentCount = intOf(r.GetExperimentCountOk());
  // The pointer is tested first because a run may have no schema; MetricsSchema is then empty and
  // ToJSON drops the key.
  if (auto m = r.GetMetricsSchemaOk(); m.first) out.MetricsSchema = convertMetricDescriptors(*m.first);
  out.CreatedAt = timeOf(r.GetCreatedAtOk());
  out.UpdatedAt = timeOf(r.GetUpdatedAtOk());
  return out;
}

// Fills the paging values and leaves Docs empty, for callers that convert the docs one at a time.
// The list converter starts from it too, so both report the same paging.
PaginatedDiscoveryRuns convertDiscoveryRunPageHeader(const tg::PaginatedDiscoveryRunResponse& page) {
  PaginatedDiscoveryRuns out;
  out.Pagination = paginationFrom(page);
  return out;
}

PaginatedDiscoveryRuns convertDiscoveryRunList(const tg::PaginatedDiscoveryRunResponse& page) {
  PaginatedDiscoveryRuns out = convertDiscoveryRunPageHeader(page);
  for (const auto& d : page.GetDocs()) out.Docs.push_back(convertDiscoveryRun(d));
  return out;
}

// Reads the answer to a dispatch from a map of untyped values. With {"runId":"r1","processId":7}
// the run id is "r1" and the process id is empty, because 7 is not a string.
DiscoveryDispatch discoveryDispatchFrom(const std::map<std::string, clients::runtime::Any>& reply) {
  auto text = [&](const char* key) -> std::string {
    auto it = reply.find(key);
    // HasValue is checked before Value() is read. A missing key and a key without a value both
    // give an empty text.
    if (it == reply.end() || !it->second.HasValue()) return {};
    const auto& v = it->second.Value();
    // Without the type check, get<std::string>() would throw on a number or an object.
    return v.is_string() ? v.get<std::string>() : std::string();
  };
  // Filled by position, so the keys must stay in the order of the record's fields; all are texts,
  // and the compiler would not notice a swap.
  return DiscoveryDispatch{text("processId"), text("runId"), text("versionId"), text("taskName"),
                           text("status"),    text("error"), text("message")};
}

// Keeps the entries that are numbers and drops the rest: {"a":1,"b":"x","c":null} becomes
// {"a":1.0}. Booleans do not count as numbers. An empty input gives nullopt, while an input
// without a single number gives an empty map; ToJSON treats both as nothing to write.
std::optional<std::map<std::string, double>> numericMetricValues(
    const std::map<std::string, clients::runtime::Any>& in) {
  if (in.empty()) return std::nullopt;
  std::map<std::string, double> out;
  for (const auto& [k, v] : in) {
    if (v.HasValue() && v.Value().is_number()) out[k] = v.Value().get<double>();
  }
  return out;
}

DiscoveryVersion convertDiscoveryVersion(const tg::DiscoveryVersionResponse& v) {
  DiscoveryVersion out;
  out.ID = v.GetId();
  out.DiscoveryRunID = v.GetDiscoveryRunId();
  out.VersionNumber = v.GetVersionNumber();
  out.Lifecycle = v.GetLifecycle().String();
  out.ExecutionStatus = v.GetExecutionStatus().String();
  out.DisplayStatus = textOf(v.GetDisplayStatusOk());
  // Score and exit code stay optional, since a version that has not run yet must not look like one
  // that scored 0 or exited with 0.
  out.FitnessScore = floatOf(v.GetFitnessScoreOk());
  out.ExecutionExitCode = intOf(v.GetExecutionExitCodeOk());
  out.ExecutionLogID = textOf(v.GetExecutionLogIdOk());
  out.ProcessID = textOf(v.GetProcessIdOk());
  out.LlmRationale = textOf(v.GetLlmRationaleOk());
  out.ChangesetID = textOf(v.GetChangesetIdOk());
  out.VersionSha = textOf(v.GetVersionShaOk());
  out.ObservationID = textOf(v.GetObservationIdOk());
  out.ExperimentID = v.GetExperimentId();
  // Null leaves MetricValues unset, the same result as an empty map from the service.
  if (auto m = v.GetMetricValuesOk(); m.first) out.MetricValues = numericMetricValues(*m.first);
  out.CreatedAt = timeOf(v.GetCreatedAtOk());
  return out;
}

PaginatedDiscoveryVersions convertDiscoveryVersionPageHeader(const tg::PaginatedDiscoveryVersionResponse& page) {
  PaginatedDiscoveryVersions out;
  out.Pagination = paginationFrom(page);
  return out;
}

PaginatedDiscoveryVersions convertDiscoveryVersionList(const tg::PaginatedDiscoveryVersionResponse& page) {
  PaginatedDiscoveryVersions out = convertDiscoveryVersionPageHeader(page);
  for (const auto& d : page.GetDocs()) out.Docs.push_back(convertDiscoveryVersion(d));
  return out;
}

DiscoveryExperiment convertDiscoveryExperiment(const tg::DiscoveryExperimentResponse& e) {
  DiscoveryExperiment out;
  out.ID = e.GetId();
  out.DiscoveryRunID = e.GetDiscoveryRunId();
  out.Title = e.GetTitle();
  out.Hypothesis = e.GetHypothesis();
  out.Status = e.GetStatus().String();
  out.Conclusion = textOf(e.GetConclusionOk());
  out.ParentExperimentIDs = listOf(e.GetParentExperimentIdsOk());
  out.MetricFocus = listOf(e.GetMetricFocusOk());
  out.Confidence = floatOf(e.GetConfidenceOk());
  // Null notes and an empty list both leave ReviewNotes empty. Each note keeps its confidence
  // optional, while a null critique becomes an empty text.
  if (auto notes = e.GetReviewNotesOk(); notes.first) {
    for (const auto& n : *notes.first) {
      out.ReviewNotes.push_back(
          ExperimentReviewNote{n.GetModel(), floatOf(n.GetConfidenceOk()), textOf(n.GetCritiqueOk())});
    }
  }
  out.CreatedBy = textOf(e.GetCreatedByOk());
  out.VersionCount = intOf(e.GetVersionCountOk());
  out.CreatedAt = timeOf(e.GetCreatedAtOk());
  out.UpdatedAt = timeOf(e.GetUpdatedAtOk());
  return out;
}

PaginatedDiscoveryExperiments convertDiscoveryExperimentPageHeader(
    const tg::PaginatedDiscoveryExperimentResponse& page) {
  PaginatedDiscoveryExperiments out;
  out.Pagination = paginationFrom(page);
  return out;
}

PaginatedDiscoveryExperiments convertDiscoveryExperimentList(const tg::PaginatedDiscoveryExperimentResponse& page) {
  PaginatedDiscoveryExperiments out = convertDiscoveryExperimentPageHeader(page);
  for (const auto& d : page.GetDocs()) out.Docs.push_back(convertDiscoveryExperiment(d));
  return out;
}

PaginatedDiscoveryMetricValues convertDiscoveryMetricValuePageHeader(const tg::PaginatedMetricValueResponse& page) {
  PaginatedDiscoveryMetricValues out;
  out.Pagination = paginationFrom(page);
  return out;
}

// The third value is the metric's name, which is left empty here. The braces must stay, as they
// hold its place: without them the observation id would land in the name field.
DiscoveryMetricValue convertDiscoveryMetricValue(const tg::MetricValueResponse& d) {
  // The nested observation is not kept: the observation id names it.
  return DiscoveryMetricValue{d.GetId(),
                              d.GetMetricId(),
                              {},
                              d.GetObservationId(),
                              static_cast<double>(d.GetValue()),
                              timeOf(d.GetCreatedAtOk())};
}

// Same steps as the other lists: paging first, then the docs in reply order, so an empty page
// still reports its totals.
PaginatedDiscoveryMetricValues convertDiscoveryMetricValueList(const tg::PaginatedMetricValueResponse& page) {
  PaginatedDiscoveryMetricValues out = convertDiscoveryMetricValuePageHeader(page);
  for (const auto& d : page.GetDocs()) out.Docs.push_back(convertDiscoveryMetricValue(d));
  return out;
}

}  // namespace corvane
