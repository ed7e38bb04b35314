// Discovery operations of the Tamsel facade: runs, experiments, versions and
// metric values.
#include <set>

#include "clients/runtime/json.h"
#include "clients/tamsel/api_discovery_api.h"
#include "clients/tamsel/api_metrics_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/streams.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/walks.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// The reply's record converted, or ErrEmptyReply.
template <class Reply, class Convert>
auto convertReply(Reply&& reply, Convert convert) -> core::Result<decltype(convert(*reply->Data))> {
  // The request's own error is passed up unchanged and is tested first, because the steps below
  // dereference the reply.
  if (!reply) return core::Fail(reply.error());
  // RequireData takes the reply by move, so `reply` must not be read after this point; the record
  // is reached through `rec` alone.
  auto rec = RequireData(std::move(*reply));
  if (!rec) return core::Fail(rec.error());
  // Runs only when a record is present, so a converter passed in needs no case for a missing one.
  // The function's result type is deduced from what `convert` returns, which is why swapping the
  // converter at a call site changes the type that call yields.
  return convert(*rec);
}

// The reply's record, or the request's error or ErrEmptyReply.
template <class Reply>
auto RequireDataOf(Reply&& reply) -> core::Result<std::decay_t<decltype(*reply->Data)>> {
  // Serves callers that need the generated record itself, such as ListProjectMetricNames, which
  // reads the entries and the next-page flag straight from it. The decay in the return type strips
  // the reference, so the record is handed out by value and does not depend on the reply staying
  // alive.
  if (!reply) return core::Fail(reply.error());
  return RequireData(std::move(*reply));
}

// A template because each list operation has its own builder type; it needs only Page and PerPage
// setters that return the builder. The setter results are assigned back, so the code does not rely
// on the setters changing `req` in place.
template <class Req>
Req withPaging(Req req, const ListDiscoveryParams& params) {
  // Zero or a negative number means "not given" and is left out, which leaves the choice to the
  // service. With Page 0 and PerPage 50, only the page size is sent; with Page 3 and PerPage 0,
  // only the page number.
  if (params.Page > 0) req = req.Page(static_cast<int32_t>(params.Page));
  if (params.PerPage > 0) req = req.PerPage(static_cast<int32_t>(params.PerPage));
  return req;
}

// Returns the request unexecuted, so that ListDiscoveryRuns can run it as it is and
// StreamDiscoveryRuns can add ViewList first. Both therefore send the same filters and paging.
auto discoveryRunsRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& projectID,
                          const ListDiscoveryParams& params) {
  // The service requires the project id, so it goes out even when empty.
  auto req = conn.api->DiscoveryAPI->GetDiscoveryRuns(ctx).ProjectId(projectID);
  // An empty status means no filter. The text is turned into the generated enum type here, while
  // experimentsRequest hands its status over as a plain string.
  if (!params.Status.empty()) req = req.Status(tg::DiscoveryStatusEnum(params.Status));
  return withPaging(std::move(req), params);
}

// The operation filters by neither status nor experiment.
auto versionsRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& runID,
                     const ListDiscoveryParams& params) {
  // A Status set in `params` is dropped without an error: Status "x" with Page 2 asks for page 2
  // of all the run's versions.
  return withPaging(conn.api->DiscoveryAPI->GetDiscoveryVersions(ctx, runID), params);
}

// Built apart from its execution for the same reason as discoveryRunsRequest: the plain and the
// streamed listing share it.
auto experimentsRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& runID,
                        const ListDiscoveryParams& params) {
  auto req = conn.api->DiscoveryAPI->GetDiscoveryExperiments(ctx, runID);
  if (!params.Status.empty()) req = req.Status(params.Status);
  return withPaging(std::move(req), params);
}

// The whole-collection reads ask for this many entries a page.
constexpr std::int64_t kAllPageSize = 200;

