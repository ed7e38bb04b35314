// Version generation, scoring and validation operations of the Tamsel facade
// and their records.
#include "clients/tamsel/api_code_constructs_api.h"
#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/api_code_versions_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"
#include "internal/corvane/versions.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// The third member, the message, is filled with empty text, since nothing is read for it from the
// run. ToJSON therefore writes "message":"" for runs converted here.
AIRunResponse convertAIRun(const tg::AIApplicationRunResponse& r) {
  return AIRunResponse{textOf(r.GetIdOk()), textOf(r.GetProcessIdOk()), "", enumOf(r.GetStatusOk())};
}

// Both scoring calls build their request here, so a change to this body affects plain and
// comparison scoring alike.
tg::SpecScoreRequest buildSpecScoreRequest(const RunScoringRequest& req) {
  tg::SpecScoreRequest body = tg::NewSpecScoreRequest(req.SpecIDs, req.PromptIDs, req.ProjectID);
  if (req.ModelProviderIDs.empty() && !req.Models.empty()) body.SetModels(req.Models);
  // An empty method leaves the field unset, and the body then names no method at all.
  if (!req.Method.empty()) body.SetMethod(tg::RerankMethodEnum(req.Method));
  return body;
}

// Ids are read directly, while the process id, status and times go through helpers that take the
// Ok getters, because those values may be missing from a reply.
ScoringRunResponse convertScoringRun(const tg::SpecScoreResponse& r) {
  ScoringRunResponse out;
  out.Message = r.GetMessage();
  for (const auto& d : r.GetDocs()) {
    out.Docs.push_back(ScoringRunDoc{d.GetId(), d.GetProjectId(), textOf(d.GetProcessIdOk()), enumOf(d.GetStatusOk()),
                                     timeOf(d.GetCreatedAtOk()), timeOf(d.GetUpdatedAtOk())});
  }
  return out;
}

// Both score readers send their request through here. Errors go back without a prefix, because
// each caller wraps them in its own words: "failed to fetch spec scores" in one, "failed to get
// scores" in the other. Adding a prefix here would put two into the final text.
core::Result<std::map<std::string, tg::CodeSpecScoresResponse>> fetchScores(const core::Context& ctx,
                                                                            tg::APIClient& api,
                                                                            tg::SpecScoreInfoRequest body) {
  auto reply = api.CodeVersionsAPI->GetSpecScores(ctx).SpecScoreInfoRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(reply.error());
  // A successful call may still carry no data. Failing here keeps that apart from a map without
  // entries, which is a valid answer, and guards the dereference below.
  if (!reply->Data) return core::Fail(ErrEmptyReply());
  // The reply is local to this function, so its map can be moved out rather than copied.
  return std::move(*reply->Data);
}

// `failure` is the prefix for both ways this can go wrong, a failed call and an empty reply. It is
// the one thing in which the two public scoring methods differ.
core::Result<ScoringRunResponse> runScoring(const core::Context& ctx, tg::APIClient& api, const RunScoringRequest& req,
                                            const char* failure) {
  auto reply = api.CodeVersionsAPI->ProcessSpecScores(ctx).SpecScoreRequest(buildSpecScoreRequest(req)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), failure));
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), failure));
  return convertScoringRun(*reply->Data);
}

}  // namespace

// The plainer of the two score readers: it keeps task totals but drops the summaries and the
// results of single models. Use GetScores where those, or the difference between no score and a
// zero score, matter.
core::Result<SpecScoresMap> VersionService::GetSpecScores(const core::Context& ctx, GetSpecScoresRequest req) const {
  tg::SpecScoreInfoRequest body = tg::NewSpecScoreInfoRequest(req.SpecIDs, req.PromptIDs);
  if (!req.Models.empty()) body.SetModels(req.Models);
  auto scores = fetchScores(ctx, *conn_->api, std::move(body));
  if (!scores) return core::Fail(core::Wrap(scores.error(), "failed to fetch spec scores"));
  SpecScoresMap out;
  for (const auto& [id, s] : *scores) {
    SpecScoreEntry e;
    e.SpecID = s.GetSpecId();
    e.SourceID = textOf(s.GetSourceIdOk());
    // A missing total becomes 0 here, so a reader of this record cannot tell a spec that scored 0
    // from one without a score. The task totals below are treated the same way.
    e.AggregatedScore = floatOf(s.GetAggregatedScoreOk()).value_or(0);
    for (const auto& t : s.GetScores()) {
      e.Scores.push_back(SpecScoreTask{t.GetTask(), floatOf(t.GetAggregatedScoreOk()).value_or(0)});
    }
    // The entry is filed under the service's own map key, while SpecID comes from inside the
    // record. The two are not compared.
    out[id] = std::move(e);
  }
  return out;
}

