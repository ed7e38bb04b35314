// Target (construct) operations of the Tamsel facade and their records.
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_constructs_api.h"
#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/targets.h"
#include "internal/corvane/timefmt.h"
#include "internal/platform/platform.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// Builds one condition of the form "value is in this list". For kind "file" and the values "a.py"
// and "b.py", the parameters become an object whose key "in" holds the array of both names. The
// kind must be one that FilterTypeEnum knows.
tg::GenericConstructFilter constructInFilter(const std::string& kind, const std::vector<std::string>& values) {
  tg::GenericConstructFilter f;
  f.SetType(tg::FilterTypeEnum(kind));
  tg::Params1 params;
  params.MapmapOfStringAny =
      std::map<std::string, clients::runtime::Any>{{"in", clients::runtime::Any(nlohmann::json(values))}};
  f.SetParams(std::move(params));
  return f;
}

std::vector<ConstructTag> convertConstructTags(const std::vector<tg::TagResponse>& tags) {
  std::vector<ConstructTag> out;
  for (const auto& t : tags) out.push_back(ConstructTag{t.GetId(), t.GetName()});
  return out;
}

ConstructSpec convertConstructSpec(const tg::CustomSpecChildResponse& s) {
  ConstructSpec out;
  out.ID = textOf(s.GetIdOk());
  out.Name = s.GetName();
  out.AIRunID = textOf(s.GetAiRunIdOk());
  out.LLMModel = textOf(s.GetLlmModelOk());
  out.Content = s.GetContent();
  out.Enabled = s.GetEnabled();
  out.CreatedAt = timeOf(s.GetCreatedAtOk());
  out.UpdatedAt = timeOf(s.GetUpdatedAtOk());
  // Diff stays unset when the service sends none, which keeps "no diff known" apart from a diff
  // with zero insertions and deletions.
  if (auto d = s.GetDiffOk(); d.first) out.Diff = ConstructSpecDiff{d.first->GetInsertions(), d.first->GetDeletions()};
  out.Tags = convertConstructTags(s.GetTags());
  return out;
}

// The common conversion for listed, streamed and newly created constructs. Optional values are
// read through the Ok getters, and the nested tags and specs are converted in the order they
// arrive.
Construct convertConstructResponse(const tg::ConcreteConstructResponse& c) {
  Construct out;
  out.ID = c.GetId();
  out.OriginalSpecID = c.GetOriginalSpecId();
  out.File = c.GetFile();
  out.Lineno = c.GetLineno();
  out.EndLineno = c.GetEndLineno();
  out.Language = c.GetLanguage();
  out.Enabled = c.GetEnabled();
  // Without a token count in the reply, Tokens keeps its default. The JSON form leaves out a count
  // of 0.
  if (auto t = c.GetTokensOk(); t.first) out.Tokens = *t.first;
  out.ExtractionID = textOf(c.GetExtractionIdOk());
  out.CreatedAt = timeOf(c.GetCreatedAtOk());
  out.UpdatedAt = timeOf(c.GetUpdatedAtOk());
  out.Tags = convertConstructTags(c.GetTags());
  out.FilterResults = c.GetFilterResults();
  for (const auto& s : c.GetCustomSpecs()) out.CustomSpecs.push_back(convertConstructSpec(s));
  return out;
}