// Whether the whole-collection loop goes on after page `pageNo`: the page's
// next-page flag says so (its page count, which may be 0 or understated,
// does not end the loop). A service that
// repeats a page or always claims a next one cannot keep the loop going: a
// page that brought nothing not seen before while more is promised fails the
// read, as the rest of the collection is not there, and so does more
// promised on the last page the walk's bound allows.
core::Result<bool> morePages(const core::Context& ctx, std::int64_t pageNo, bool hasNext, bool fresh) {
  // Tested before the two failure cases, so a last page ends the walk normally even when it is
  // empty, holds only repeats or sits exactly on the bound. This is what lets an empty collection
  // succeed: page 1 has no entries and no next page, and the result is false, not an error.
  if (!hasNext) return false;
  if (!fresh) return core::Fail(IncompleteList(pageNo, kNoNewRecords));
  // `pageNo` is the page already read, hence `>=`. With a bound of 3, page 2 promising more
  // returns true, page 3 promising more fails, and page 3 promising nothing has already returned
  // false above. The bound comes from the context, so it can differ from call to call.
  if (const auto bound = WalkBoundsOf(ctx).pages; pageNo >= bound) return core::Fail(PageBoundReached(pageNo, bound));
  return true;
}

}  // namespace

// Project id and task description are always part of the body, even when empty. The other texts
// and lists, and the version count, are sent only when set, so leaving one out lets the service
// decide.
core::Result<DiscoveryRun> DiscoveryService::CreateDiscoveryRun(const core::Context& ctx,
                                                                CreateDiscoveryRunParams params) const {
  auto body = tg::NewDiscoveryRunCreate(params.ProjectID, params.TaskDescription);
  if (!params.TargetFiles.empty()) body.SetTargetFiles(params.TargetFiles);
  if (params.NumVersions > 0) body.SetNumVersions(static_cast<int32_t>(params.NumVersions));
  if (!params.CompileCommand.empty()) body.SetCompileCommand(params.CompileCommand);
  if (!params.UnitTestCommand.empty()) body.SetUnitTestCommand(params.UnitTestCommand);
  if (!params.BenchmarkCommand.empty()) body.SetBenchmarkCommand(params.BenchmarkCommand);
  // A bool has no "not given" state, so this one is sent every time, false included.
  body.SetSkipExecution(params.SkipExecution);
  if (!params.Model.empty()) body.SetModelId(params.Model);
  if (!params.ReviewModels.empty()) body.SetReviewModels(params.ReviewModels);
  if (!params.RunnerName.empty()) body.SetRunnerName(params.RunnerName);
  if (!params.Mode.empty()) body.SetMode(tg::DiscoveryRunMode(params.Mode));
  return convertReply(conn_->api->DiscoveryAPI->CreateDiscoveryRun(ctx).DiscoveryRunCreate(std::move(body)).Execute(),
                      convertDiscoveryRun);
}

// There is no CheckPathID here because the project id travels through the ProjectId setter and not
// among the path arguments. An empty id therefore still reaches the service, which gives the
// answer.
core::Result<PaginatedDiscoveryRuns> DiscoveryService::ListDiscoveryRuns(const core::Context& ctx,
                                                                         const std::string& projectID,
                                                                         ListDiscoveryParams params) const {
  return convertReply(discoveryRunsRequest(*conn_, ctx, projectID, params).Execute(), convertDiscoveryRunList);
}

// Sends the same request as ListDiscoveryRuns plus the list view. The page's counts and its
// entries are converted separately: one converter for the header, another applied to single
// entries. The accessor's `const auto&` return type matters, since a plain `auto` would make the
// lambda return a copy of the whole list.
core::Result<StreamedPage<PaginatedDiscoveryRuns, DiscoveryRun>> DiscoveryService::StreamDiscoveryRuns(
    const core::Context& ctx, const std::string& projectID, ListDiscoveryParams params) const {
  return StreamPageOf<PaginatedDiscoveryRuns, DiscoveryRun>(
      ctx, discoveryRunsRequest(*conn_, ctx, projectID, params).ViewList("docs").Execute(),
      convertDiscoveryRunPageHeader,
      [](const tg::PaginatedDiscoveryRunResponse& p) -> const auto& { return p.GetDocs(); }, convertDiscoveryRun, "id");
}

