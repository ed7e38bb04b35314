// Optimisation and solution operations of the Tamsel facade.
#include <nlohmann/json.hpp>

#include "clients/tamsel/api_code_optimisation_api.h"
#include "clients/tamsel/client_fwd.h"
#include "clients/tamsel/model_execution_status_enum.h"
#include "internal/corvane/errors.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/optimisations.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

core::Error wrapped(const core::Error& e, std::string_view what) { return core::Wrap(e, what); }

// The one conversion for a run, shared by the create, get, start and stream operations. Fields the
// service may leave out are read through the `Ok` getters, whose `first` is a pointer that is null
// when there is no value; the numbers and lists then keep their defaults.
OptimisationResponse convertOptimisationRun(const tg::OptimisationRunResponse& o) {
  OptimisationResponse out;
  out.ID = o.GetId();
  out.Name = textOf(o.GetNameOk());
  out.ProjectID = o.GetProjectId();
  out.ProcessID = textOf(o.GetProcessIdOk());
  out.HardwareID = textOf(o.GetHardwareIdOk());
  out.UserID = o.GetUserId();
  out.CustomWorkerName = textOf(o.GetCustomWorkerNameOk());
  if (auto r = o.GetEvaluationRepetitionsOk(); r.first) out.EvaluationRepetitions = *r.first;
  // A construct without spec ids is still kept, with an empty SpecIDs list, so the result has as
  // many constructs as the reply.
  if (auto cs = o.GetConstructsOk(); cs.first) {
    for (const auto& c : *cs.first) {
      OptimisationConstruct oc;
      oc.ConstructID = c.GetConstructId();
      if (auto ids = c.GetSpecIdsOk(); ids.first) oc.SpecIDs = *ids.first;
      out.Constructs.push_back(std::move(oc));
    }
  }
  out.CreatedAt = timeOf(o.GetCreatedAtOk());
  out.UpdatedAt = timeOf(o.GetUpdatedAtOk());
  out.Status = enumOf(o.GetStatusOk());
  return out;
}

// Every top-level field is read as optional, so a sparse record converts without an error and
// leaves gaps at their defaults.
Solution convertSolution(const tg::FullSolutionInfoResponse& s) {
  Solution out;
  out.ID = textOf(s.GetIdOk());
  out.OptimisationID = textOf(s.GetOptimisationIdOk());
  if (auto n = s.GetNumberOk(); n.first) out.Number = *n.first;
  if (auto st = s.GetStatusOk(); st.first) out.Status = st.first->String();
  if (auto specs = s.GetSpecsOk(); specs.first) {
    for (const auto& sp : *specs.first) out.Items.push_back(SolutionItem{sp.GetConstructId(), sp.GetSpecId()});
  }
  // Results stay unset when the reply has none, which keeps "no results" apart from "results with
  // empty maps".
  if (auto r = s.GetResultsOk(); r.first) {
    SolutionResults res;
    for (const auto& [metric, values] : r.first->GetValues()) {
      // Taking the reference creates the map entry, so a metric without measurements still
      // appears, with an empty list.
      auto& list = res.Values[metric];
      // Widening float to double is exact but shows the float's rounding: a value sent as 0.1
      // reads as about 0.10000000149.
      for (float v : values) list.push_back(static_cast<double>(v));
    }
    for (const auto& [metric, st] : r.first->GetStats()) {
      // The values are matched by position, not by name: mean, adjusted mean, standard deviation,
      // minimum, maximum. All five are doubles, so reordering the members of SolutionResultStats
      // would swap figures without a compile error.
      res.Stats[metric] = SolutionResultStats{
          static_cast<double>(st.GetMean()), static_cast<double>(st.GetMeanAdjusted()),
          static_cast<double>(st.GetStd()), static_cast<double>(st.GetMin()), static_cast<double>(st.GetMax())};
    }
    out.Results = std::move(res);
  }
  return out;
}