// Turns the listing parameters into the request body for both the plain and the streamed listing.
// An empty list of files, languages or tags adds no condition, so it means "do not restrict" and
// not "match nothing". Given two files and one language, the body has two filters, one per kind
// and not one per value.
tg::PaginatedConstructFilter buildConstructFilter(const ListConstructsParams& params) {
  std::vector<tg::GenericConstructFilter> filters;
  if (!params.Files.empty()) filters.push_back(constructInFilter("file", params.Files));
  if (!params.Languages.empty()) filters.push_back(constructInFilter("language", params.Languages));
  if (!params.Tags.empty()) filters.push_back(constructInFilter("tags", params.Tags));
  tg::PaginatedConstructFilter body;
  // Only zero counts as not given: page 0 becomes 1 and page size 0 becomes 20. Other values,
  // negative ones included, go to the service unchanged.
  body.SetPage(static_cast<int32_t>(params.Page == 0 ? 1 : params.Page));
  body.SetPerPage(static_cast<int32_t>(params.PerPage == 0 ? 20 : params.PerPage));
  body.SetDescending(params.Descending);
  body.SetFilters(std::move(filters));
  if (!params.SortBy.empty()) body.SetSortBy(params.SortBy);
  return body;
}

}  // namespace

// Unlike the changeset listing, the project id travels inside params. Its check is reported
// without a prefix, while a failed request or a reply without data is reported as "failed to fetch
// constructs".
core::Result<PaginatedConstructs> ConstructService::ListConstructs(const core::Context& ctx,
                                                                   ListConstructsParams params) const {
  if (auto st = CheckPathID("project id", params.ProjectID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeProjectsAPI->GetProjectConstructs(ctx, params.ProjectID)
                   .PaginatedConstructFilter(buildConstructFilter(params))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to fetch constructs"));
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch constructs"));
  auto out = PageHeaderWithCountersOf<PaginatedConstructs>(*page);
  for (const auto& c : page->GetDocs()) out.Docs.push_back(convertConstructResponse(c));
  return out;
}

// Sends the same filter as ListConstructs with a list view over "docs", and uses the same header
// and item conversion, so both give equal records for the same parameters.
core::Result<StreamedPage<PaginatedConstructs, Construct>> ConstructService::StreamConstructs(
    const core::Context& ctx, ListConstructsParams params) const {
  if (auto st = CheckPathID("project id", params.ProjectID); !st) return core::Fail(st.error());
  auto page = StreamPageOf<PaginatedConstructs, Construct>(
      ctx,
      conn_->api->CodeProjectsAPI->GetProjectConstructs(ctx, params.ProjectID)
          .PaginatedConstructFilter(buildConstructFilter(params))
          .ViewList("docs")
          .Execute(),
      [](const auto& p) { return PageHeaderWithCountersOf<PaginatedConstructs>(p); },
      [](const auto& p) -> const auto& { return p.GetDocs(); },
      [](const auto& c) { return convertConstructResponse(c); }, "id");
  // Execute's result goes into StreamPageOf untested, so this one check also covers a failed
  // request and gives it the prefix that ListConstructs uses.
  if (!page) return core::Fail(core::Wrap(page.error(), "failed to fetch constructs"));
  return page;
}

// Creates one construct along with two specs, "original" and "added_file", in a single request.
// The ids are made here and not by the service, because the construct has to name its original
// spec before anything has been stored.
core::Result<Construct> ConstructService::CreateConstruct(const core::Context& ctx, const std::string& projectID,
                                                          CreateConstructRequest req) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  const std::string originalID = platform::NewUUID();
  const std::string addedID = platform::NewUUID();
  int32_t start = static_cast<int32_t>(req.Lineno), end = static_cast<int32_t>(req.EndLineno);
  if (start == 1 && end == -1) start = end = 0;
  std::vector<tg::CustomSpecRequest> specs;
  // The first spec must carry originalID, the same id that is given to the construct below;
  // otherwise the construct would refer to a spec that is not in the request.
  for (const auto& [id, name] : {std::pair{originalID, "original"}, std::pair{addedID, "added_file"}}) {
    tg::CustomSpecRequest s = tg::NewCustomSpecRequest(name, "");
    s.SetId(id);
    s.SetFileOperation(tg::FileOperationEnum("add"));
    s.SetEnabled(true);
    s.SetSourceIds({});
    specs.push_back(std::move(s));
  }
  tg::ConcreteConstructRequest c = tg::NewConcreteConstructRequest(originalID, start, end, req.File);
  c.SetEnabled(req.Enabled);
  if (!req.Language.empty()) c.SetLanguage(req.Language);
  c.SetTags({});
  c.SetGlobalTags({});
  c.SetCustomSpecs(std::move(specs));
  auto reply = conn_->api->CodeProjectsAPI->CreateProjectConstructs(ctx, projectID)
                   .ConcreteConstructBatchRequest(tg::NewConcreteConstructBatchRequest({std::move(c)}))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create construct"));
  // Tests for missing data and for an empty list together, since front() on an empty vector is
  // undefined. The batch holds one construct, so the first entry of the reply is the one just
  // created.
  if (!reply->Data || reply->Data->GetConstructs().empty()) return core::Fail("no constructs returned from API");
  return convertConstructResponse(reply->Data->GetConstructs().front());
}

// Starts an extraction and returns the run as the service describes it in this reply; it does not
// wait for the run to end, so the status and the count may still change. An empty method becomes
// "agent", and an empty message or model type is left out of the request.
core::Result<ExtractConstructsResponse> ConstructService::ExtractConstructs(const core::Context& ctx,
                                                                            const std::string& projectID,
                                                                            ExtractConstructsRequest req) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  tg::ExtractCreationRequest body =
      tg::NewExtractCreationRequest(tg::ExtractionMethodEnum(req.Method.empty() ? "agent" : req.Method));
  if (!req.InitialMessage.empty()) body.SetInitialMessage(req.InitialMessage);
  if (!req.LlmType.empty()) body.SetLlmType(req.LlmType);
  auto reply =
      conn_->api->CodeProjectsAPI->ExtractProject(ctx, projectID).ExtractCreationRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to extract constructs"));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(core::Wrap(run.error(), "failed to extract constructs"));
  ExtractConstructsResponse out;
  out.ID = run->GetId();
  out.ProjectID = run->GetProjectId();
  out.ProcessID = textOf(run->GetProcessIdOk());
  // Queries and the construct count are set only when present, so that "not reported" stays
  // distinct from an empty value or a count of 0. The JSON form writes null for the missing ones.
  if (run->HasQueries()) out.Queries = run->GetQueries();
  if (auto st = run->GetStatusOk(); st.first) out.Status = st.first->String();
  if (auto n = run->GetNumOfConstructsOk(); n.first) out.NumOfConstructs = *n.first;
  out.Method = textOf(run->GetMethodOk());
  out.AgentRunID = textOf(run->GetAgentRunIdOk());
  out.InitialMessage = textOf(run->GetInitialMessageOk());
  out.CreatedAt = timeOf(run->GetCreatedAtOk());
  out.UpdatedAt = timeOf(run->GetUpdatedAtOk());
  return out;
}