// The id becomes part of the request path, so it is checked before the request is built, and a
// refused id costs no call to the service. The other methods that put an id in the path follow the
// same order.
core::Result<DiscoveryRun> DiscoveryService::GetDiscoveryRun(const core::Context& ctx, const std::string& runID) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return convertReply(conn_->api->DiscoveryAPI->GetDiscoveryRun(ctx, runID).Execute(), convertDiscoveryRun);
}

// A partial update: only the non-empty fields enter the body. With just RunnerName set, the body
// holds that one field. An empty string counts as "not given", so this call cannot be used to
// blank a text. When nothing is set the request still goes out, with no field filled in.
core::Result<DiscoveryRun> DiscoveryService::UpdateDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                                UpdateDiscoveryRunParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  tg::DiscoveryRunUpdate body;
  if (!params.Status.empty()) body.SetStatus(tg::DiscoveryStatusEnum(params.Status));
  if (!params.AgentRunID.empty()) body.SetAgentRunId(params.AgentRunID);
  if (!params.RunnerName.empty()) body.SetRunnerName(params.RunnerName);
  if (!params.CompileCommand.empty()) body.SetCompileCommand(params.CompileCommand);
  if (!params.UnitTestCommand.empty()) body.SetUnitTestCommand(params.UnitTestCommand);
  if (!params.BenchmarkCommand.empty()) body.SetBenchmarkCommand(params.BenchmarkCommand);
  if (!params.RunningContext.empty()) body.SetRunningContext(params.RunningContext);
  return convertReply(
      conn_->api->DiscoveryAPI->UpdateDiscoveryRun(ctx, runID).DiscoveryRunUpdate(std::move(body)).Execute(),
      convertDiscoveryRun);
}

// Only the request's success is looked at. The reply's record is not required, so a delete
// answered without one is still a success, where the methods built on convertReply would report
// ErrEmptyReply.
core::Status DiscoveryService::DeleteDiscoveryRun(const core::Context& ctx, const std::string& runID) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return st;
  auto reply = conn_->api->DiscoveryAPI->DeleteDiscoveryRun(ctx, runID).Execute();
  if (!reply) return core::Fail(reply.error());
  return core::Ok();
}

// The number of versions is a required part of the body and goes out as given, zero and negative
// values included. This differs from CreateDiscoveryRun, which leaves out a version count that is
// not positive.
core::Result<DiscoveryRun> DiscoveryService::ContinueDiscoveryRun(const core::Context& ctx, const std::string& runID,
                                                                  std::int64_t additionalVersions) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  auto body = tg::NewDiscoveryRunContinue(static_cast<int32_t>(additionalVersions));
  return convertReply(
      conn_->api->DiscoveryAPI->ContinueDiscoveryRun(ctx, runID).DiscoveryRunContinue(std::move(body)).Execute(),
      convertDiscoveryRun);
}

// The metrics schema is always sent, so an empty vector goes out as an empty list and is not
// treated as "no change". The observation, changeset and version sha are added only when set.
core::Result<DiscoveryRun> DiscoveryService::UpdateDiscoveryRunBaseline(const core::Context& ctx,
                                                                        const std::string& runID,
                                                                        BaselineUpdateParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  auto body = tg::NewDiscoveryRunBaselineUpdate(metricDescriptorsToAPI(params.MetricsSchema));
  if (!params.ObservationID.empty()) body.SetObservationId(params.ObservationID);
  if (!params.ChangesetID.empty()) body.SetChangesetId(params.ChangesetID);
  if (!params.VersionSha.empty()) body.SetVersionSha(params.VersionSha);
  return convertReply(conn_->api->DiscoveryAPI->UpdateDiscoveryRunBaseline(ctx, runID)
                          .DiscoveryRunBaselineUpdate(std::move(body))
                          .Execute(),
                      convertDiscoveryRun);
}

// The body is an empty map, so the run id in the path is the only input this call gives. It
// returns a dispatch and not the run; GetDiscoveryRun is the way to read the run's own record.
core::Result<DiscoveryDispatch> DiscoveryService::ExecuteDiscoveryBaseline(const core::Context& ctx,
                                                                           const std::string& runID) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return convertReply(conn_->api->DiscoveryAPI->ExecuteDiscoveryBaseline(ctx, runID)
                          .RequestBody(std::map<std::string, clients::runtime::Any>{})
                          .Execute(),
                      discoveryDispatchFrom);
}