// Fills the counts and leaves Docs untouched. Both convertPage and streamPage use it, so a listed
// page and a streamed page carry the same header. `Out` appears only in the return type, so
// callers have to name it.
template <class Out, class Page>
Out pageHeader(const Page& page) {
  Out out;
  out.TotalDocs = page.GetTotalDocs();
  if (auto l = page.GetLimitOk(); l.first) out.Limit = *l.first;
  out.Page = page.GetPage();
  out.TotalPages = page.GetTotalPages();
  out.PagingCounter = page.GetPagingCounter();
  out.HasPrevPage = page.GetHasPrevPage();
  out.HasNextPage = page.GetHasNextPage();
  return out;
}

// Converts a whole page in memory, one entry for each in the reply and in the same order.
template <class Page, class Out, class Convert>
Out convertPage(const Page& page, Convert convert) {
  Out out = pageHeader<Out>(page);
  for (const auto& d : page.GetDocs()) out.Docs.push_back(convert(d));
  return out;
}

// Takes the reply as it came, failed or not, and lets StreamPageOf turn a failure into an error.
// The lambdas are generic because optimisations and solutions come in different page types.
template <class Out, class R, class Reply, class Convert>
core::Result<StreamedPage<Out, R>> streamPage(const core::Context& ctx, core::Result<Reply> reply, Convert convert,
                                              std::string_view what) {
  auto page = StreamPageOf<Out, R>(
      ctx, std::move(reply), [](const auto& p) { return pageHeader<Out>(p); },
      [](const auto& p) -> const auto& { return p.GetDocs(); }, convert, "id");
  // Only a failure to open the page gets the prefix here; nothing in this function touches errors
  // met later, while the entries are being read.
  if (!page) return core::Fail(wrapped(page.error(), what));
  return page;
}

// Page and page size are always sent, zero included, unlike the three filters, which are skipped
// when empty. The service takes lists of project and user ids, so a single id such as "u1" goes
// out as a list of one.
auto optimisationsRequest(const TamselConnection& conn, const core::Context& ctx, std::int64_t page,
                          std::int64_t perPage, const std::string& projectID, const std::string& search,
                          const std::string& userID) {
  auto call = conn.api->CodeOptimisationAPI->GetOptimisations(ctx)
                  .Page(static_cast<int32_t>(page))
                  .PerPage(static_cast<int32_t>(perPage));
  if (!projectID.empty()) call = call.ProjectId({projectID});
  if (!search.empty()) call = call.Search(search);
  if (!userID.empty()) call = call.UserIds({userID});
  return call;
}

// Shared by ListSolutions and StreamSolutions. The optimisation id is a path argument, so both
// check it before calling this.
auto solutionsRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& optimisationID,
                      std::int64_t page, std::int64_t perPage) {
  return conn.api->CodeOptimisationAPI->GetSolutions(ctx, optimisationID)
      .Page(static_cast<int32_t>(page))
      .PerPage(static_cast<int32_t>(perPage));
}

}  // namespace

// Builds the body in two parts, constructs and then filter, and passes the remaining settings as
// parameters of the call. Errors from the id check and from the service carry the common prefix;
// the filter errors have their own wording.
core::Result<OptimisationResponse> OptimisationService::CreateOptimisation(const core::Context& ctx,
                                                                           const std::string& projectID,
                                                                           CreateOptimisationRequest req) const {
  constexpr std::string_view kWhat = "failed to create optimisation";
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(wrapped(st.error(), kWhat));
  std::vector<tg::OptimisationConstructRequest> constructs;
  for (const auto& c : req.Constructs) {
    tg::OptimisationConstructRequest oc;
    oc.SetConstructId(c.ConstructID);
    // Set even when the list is empty, so the service gets an explicit empty list for that
    // construct.
    oc.SetSpecIds(c.SpecIDs);
    constructs.push_back(std::move(oc));
  }
  tg::BodyOptimiseProject body = tg::NewBodyOptimiseProject(std::move(constructs));
  if (req.Filter) {
    // What is sent is the service's own encoding of the filters, so a filter
    // the service cannot read is refused here rather than half-understood.
    auto wire = OptimisationFilterWire(*req.Filter);
    if (!wire) return core::Fail(wire.error());
    std::vector<tg::GenericConstructFilter> filters;
    // The encoded text is parsed into the generated filter types, and the body receives them only
    // after the whole text has been read. A failure therefore sends nothing.
    if (auto st = clients::runtime::Unmarshal(filters, *wire); !st) {
      return core::Fail(core::Wrap(st.error(), "failed to convert optimisation filter"));
    }
    body.SetFilter(std::move(filters));
  }
  auto call = conn_->api->CodeOptimisationAPI->OptimiseProject(ctx, projectID).BodyOptimiseProject(std::move(body));
  // Always sent, as a bool cannot say "not given"; the settings after it are added only when
  // positive or non-empty.
  call = call.CreateProcess(req.CreateProcess);
  if (req.EvaluationRepetitions > 0) call = call.EvaluationRepetitions(static_cast<int32_t>(req.EvaluationRepetitions));
  if (!req.Name.empty()) call = call.Name(req.Name);
  if (!req.CustomWorkerName.empty()) call = call.CustomWorkerName(req.CustomWorkerName);
  if (!req.UserID.empty()) call = call.UserId(req.UserID);
  auto reply = call.Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(wrapped(run.error(), kWhat));
  return convertOptimisationRun(*run);
}