// This reads the same reply as GetSpecScores but keeps its full depth: spec, then task, then
// model. It can also narrow the request to certain sub-tasks.
core::Result<ScoresResponse> VersionService::GetScores(const core::Context& ctx, GetScoresRequest req) const {
  tg::SpecScoreInfoRequest body = tg::NewSpecScoreInfoRequest(req.SpecIDs, req.PromptIDs);
  if (req.ModelProviderIDs.empty() && !req.Models.empty()) body.SetModels(req.Models);
  // An empty list is left out of the body rather than sent as an empty filter.
  if (!req.Subtasks.empty()) body.SetSubtasks(req.Subtasks);
  auto scores = fetchScores(ctx, *conn_->api, std::move(body));
  if (!scores) return core::Fail(core::Wrap(scores.error(), "failed to get scores"));
  ScoresResponse out;
  for (const auto& [id, s] : *scores) {
    SpecScores e;
    e.SpecID = s.GetSpecId();
    e.SourceID = textOf(s.GetSourceIdOk());
    // The total stays optional, unlike in GetSpecScores. ToJSON relies on this to leave the key
    // out when there was no score and to write 0 when the score was 0.
    e.AggregatedScore = floatOf(s.GetAggregatedScoreOk());
    for (const auto& t : s.GetScores()) {
      TaskScore ts;
      ts.Task = t.GetTask();
      ts.AggregatedScore = floatOf(t.GetAggregatedScoreOk());
      ts.Summary = textOf(t.GetSummaryOk());
      for (const auto& m : t.GetModels()) {
        ts.Models.push_back(ScoreModelResult{m.GetName(), static_cast<double>(m.GetScore()), m.GetDescription(),
                                             textOf(m.GetPromptIdOk())});
      }
      // The task is complete only after its model loop, so it is moved into the entry last. `ts`
      // is declared afresh in each round, so nothing carries over to the next task.
      e.Scores.push_back(std::move(ts));
    }
    out[id] = std::move(e);
  }
  return out;
}

// One request covers all the given specs, and the reply lists the started runs, which are copied
// in the order received. Both a failed call and a reply without data end in an error starting
// "failed to create version".
core::Result<CreateVersionResponse> VersionService::CreateVersion(const core::Context& ctx,
                                                                  CreateVersionRequest req) const {
  tg::CodeAIMultiOptimiseRequest body = tg::NewCodeAIMultiOptimiseRequest(req.ProjectID, req.SpecIDs, req.PromptID);
  // The two flags are set whatever their value, so a false is stated openly. Method and contexts
  // are set only when the caller gave some.
  body.SetAlign(req.Align);
  body.SetRawOutput(req.RawOutput);
  if (!req.Method.empty()) body.SetMethod(tg::AIApplicationMethodEnum(req.Method));
  if (req.ModelProviderIDs.empty() && !req.Models.empty()) body.SetModels(req.Models);
  if (!req.Contexts.empty()) body.SetContexts(req.Contexts);
  auto reply =
      conn_->api->CodeConstructsAPI->MultiOptimiseConstructs(ctx).CodeAIMultiOptimiseRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create version"));
  // Without a reply nobody can tell whether anything was started.
  auto data = RequireData(std::move(*reply));
  if (!data) return core::Fail(core::Wrap(data.error(), "failed to create version"));
  CreateVersionResponse out;
  out.Message = data->GetMessage();
  // A reply with no runs is still a success: Docs stays empty, and ToJSON shows it as null.
  for (const auto& r : data->GetDocs()) out.Docs.push_back(convertAIRun(r));
  return out;
}