// Sends the schema alone. Use UpdateDiscoveryRunBaseline when the observation, changeset or
// version sha has to go along with it. As there, an empty schema is sent and not skipped.
core::Result<DiscoveryRun> DiscoveryService::UpdateDiscoveryMetricsSchema(const core::Context& ctx,
                                                                          const std::string& runID,
                                                                          std::vector<MetricDescriptor> schema) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  auto body = tg::NewDiscoveryMetricsSchemaUpdate(metricDescriptorsToAPI(schema));
  return convertReply(conn_->api->DiscoveryAPI->UpdateDiscoveryMetricsSchema(ctx, runID)
                          .DiscoveryMetricsSchemaUpdate(std::move(body))
                          .Execute(),
                      convertDiscoveryRun);
}

// Reads one page; the caller moves on by raising `params.Page` and watching the next-page flag in
// the result.
core::Result<PaginatedDiscoveryVersions> DiscoveryService::ListDiscoveryVersions(const core::Context& ctx,
                                                                                 const std::string& runID,
                                                                                 ListDiscoveryParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return convertReply(versionsRequest(*conn_, ctx, runID, params).Execute(), convertDiscoveryVersionList);
}

// The id check comes before any stream is opened, so a refused id shows up as a failed Result and
// never as a stream that breaks later.
core::Result<StreamedPage<PaginatedDiscoveryVersions, DiscoveryVersion>> DiscoveryService::StreamDiscoveryVersions(
    const core::Context& ctx, const std::string& runID, ListDiscoveryParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return StreamPageOf<PaginatedDiscoveryVersions, DiscoveryVersion>(
      ctx, versionsRequest(*conn_, ctx, runID, params).ViewList("docs").Execute(), convertDiscoveryVersionPageHeader,
      [](const tg::PaginatedDiscoveryVersionResponse& p) -> const auto& { return p.GetDocs(); },
      convertDiscoveryVersion, "id");
}

core::Result<DiscoveryVersion> DiscoveryService::GetDiscoveryVersion(const core::Context& ctx,
                                                                     const std::string& versionID) const {
  if (auto st = CheckPathID("discovery version id", versionID); !st) return core::Fail(st.error());
  return convertReply(conn_->api->DiscoveryAPI->GetDiscoveryVersion(ctx, versionID).Execute(), convertDiscoveryVersion);
}

// The run id is a path argument and is checked. The experiment id is a required body field, so it
// goes out unchecked, even when empty, and it is up to the service to accept it.
core::Result<DiscoveryVersion> DiscoveryService::CreateDiscoveryVersion(const core::Context& ctx,
                                                                        const std::string& runID,
                                                                        CreateDiscoveryVersionParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  auto body = tg::NewDiscoveryVersionCreate(params.ExperimentID);
  if (!params.LlmRationale.empty()) body.SetLlmRationale(params.LlmRationale);
  if (!params.ChangesetID.empty()) body.SetChangesetId(params.ChangesetID);
  if (!params.VersionSha.empty()) body.SetVersionSha(params.VersionSha);
  if (!params.ObservationID.empty()) body.SetObservationId(params.ObservationID);
  return convertReply(
      conn_->api->DiscoveryAPI->CreateDiscoveryVersion(ctx, runID).DiscoveryVersionCreate(std::move(body)).Execute(),
      convertDiscoveryVersion);
}