// The page size limits one page only. The entries pass through convertOptimisationRun, so they
// match what GetOptimisation returns.
core::Result<StreamedPage<PaginatedOptimisationsResponse, OptimisationResponse>>
OptimisationService::StreamOptimisations(const core::Context& ctx, std::int64_t page, std::int64_t perPage,
                                         const std::string& projectID, const std::string& search,
                                         const std::string& userID) const {
  return streamPage<PaginatedOptimisationsResponse, OptimisationResponse>(
      ctx, optimisationsRequest(*conn_, ctx, page, perPage, projectID, search, userID).ViewList("docs").Execute(),
      [](const auto& o) { return convertOptimisationRun(o); }, "failed to list optimisations");
}

core::Result<OptimisationResponse> OptimisationService::GetOptimisation(const core::Context& ctx,
                                                                        const std::string& optimisationID) const {
  constexpr std::string_view kWhat = "failed to get optimisation";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->GetOptimisation(ctx, optimisationID).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(wrapped(run.error(), kWhat));
  return convertOptimisationRun(*run);
}

core::Result<ProcessStatusResponse> OptimisationService::GetOptimisationStatus(
    const core::Context& ctx, const std::string& optimisationID) const {
  constexpr std::string_view kWhat = "failed to get optimisation status";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->GetOptimisationStatus(ctx, optimisationID).Execute();
  if (!reply) {
    // Must be asked before the general wrapping. When the reply failed over a status word outside
    // the generated enum, the more specific error is returned without the prefix; in all other
    // cases the original error is wrapped below.
    if (auto word = UnknownStatusError(reply.error(), "status", tg::ExecutionStatusEnum::EnumDescriptor())) {
      return core::Fail(std::move(*word));
    }
    return core::Fail(wrapped(reply.error(), kWhat));
  }
  auto status = RequireData(std::move(*reply));
  if (!status) return core::Fail(wrapped(status.error(), kWhat));
  ProcessStatusResponse out;
  // A record without a status is not an error: the caller gets a response whose Status keeps its
  // default.
  if (auto s = status->GetStatusOk(); s.first) out.Status = s.first->String();
  return out;
}

core::Result<BestSolutionsResponse> OptimisationService::GetBestSolution(const core::Context& ctx,
                                                                         const std::string& optimisationID) const {
  constexpr std::string_view kWhat = "failed to get best solution";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->GetBestSolution(ctx, optimisationID)
                   .Metrics({tg::Metric("runtime"), tg::Metric("cpu"), tg::Metric("memory")})
                   .Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto best = RequireData(std::move(*reply));
  if (!best) return core::Fail(wrapped(best.error(), kWhat));
  const auto& entries = best->GetBestSolutions();
  // No best solution yet is a normal answer, so it yields an empty response instead of an error.
  if (entries.empty()) return BestSolutionsResponse{};
  // The entries are put back into one JSON object keyed by metric, for instance with "runtime" and
  // "memory" as keys, and its text goes to DecodeBestSolutions. That function decides how each
  // value is read, and its error is returned without the prefix.
  nlohmann::json doc = nlohmann::json::object();
  for (const auto& [metric, v] : entries) doc[metric] = v.Value();
  return DecodeBestSolutions(doc.dump());
}