// The reply here is a single run, not a list. It is wrapped as a list of one so that callers can
// handle it like the result of CreateVersion. Message stays unset, since the run is all that is
// taken from the reply.
core::Result<CreateVersionResponse> VersionService::CreateGAVersion(const core::Context& ctx,
                                                                    CreateGAVersionRequest req) const {
  tg::GaRequest body = tg::NewGaRequest(req.SpecID, req.Models, req.ObjectivePromptID, req.MetricPromptIDs);
  body.SetUseSiblings(req.UseSiblings);
  body.SetUseSearch(req.UseSearch);
  // The request holds both sizes as 32-bit numbers, so the values passed in must fit into int32_t.
  body.SetPopulationSize(static_cast<int32_t>(req.PopulationSize));
  body.SetGenerationSize(static_cast<int32_t>(req.GenerationSize));
  body.SetLlmCodeScoring(req.LLMCodeScoring);
  body.SetRunCompilation(req.RunCompilation);
  body.SetRunUnitTests(req.RunUnitTests);
  body.SetRunBenchmark(req.RunBenchmark);
  // Contexts and the worker's user id are left out of the body when empty, whereas the flags and
  // sizes above are set on every call.
  if (!req.Contexts.empty()) body.SetContexts(req.Contexts);
  if (!req.CustomWorkerUserID.empty()) body.SetCustomWorkerUserId(req.CustomWorkerUserID);
  auto reply = conn_->api->CodeVersionsAPI->RunGaWorker(ctx).GaRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create GA version"));
  auto data = RequireData(std::move(*reply));
  if (!data) return core::Fail(core::Wrap(data.error(), "failed to create GA version"));
  CreateVersionResponse out;
  out.Docs.push_back(convertAIRun(*data));
  return out;
}

// The result maps each id in the reply to its list of validation results, in the order the service
// gave them.
core::Result<ValidationResultsMap> VersionService::GetValidationResults(const core::Context& ctx,
                                                                        GetValidationResultsRequest req) const {
  // `req` was taken by value, so its id list can be moved into the request. It must not be read
  // after this line.
  auto reply = conn_->api->CodeVersionsAPI->GetSpecValidations(ctx)
                   .SpecFilterRequest(tg::NewSpecFilterRequest(std::move(req.SpecIDs)))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to get validation results"));
  ValidationResultsMap out;
  // No data at all is an error, but a map without entries passes through as an empty result.
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), "failed to get validation results"));
  for (const auto& [id, results] : *reply->Data) {
    // Looking the id up before the inner loop creates its entry even when there are no results. A
    // spec with none thus appears with an empty list instead of vanishing from the answer.
    auto& list = out[id];
    for (const auto& r : results) {
      // Of the four measurements only the CPU time keeps its absence. Missing cpu, memory and
      // runtime values become 0, so a 0 there does not prove that anything was measured.
      list.push_back(ValidationResult{r.GetFilteringId(), r.GetType().String(), r.GetPassed(), textOf(r.GetLogsOk()),
                                      floatOf(r.GetCpuOk()).value_or(0), floatOf(r.GetCpuTimeOk()),
                                      floatOf(r.GetMemoryOk()).value_or(0), floatOf(r.GetRuntimeOk()).value_or(0)});
    }
  }
  return out;
}

// Starts validation for a whole project, or for chosen versions of it when constructs are given.
// The body says what to run, and the call's own parameters say which worker should run it.
core::Result<ValidationRunResponse> VersionService::RunValidation(const core::Context& ctx,
                                                                  const std::string& projectID,
                                                                  RunValidationRequest req,
                                                                  const std::string& workerName,
                                                                  const std::string& workerUserID) const {
  // The id becomes part of the request path, so it is checked before anything is built or sent.
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  std::vector<tg::ValidationFilterTypeEnum> types(req.Types.begin(), req.Types.end());
  tg::FilterProjectRequest body = tg::NewFilterProjectRequest(std::move(types));
  body.SetRunOriginal(req.RunOriginal);
  // Constructs that are absent and constructs that are empty mean the same here: the body does not
  // mention them.
  if (req.Constructs && !req.Constructs->empty()) {
    std::map<std::string, tg::FilterProjectRequestConstructsValue> m;
    for (const auto& [target, versions] : *req.Constructs) {
      // The generated value type can hold more than a list of texts, so the versions go into its
      // list member. The reply is read back through the same member.
      tg::FilterProjectRequestConstructsValue v;
      v.ArrayOfString = versions;
      m[target] = std::move(v);
    }
    body.SetConstructs(std::move(m));
  }
  auto call = conn_->api->CodeProjectsAPI->FilterProject(ctx, projectID)
                  .FilterProjectRequest(std::move(body))
                  .CreateProcess(true);
  // Each setter returns the call with the value added, so the result has to be assigned back. An
  // empty name or user id adds no parameter.
  if (!workerName.empty()) call = call.CustomWorkerName(workerName);
  if (!workerUserID.empty()) call = call.UserId(workerUserID);
  auto reply = call.Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to run validation"));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to run validation"));
  ValidationRunResponse out;
  out.ID = run->GetId();
  out.ProjectID = run->GetProjectId();
  out.ProcessID = textOf(run->GetProcessIdOk());
  for (const auto& t : run->GetTypes()) out.Types.push_back(t.String());
  for (const auto& [target, v] : run->GetConstructs()) {
    // Targets whose value is not a list of texts are passed over, so the answer may hold fewer
    // targets than the reply did.
    if (v.ArrayOfString) out.Constructs[target] = *v.ArrayOfString;
  }
  out.CustomWorkerName = textOf(run->GetCustomWorkerNameOk());
  out.RunOriginal = run->GetRunOriginal();
  out.Status = enumOf(run->GetStatusOk());
  // A zero time the service sent is written too.
  if (auto t = run->GetCreatedAtOk(); t.first) out.CreatedAt = RFC3339Seconds(*t.first);
  if (auto t = run->GetUpdatedAtOk(); t.first) out.UpdatedAt = RFC3339Seconds(*t.first);
  return out;
}