// Follows the rule of UpdateDiscoveryRun, where empty texts are left out, but the two numbers are
// optionals and are tested for presence instead of for a non-zero value.
core::Result<DiscoveryVersion> DiscoveryService::UpdateDiscoveryVersion(const core::Context& ctx,
                                                                        const std::string& versionID,
                                                                        UpdateDiscoveryVersionParams params) const {
  if (auto st = CheckPathID("discovery version id", versionID); !st) return core::Fail(st.error());
  tg::DiscoveryVersionUpdate body;
  if (!params.Lifecycle.empty()) body.SetLifecycle(tg::DiscoveryLifecycleStatus(params.Lifecycle));
  // A score of 0 is a real value and is sent; only an absent one is skipped. The wire type is
  // float, so the double is narrowed: 0.1 goes out as the nearest float, about 0.100000001.
  if (params.FitnessScore) body.SetFitnessScore(static_cast<float>(*params.FitnessScore));
  if (!params.ExecutionStatus.empty()) body.SetExecutionStatus(tg::DiscoveryExecutionStatus(params.ExecutionStatus));
  // Presence is what counts here too. Exit code 0, the usual sign of success, would be lost if
  // this tested the number itself.
  if (params.ExecutionExitCode) body.SetExecutionExitCode(static_cast<int32_t>(*params.ExecutionExitCode));
  if (!params.ExecutionLogID.empty()) body.SetExecutionLogId(params.ExecutionLogID);
  if (!params.ObservationID.empty()) body.SetObservationId(params.ObservationID);
  if (!params.ChangesetID.empty()) body.SetChangesetId(params.ChangesetID);
  if (!params.VersionSha.empty()) body.SetVersionSha(params.VersionSha);
  if (!params.LlmRationale.empty()) body.SetLlmRationale(params.LlmRationale);
  return convertReply(conn_->api->DiscoveryAPI->UpdateDiscoveryVersion(ctx, versionID)
                          .DiscoveryVersionUpdate(std::move(body))
                          .Execute(),
                      convertDiscoveryVersion);
}

// Both ids are path arguments, so both are checked, the run id first; when both are bad, the error
// names the run id.
core::Result<DiscoveryDispatch> DiscoveryService::ExecuteDiscoveryVersion(const core::Context& ctx,
                                                                          const std::string& runID,
                                                                          const std::string& versionID) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  if (auto st = CheckPathID("discovery version id", versionID); !st) return core::Fail(st.error());
  return convertReply(conn_->api->DiscoveryAPI->ExecuteDiscoveryVersion(ctx, runID, versionID).Execute(),
                      discoveryDispatchFrom);
}

core::Result<PaginatedDiscoveryExperiments> DiscoveryService::ListDiscoveryExperiments(
    const core::Context& ctx, const std::string& runID, ListDiscoveryParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return convertReply(experimentsRequest(*conn_, ctx, runID, params).Execute(), convertDiscoveryExperimentList);
}

// The entries go through the same converter that GetDiscoveryExperiment uses, so a streamed
// experiment has the same shape as one fetched by its id.
core::Result<StreamedPage<PaginatedDiscoveryExperiments, DiscoveryExperiment>>
DiscoveryService::StreamDiscoveryExperiments(const core::Context& ctx, const std::string& runID,
                                             ListDiscoveryParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return StreamPageOf<PaginatedDiscoveryExperiments, DiscoveryExperiment>(
      ctx, experimentsRequest(*conn_, ctx, runID, params).ViewList("docs").Execute(),
      convertDiscoveryExperimentPageHeader,
      [](const tg::PaginatedDiscoveryExperimentResponse& p) -> const auto& { return p.GetDocs(); },
      convertDiscoveryExperiment, "id");
}

core::Result<DiscoveryExperiment> DiscoveryService::GetDiscoveryExperiment(const core::Context& ctx,
                                                                           const std::string& experimentID) const {
  if (auto st = CheckPathID("discovery experiment id", experimentID); !st) return core::Fail(st.error());
  return convertReply(conn_->api->DiscoveryAPI->GetDiscoveryExperiment(ctx, experimentID).Execute(),
                      convertDiscoveryExperiment);
}