// Returns the run from the reply, so a reply without a record is a failure here.
// CancelOptimisation only needs the request to succeed.
core::Result<OptimisationResponse> OptimisationService::StartOptimisation(const core::Context& ctx,
                                                                          const std::string& optimisationID) const {
  constexpr std::string_view kWhat = "failed to start optimisation";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->StartOptimisationProcess(ctx, optimisationID).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto run = RequireData(std::move(*reply));
  if (!run) return core::Fail(wrapped(run.error(), kWhat));
  return convertOptimisationRun(*run);
}

core::Status OptimisationService::CancelOptimisation(const core::Context& ctx,
                                                     const std::string& optimisationID) const {
  constexpr std::string_view kWhat = "failed to cancel optimisation";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->CancelOptimisation(ctx, optimisationID).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  return core::Ok();
}

core::Result<PaginatedSolutionsResponse> OptimisationService::ListSolutions(const core::Context& ctx,
                                                                            const std::string& optimisationID,
                                                                            std::int64_t page,
                                                                            std::int64_t perPage) const {
  constexpr std::string_view kWhat = "failed to list solutions";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = solutionsRequest(*conn_, ctx, optimisationID, page, perPage).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto p = RequireData(std::move(*reply));
  if (!p) return core::Fail(wrapped(p.error(), kWhat));
  // The page types are spelled out because `Out` cannot be deduced from the arguments.
  return convertPage<tg::PaginatedSolutionResponse, PaginatedSolutionsResponse>(*p, convertSolution);
}

// Uses the same failure text as ListSolutions, so the two forms cannot be told apart by their
// messages.
core::Result<StreamedPage<PaginatedSolutionsResponse, Solution>> OptimisationService::StreamSolutions(
    const core::Context& ctx, const std::string& optimisationID, std::int64_t page, std::int64_t perPage) const {
  constexpr std::string_view kWhat = "failed to list solutions";
  if (auto st = CheckPathID("optimisation id", optimisationID); !st) return core::Fail(wrapped(st.error(), kWhat));
  return streamPage<PaginatedSolutionsResponse, Solution>(
      ctx, solutionsRequest(*conn_, ctx, optimisationID, page, perPage).ViewList("docs").Execute(),
      [](const auto& d) { return convertSolution(d); }, kWhat);
}

core::Result<Solution> OptimisationService::GetSolution(const core::Context& ctx, const std::string& solutionID) const {
  constexpr std::string_view kWhat = "failed to get solution";
  if (auto st = CheckPathID("solution id", solutionID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->GetSolution(ctx, solutionID).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  auto s = RequireData(std::move(*reply));
  if (!s) return core::Fail(wrapped(s.error(), kWhat));
  return convertSolution(*s);
}

// Asks for an evaluation and reports only whether the request was accepted; read the solution
// again with GetSolution to see its results. The repetitions are always sent, zero included,
// whereas CreateOptimisation leaves out a count that is not positive.
core::Status OptimisationService::EvaluateSolution(const core::Context& ctx, const std::string& solutionID,
                                                   std::int64_t repetitions, const std::string& runnerName) const {
  constexpr std::string_view kWhat = "failed to evaluate solution";
  if (auto st = CheckPathID("solution id", solutionID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto call = conn_->api->CodeOptimisationAPI->EvaluateSolution(ctx, solutionID)
                  .EvaluationRepetitions(static_cast<int32_t>(repetitions));
  if (!runnerName.empty()) call = call.CustomWorkerName(runnerName);
  auto reply = call.Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  return core::Ok();
}

// Success means the request went through; whatever the reply holds is not read.
core::Status OptimisationService::DeleteSolution(const core::Context& ctx, const std::string& solutionID) const {
  constexpr std::string_view kWhat = "failed to delete solution";
  if (auto st = CheckPathID("solution id", solutionID); !st) return core::Fail(wrapped(st.error(), kWhat));
  auto reply = conn_->api->CodeOptimisationAPI->DeleteSolution(ctx, solutionID).Execute();
  if (!reply) return core::Fail(wrapped(reply.error(), kWhat));
  return core::Ok();
}

}  // namespace corvane