// This and RunComparisonScoring send the same kind of request to the same operation. Which sort of
// scoring takes place is not marked in code here; just the error text tells them apart.
core::Result<ScoringRunResponse> VersionService::RunScoring(const core::Context& ctx, RunScoringRequest req) const {
  return runScoring(ctx, *conn_->api, req, "failed to run scoring");
}

core::Result<ScoringRunResponse> VersionService::RunComparisonScoring(const core::Context& ctx,
                                                                      RunScoringRequest req) const {
  return runScoring(ctx, *conn_->api, req, "failed to run comparison scoring");
}

// The id goes into the request path and is therefore checked first. A version without changes
// gives a success with an empty Diffs list.
core::Result<VersionDiff> VersionService::GetVersionDiff(const core::Context& ctx, const std::string& versionID) const {
  if (auto st = CheckPathID("version id", versionID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeVersionsAPI->GetSpecSnippetDiff(ctx, versionID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to get version diff"));
  // An empty reply is not a version without changes.
  auto data = RequireData(std::move(*reply));
  if (!data) return core::Fail(core::Wrap(data.error(), "failed to get version diff"));
  VersionDiff out;
  out.Original = data->GetOriginal();
  for (const auto& d : data->GetDiffs()) {
    out.Diffs.push_back(VersionDiffEntry{d.GetPath(), d.GetStatus(), d.GetAdditions(), d.GetDeletions(), d.GetDiff()});
  }
  return out;
}

// ---- JSON forms ---------------------------------------------------------------

Json ToJSON(const CreateVersionResponse& r) {
  Json j = Json::object();
  j["message"] = r.Message;
  // The docs key is present even when there are no runs, but holds null rather than []. Readers of
  // this form have to accept null there.
  if (r.Docs.empty()) {
    j["docs"] = nullptr;
  } else {
    Json docs = Json::array();
    for (const auto& d : r.Docs) {
      docs.push_back(Json{{"id", d.ID}, {"processId", d.ProcessID}, {"message", d.Message}, {"status", d.Status}});
    }
    j["docs"] = docs;
  }
  return j;
}

Json ToJSON(const VersionDiff& d) {
  Json j = Json::object();
  j["original"] = d.Original;
  // Unlike docs above, an empty diff list drops its key: a version without changes is written as
  // just {"original": ...}.
  if (!d.Diffs.empty()) {
    Json list = Json::array();
    for (const auto& e : d.Diffs) {
      list.push_back(Json{{"path", e.Path},
                          {"status", e.Status},
                          {"additions", e.Additions},
                          {"deletions", e.Deletions},
                          {"diff", e.Diff}});
    }
    j["diffs"] = list;
  }
  return j;
}

// Every score is written as a plain number, because the missing ones were already turned into 0
// when the reply was read.
Json ToJSON(const SpecScoresMap& m) {
  Json j = Json::object();
  for (const auto& [id, e] : m) {
    // A spec without task scores gets "scores":null, not an empty array. The array is created only
    // once there is something to put into it.
    Json scores = nullptr;
    if (!e.Scores.empty()) {
      scores = Json::array();
      for (const auto& t : e.Scores) scores.push_back(Json{{"task", t.Task}, {"aggregatedScore", t.AggregatedScore}});
    }
    j[id] = Json{
        {"specId", e.SpecID}, {"sourceId", e.SourceID}, {"aggregatedScore", e.AggregatedScore}, {"scores", scores}};
  }
  return j;
}

// Here absence stays visible. A total that was never given leaves no key, while a given 0 is
// written as 0. Tasks and models follow the same idea: an empty list leaves its key out, in
// contrast to the null used for SpecScoresMap.
Json ToJSON(const ScoresResponse& m) {
  Json j = Json::object();
  for (const auto& [id, s] : m) {
    Json e = Json::object();
    e["specId"] = s.SpecID;
    putText(e, "sourceId", s.SourceID);
    if (s.AggregatedScore) e["aggregatedScore"] = *s.AggregatedScore;
    if (!s.Scores.empty()) {
      Json scores = Json::array();
      for (const auto& t : s.Scores) {
        Json tj = Json::object();
        tj["task"] = t.Task;
        // The test is on the optional itself, not on the number, so a score of 0 still passes it.
        if (t.AggregatedScore) tj["aggregatedScore"] = *t.AggregatedScore;
        if (!t.Models.empty()) {
          Json models = Json::array();
          for (const auto& mr : t.Models) {
            Json mj = Json::object();
            mj["name"] = mr.Name;
            mj["score"] = mr.Score;
            putText(mj, "description", mr.Description);
            putText(mj, "promptId", mr.PromptID);
            models.push_back(mj);
          }
          tj["models"] = models;
        }
        putText(tj, "summary", t.Summary);
        scores.push_back(tj);
      }
      e["scores"] = scores;
    }
    j[id] = e;
  }
  return j;
}

Json ToJSON(const ScoringRunResponse& r) {
  Json j = Json::object();
  putText(j, "message", r.Message);
  // With no runs the docs key is left out, whereas CreateVersionResponse writes null in that case.
  if (!r.Docs.empty()) {
    Json docs = Json::array();
    for (const auto& d : r.Docs) {
      Json dj = Json::object();
      dj["id"] = d.ID;
      putText(dj, "projectId", d.ProjectID);
      putText(dj, "processId", d.ProcessID);
      putText(dj, "status", d.Status);
      putText(dj, "createdAt", d.CreatedAt);
      putText(dj, "updatedAt", d.UpdatedAt);
      docs.push_back(dj);
    }
    j["docs"] = docs;
  }
  return j;
}

Json ToJSON(const ValidationResultsMap& m) {
  Json j = Json::object();
  for (const auto& [id, list] : m) {
    // The array is created before the loop, so a spec without results is written as [] and not as
    // null.
    Json arr = Json::array();
    for (const auto& r : list) {
      // cpuTime is the one measurement that can be null. The conditional needs both branches to be
      // Json, hence the explicit wrapping.
      arr.push_back(Json{{"filteringId", r.FilteringID},
                         {"type", r.Type},
                         {"passed", r.Passed},
                         {"logs", r.Logs},
                         {"cpu", r.CPU},
                         {"cpuTime", r.CPUTime ? Json(*r.CPUTime) : Json(nullptr)},
                         {"memory", r.Memory},
                         {"runtime", r.Runtime}});
    }
    j[id] = arr;
  }
  return j;
}

Json ToJSON(const ValidationRunResponse& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["projectId"] = r.ProjectID;
  putText(j, "processId", r.ProcessID);
  // An empty type list is written as null, while empty constructs a few lines below lose their key
  // altogether.
  j["types"] = r.Types.empty() ? Json(nullptr) : Json(r.Types);
  if (!r.Constructs.empty()) {
    Json m = Json::object();
    for (const auto& [k, v] : r.Constructs) m[k] = v;
    j["constructs"] = m;
  }
  putText(j, "customWorkerName", r.CustomWorkerName);
  j["runOriginal"] = r.RunOriginal;
  putText(j, "status", r.Status);
  putText(j, "createdAt", r.CreatedAt);
  putText(j, "updatedAt", r.UpdatedAt);
  return j;
}

}  // namespace corvane