// Title and hypothesis are always sent. Status, creator, parents and metric focus are optional,
// and an experiment without parents simply omits that list.
core::Result<DiscoveryExperiment> DiscoveryService::CreateDiscoveryExperiment(
    const core::Context& ctx, const std::string& runID, CreateDiscoveryExperimentParams params) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  auto body = tg::NewDiscoveryExperimentCreate(params.Title, params.Hypothesis);
  if (!params.Status.empty()) body.SetStatus(tg::DiscoveryExperimentStatus(params.Status));
  if (!params.CreatedBy.empty()) body.SetCreatedBy(tg::CreatedBy(params.CreatedBy));
  if (!params.ParentExperimentIDs.empty()) body.SetParentExperimentIds(params.ParentExperimentIDs);
  if (!params.MetricFocus.empty()) body.SetMetricFocus(params.MetricFocus);
  return convertReply(conn_->api->DiscoveryAPI->CreateDiscoveryExperiment(ctx, runID)
                          .DiscoveryExperimentCreate(std::move(body))
                          .Execute(),
                      convertDiscoveryExperiment);
}

// Covers status, title, hypothesis and conclusion only. Creator, parents and metric focus are sent
// by CreateDiscoveryExperiment and have no counterpart here.
core::Result<DiscoveryExperiment> DiscoveryService::UpdateDiscoveryExperiment(
    const core::Context& ctx, const std::string& experimentID, UpdateDiscoveryExperimentParams params) const {
  if (auto st = CheckPathID("discovery experiment id", experimentID); !st) return core::Fail(st.error());
  tg::DiscoveryExperimentUpdate body;
  if (!params.Status.empty()) body.SetStatus(tg::DiscoveryExperimentStatus(params.Status));
  if (!params.Title.empty()) body.SetTitle(params.Title);
  if (!params.Hypothesis.empty()) body.SetHypothesis(params.Hypothesis);
  if (!params.Conclusion.empty()) body.SetConclusion(params.Conclusion);
  return convertReply(conn_->api->DiscoveryAPI->UpdateDiscoveryExperiment(ctx, experimentID)
                          .DiscoveryExperimentUpdate(std::move(body))
                          .Execute(),
                      convertDiscoveryExperiment);
}

// Like DeleteDiscoveryRun, it needs a successful request but no record in the reply.
core::Status DiscoveryService::DeleteDiscoveryExperiment(const core::Context& ctx,
                                                         const std::string& experimentID) const {
  if (auto st = CheckPathID("discovery experiment id", experimentID); !st) return st;
  auto reply = conn_->api->DiscoveryAPI->DeleteDiscoveryExperiment(ctx, experimentID).Execute();
  if (!reply) return core::Fail(reply.error());
  return core::Ok();
}

namespace {
// Shared by the plain and the streamed search. It takes two integers where the other list requests
// take ListDiscoveryParams, so it repeats the rule of withPaging: a value that is not positive is
// left out.
auto metricValuesRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& runID,
                         std::int64_t page, std::int64_t perPage) {
  // No metric or observation filter: every value of the run.
  auto req =
      conn.api->MetricsAPI->SearchDiscoveryMetricValues(ctx, runID).MetricValueFilter(tg::NewMetricValueFilter());
  if (page > 0) req = req.Page(static_cast<int32_t>(page));
  if (perPage > 0) req = req.PerPage(static_cast<int32_t>(perPage));
  return req;
}
}  // namespace

core::Result<PaginatedDiscoveryMetricValues> DiscoveryService::SearchDiscoveryMetricValues(const core::Context& ctx,
                                                                                           const std::string& runID,
                                                                                           std::int64_t page,
                                                                                           std::int64_t perPage) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return convertReply(metricValuesRequest(*conn_, ctx, runID, page, perPage).Execute(),
                      convertDiscoveryMetricValueList);
}

// EachDiscoveryMetricValue reads its pages through this method, so the run id check here also
// covers the whole-collection reads.
core::Result<StreamedPage<PaginatedDiscoveryMetricValues, DiscoveryMetricValue>>
DiscoveryService::StreamDiscoveryMetricValues(const core::Context& ctx, const std::string& runID, std::int64_t page,
                                              std::int64_t perPage) const {
  if (auto st = CheckPathID("discovery run id", runID); !st) return core::Fail(st.error());
  return StreamPageOf<PaginatedDiscoveryMetricValues, DiscoveryMetricValue>(
      ctx, metricValuesRequest(*conn_, ctx, runID, page, perPage).ViewList("docs").Execute(),
      convertDiscoveryMetricValuePageHeader,
      [](const tg::PaginatedMetricValueResponse& p) -> const auto& { return p.GetDocs(); }, convertDiscoveryMetricValue,
      "id");
}