// Needs only the construct id, no project. The reply's content is ignored: success means that the
// request itself did not fail.
core::Status ConstructService::DeleteConstruct(const core::Context& ctx, const std::string& constructID) const {
  if (auto st = CheckPathID("construct id", constructID); !st) return st;
  auto reply = conn_->api->CodeConstructsAPI->DeleteConstruct(ctx, constructID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to delete construct"));
  return core::Ok();
}

// Switches specs of one construct on or off according to enable. The new state is not returned, so
// a caller that needs it has to fetch the construct again.
core::Status ConstructService::ToggleTargetSpecs(const core::Context& ctx, const std::string& constructID, bool enable,
                                                 std::optional<std::vector<std::string>> specIDs) const {
  if (auto st = CheckPathID("construct id", constructID); !st) return st;
  tg::BodyToggleConstructSpecs body;
  body.SetToggle(enable);
  // No list and an empty list are different requests: without a list the field is left unset,
  // while an empty one is sent as given.
  if (specIDs) body.SetSpecIds(std::move(*specIDs));
  auto reply = conn_->api->CodeConstructsAPI->ToggleConstructSpecs(ctx, constructID)
                   .BodyToggleConstructSpecs(std::move(body))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to toggle target versions"));
  return core::Ok();
}

// ---- JSON forms ---------------------------------------------------------------

Json ToJSON(const ConstructTag& t) {
  Json j = Json::object();
  j["id"] = t.ID;
  j["name"] = t.Name;
  return j;
}

Json ToJSON(const ConstructSpec& s) {
  Json j = Json::object();
  j["id"] = s.ID;
  j["name"] = s.Name;
  putText(j, "aiRunId", s.AIRunID);
  putText(j, "llmModel", s.LLMModel);
  putText(j, "modelProviderId", s.ModelProviderID);
  putText(j, "content", s.Content);
  j["enabled"] = s.Enabled;
  putText(j, "createdAt", s.CreatedAt);
  putText(j, "updatedAt", s.UpdatedAt);
  if (s.Diff) j["diff"] = Json{{"insertions", s.Diff->Insertions}, {"deletions", s.Diff->Deletions}};
  if (!s.Tags.empty()) j["tags"] = ToJSONList(s.Tags);
  if (s.Runtime) j["runtime"] = *s.Runtime;
  if (s.CPUTime) j["cpuTime"] = *s.CPUTime;
  if (s.Memory) j["memory"] = *s.Memory;
  // The readings are optional one by one, so a result that exists but has none set is written as
  // an empty object and not left out.
  if (s.BenchmarkResult) {
    Json b = Json::object();
    if (s.BenchmarkResult->Runtime) b["runtime"] = *s.BenchmarkResult->Runtime;
    if (s.BenchmarkResult->CPUTime) b["cpuTime"] = *s.BenchmarkResult->CPUTime;
    if (s.BenchmarkResult->Memory) b["memory"] = *s.BenchmarkResult->Memory;
    j["benchmarkResult"] = b;
  }
  return j;
}

Json ToJSON(const Construct& c) {
  Json j = Json::object();
  j["id"] = c.ID;
  j["originalSpecId"] = c.OriginalSpecID;
  j["file"] = c.File;
  j["lineno"] = c.Lineno;
  j["endLineno"] = c.EndLineno;
  putText(j, "language", c.Language);
  j["enabled"] = c.Enabled;
  // A count of 0 is treated as unknown and left out, so the JSON does not tell a real zero from a
  // missing count.
  if (c.Tokens != 0) j["tokens"] = c.Tokens;
  putText(j, "extractionId", c.ExtractionID);
  putText(j, "createdAt", c.CreatedAt);
  putText(j, "updatedAt", c.UpdatedAt);
  if (!c.Tags.empty()) j["tags"] = ToJSONList(c.Tags);
  if (!c.FilterResults.empty()) {
    Json m = Json::object();
    for (const auto& [k, v] : c.FilterResults) m[k] = v;
    j["filterResults"] = m;
  }
  if (!c.CustomSpecs.empty()) j["customSpecs"] = ToJSONList(c.CustomSpecs);
  return j;
}

Json ToJSON(const PaginatedConstructs& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["page"] = p.Page;
  j["totalPages"] = p.TotalPages;
  j["pagingCounter"] = p.PagingCounter;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  return j;
}

Json ToJSON(const ExtractConstructsResponse& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["projectId"] = r.ProjectID;
  j["processId"] = r.ProcessID;
  // These two keys are present in every case, with null for a value the service did not report, so
  // a reader can rely on the key but must accept null.
  j["queries"] = r.Queries ? Json(*r.Queries) : Json(nullptr);
  j["status"] = r.Status;
  j["numOfConstructs"] = r.NumOfConstructs ? Json(*r.NumOfConstructs) : Json(nullptr);
  putText(j, "method", r.Method);
  putText(j, "agentRunId", r.AgentRunID);
  putText(j, "initialMessage", r.InitialMessage);
  j["createdAt"] = r.CreatedAt;
  j["updatedAt"] = r.UpdatedAt;
  return j;
}

}  // namespace corvane