// Walks the run's values page by page and hands each distinct id to `visit` once, in the order the
// pages bring them. Values already visited are not taken back when a later page fails, so a caller
// must treat a failed status as "only part was seen".
core::Status DiscoveryService::EachDiscoveryMetricValue(
    const core::Context& ctx, const std::string& runID,
    const std::function<core::Status(const DiscoveryMetricValue&)>& visit) const {
  // Lives across all pages, because a value can turn up again on a later page. Suppose page 1
  // brings a and b, and page 2 brings b and c: `visit` gets a, b, c, and page 2 still counts as
  // fresh thanks to c. The set holds one id for each distinct value, so it grows with the run even
  // though the entries are streamed.
  std::set<std::string> seen;
  // Counting starts at 1, since metricValuesRequest would leave out a page number of 0. The loop
  // has no end condition of its own; morePages decides when it stops.
  for (std::int64_t pageNo = 1;; ++pageNo) {
    auto page = StreamDiscoveryMetricValues(ctx, runID, pageNo, kAllPageSize);
    if (!page) return core::Fail(page.error());
    // Reset for each page: morePages asks whether this page brought something new, not whether the
    // walk ever did.
    bool fresh = false;
    auto st = page->Docs.Each([&](const DiscoveryMetricValue& v) {
      // A repeat answers Ok so that the rest of the page is still read; it just does not mark the
      // page as fresh.
      if (!seen.insert(v.ID).second) return core::Ok();
      fresh = true;
      return visit(v);
    });
    // Comes before the paging test, so that an error from reading the page or from `visit` is
    // returned as it is and is not hidden by a complaint about the page holding nothing new.
    if (!st) return st;
    const auto& p = page->Header.Pagination;
    auto more = morePages(ctx, pageNo, p.HasNextPage, fresh);
    if (!more) return core::Fail(more.error());
    if (!*more) break;
  }
  return core::Ok();
}

// Gathers the walk into one vector, copying each value. If any page fails, what was gathered so
// far is dropped and only the error is returned, so a caller never takes a partial list for the
// full one.
core::Result<std::vector<DiscoveryMetricValue>> DiscoveryService::SearchAllDiscoveryMetricValues(
    const core::Context& ctx, const std::string& runID) const {
  std::vector<DiscoveryMetricValue> out;
  auto st = EachDiscoveryMetricValue(ctx, runID, [&](const DiscoveryMetricValue& v) {
    out.push_back(v);
    return core::Ok();
  });
  if (!st) return core::Fail(st.error());
  return out;
}

// Returns the project's metrics as a map from id to name. It reads whole pages instead of
// streaming them, and uses the same stopping rule as EachDiscoveryMetricValue. The map itself does
// the work of the `seen` set there: an id not yet in it makes the page fresh.
core::Result<std::map<std::string, std::string>> DiscoveryService::ListProjectMetricNames(
    const core::Context& ctx, const std::string& projectID) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  std::map<std::string, std::string> names;
  for (std::int64_t pageNo = 1;; ++pageNo) {
    auto page = RequireDataOf(conn_->api->MetricsAPI->ListMetrics(ctx, projectID)
                                  .Page(static_cast<int32_t>(pageNo))
                                  .PerPage(static_cast<int32_t>(kAllPageSize))
                                  .Execute());
    if (!page) return core::Fail(page.error());
    bool fresh = false;
    // The insert stands to the left of `||` on purpose. With `fresh` first, short-circuiting would
    // skip the insert for every entry after the first new one. On a page with m1 already known and
    // m2 new, `fresh` goes false, then true, and both names are stored.
    for (const auto& m : page->GetDocs()) {
      // A later entry with the same id replaces an earlier one.
      fresh = names.insert_or_assign(m.GetId(), m.GetName()).second || fresh;
    }
    auto more = morePages(ctx, pageNo, page->GetHasNextPage(), fresh);
    if (!more) return core::Fail(more.error());
    if (!*more) break;
  }
  return names;
}

}  // namespace corvane
