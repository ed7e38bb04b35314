// Operations of the code-review facade over the generated Nimbrel client.
#include "internal/corvane/maintain.h"

#include <limits>
#include <set>

#include <fmt/format.h>

#include "clients/nimbrel/api_default_rules_api.h"
#include "clients/nimbrel/api_issue_scans_api.h"
#include "clients/nimbrel/api_issues_api.h"
#include "clients/nimbrel/api_rules_api.h"
#include "clients/nimbrel/client_fwd.h"
#include "internal/core/time.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/timefmt.h"
#include "internal/corvane/walks.h"

namespace corvane {

namespace nb = clients::nimbrel;

namespace {

// A caller's number that the service's 32-bit field cannot hold is refused,
// never wrapped into another value.
core::Result<std::int32_t> int32Of(std::string_view what, std::int64_t v) {
  // Only the upper limit is tested, because the callers here pass numbers already known to be
  // greater than zero. The limit itself, 2147483647, passes; a page of 3000000000 fails with "page
  // 3000000000 is out of range".
  if (v > std::numeric_limits<std::int32_t>::max()) {
    return core::Fail(core::Error::New(fmt::format("{} {} is out of range", what, v)));
  }
  return static_cast<std::int32_t>(v);
}

// Adds the paging numbers to a request that is otherwise ready. Zero or a negative number means
// not given and leaves the field unset, so page 2 with per page 0 sends the page alone. The result
// can be an error, so callers must test it before they execute the request.
template <class Req>
core::Result<Req> withPaging(Req req, std::int64_t page, std::int64_t perPage) {
  if (page > 0) {
    auto p = int32Of("page", page);
    if (!p) return core::Fail(p.error());
    // The setter hands back the request to go on with, so its result is stored; dropping it could
    // lose the page number.
    req = req.Page(*p);
  }
  if (perPage > 0) {
    auto p = int32Of("per page", perPage);
    if (!p) return core::Fail(p.error());
    req = req.PerPage(*p);
  }
  return req;
}

// Runs the request; the service's error keeps its status and body in the
// chain under `prefix`. A success without a record is an error too.
template <class Req>
auto execute(const Req& req, std::string_view prefix) {
  auto reply = req.Execute();
  using Data = std::decay_t<decltype(*reply->Data)>;
  // This test must come before the reply is read. The line above names the reply's data only
  // inside decltype, which evaluates nothing, so it is harmless on a failed reply.
  if (!reply) return core::Result<Data>(core::Fail(core::Wrap(reply.error(), prefix)));
  // A reply that succeeded can still turn into an error here, so callers have one result to test
  // for both cases.
  return core::Result<Data>(RequireData(std::move(*reply)));
}

// Shared by the calls that return one issue, the fix call and both issue listings, so a field
// added here shows up in all of them.
MaintainIssue convertMaintainIssue(const nb::IssueResponse& r) {
  MaintainIssue i;
  i.ID = r.GetId();
  i.DisplayID = r.GetDisplayId();
  i.RuleID = r.GetRuleId();
  i.ScanID = r.GetScanId();
  i.Name = r.GetName();
  i.Description = r.GetDescription();
  i.Severity = r.GetSeverity();
  i.ComplexityOfFix = r.GetComplexityOfFix();
  i.SizeOfFix = r.GetSizeOfFix();
  i.Confidence = static_cast<double>(r.GetConfidence());
  i.FilePath = r.GetFilePath();
  i.LineStart = r.GetLineStart();
  i.LineEnd = r.GetLineEnd();
  i.CommitSha = r.GetCommitSha();
  i.Status = r.GetStatus();
  i.Validity = r.GetValidity();
  i.FixStatus = r.GetFixStatus();
  i.SyncStatus = r.GetSyncStatus();
  i.PRStatus = r.GetPrStatus();
  i.PRUrl = r.GetPrUrl();
  i.ChangesetID = r.GetChangesetId();
  i.FixChatID = r.GetFixChatId();
  // Times become text here, and an unset one becomes an empty string instead of a date.
  i.CreatedAt = fmtReviewTime(r.GetCreatedAt());
  i.UpdatedAt = fmtReviewTime(r.GetUpdatedAt());
  return i;
}

// Shared by scan creation and both scan listings. FindScan compares the ID filled in here, and
// Status holds the word that MaintainJobFinished judges.
MaintainScan convertMaintainScan(const nb::ScanResponse& r) {
  MaintainScan s;
  s.ID = r.GetId();
  s.ProjectID = r.GetProjectId();
  s.ChatID = r.GetChatId();
  s.Status = r.GetStatus();
  s.RuleIDs = r.GetRuleIds();
  s.ModelID = r.GetModelId();
  s.CommitSha = r.GetCommitSha();
  s.TargetIssueCount = r.GetTargetIssueCount();
  s.ScanPaths = r.GetScanPaths();
  s.CreatedAt = fmtReviewTime(r.GetCreatedAt());
  s.UpdatedAt = fmtReviewTime(r.GetUpdatedAt());
  return s;
}

// The counterpart of convertMaintainScan for issue syncs: ID is what FindSync compares, and Status
// is the word to give to MaintainJobFinished.
MaintainSync convertMaintainSync(const nb::IssueSyncResponse& r) {
  MaintainSync s;
  s.ID = r.GetId();
  s.ProjectID = r.GetProjectId();
  s.AgentRunID = r.GetAgentRunId();
  s.IssueIDs = r.GetIssueIds();
  s.Status = r.GetStatus();
  s.CreatedAt = fmtReviewTime(r.GetCreatedAt());
  s.UpdatedAt = fmtReviewTime(r.GetUpdatedAt());
  return s;
}

// For rules that belong to a project; rules of the default catalogue go through
// convertDefaultRule.
MaintainRule convertMaintainRule(const nb::RuleResponse& r) {
  MaintainRule m;
  m.ID = r.GetId();
  m.Name = r.GetName();
  m.Description = r.GetDescription();
  m.Category = r.GetCategory();
  m.Tags = r.GetTags();
  // The draft flag sits in the rule's nested metadata, unlike the other fields, which are read
  // from the rule itself.
  m.IsDraft = r.GetMetadata().GetIsDraft();
  m.ChatID = r.GetChatId();
  return m;
}

// Fills the same record as convertMaintainRule so that both kinds of rule can be listed alike. The
// draft flag and the chat id are not set here and keep the record's defaults.
MaintainRule convertDefaultRule(const nb::DefaultRuleResponse& r) {
  MaintainRule m;
  m.ID = r.GetId();
  m.Name = r.GetName();
  m.Description = r.GetDescription();
  m.Category = r.GetCategory();
  m.Tags = r.GetTags();
  return m;
}

// Builds a whole page at once: first the fields that describe the page, then one record for each
// entry, in the service's order. An empty page gives an empty Docs with its header still filled.
template <class T, class Page, class Conv>
MaintainPage<T> convertPage(const Page& p, Conv conv) {
  // The header has to carry HasNextPage over, since findJob decides by it whether to ask for
  // another page; the lines below add nothing but the records.
  auto out = PageHeaderOf<MaintainPage<T>>(p);
  out.Docs.reserve(p.GetDocs().size());
  for (const auto& d : p.GetDocs()) out.Docs.push_back(conv(d));
  return out;
}

// The page `req` asks for (or the error building it gave), its "docs" left
// to be built as they are visited.
template <class T, class Req, class Conv>
core::Result<StreamedPage<MaintainPage<T>, T>> streamPage(const core::Context& ctx, const core::Result<Req>& req,
                                                          std::string_view prefix, Conv conv) {
  // No request has gone out at this point, so the error is passed on without the prefix that marks
  // a failed call to the service.
  if (!req) return core::Fail(req.error());
  // The name "docs" has to match the list that GetDocs reads below, because that is the list whose
  // entries are left unbuilt.
  auto reply = req->ViewList("docs").Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), prefix));
  // The reply is moved into the stream because the records are built from it after this function
  // has returned. The converter is handed over for the same reason and is applied as entries are
  // visited.
  return StreamPageOf<MaintainPage<T>, T>(
      ctx, std::move(reply), [](const auto& page) { return PageHeaderOf<MaintainPage<T>>(page); },
      [](const auto& page) -> const auto& { return page.GetDocs(); }, conv, "id");
}

// A job not on the pages read is not there yet, unless the walk's bound
// ended the pages while the service said there were more.
template <class T, class List>
core::Result<std::optional<T>> findJob(const core::Context& ctx, const std::string& id, List list) {
  // With 50 records a page, a bound of 4 pages would let the search look at no more than 200
  // records.
  constexpr std::int64_t kPerPage = 50;
  // The limit comes from the context, so a caller can set it for the whole command without another
  // parameter here.
  const std::int64_t bound = WalkBoundsOf(ctx).pages;
  std::set<std::string> seen;
  // Pages count from 1. The loop has no condition of its own and ends through the returns in its
  // body.
  for (std::int64_t page = 1;; ++page) {
    auto p = list(page, kPerPage);
    // A page that cannot be read ends the search with its error. Going on would risk reporting the
    // job as absent when it was on that page.
    if (!p) return core::Fail(p.error());
    bool fresh = false;
    for (auto& d : p->Docs) {
      // A match returns at once, without reading further pages. The record is moved out, which is
      // fine because the page is dropped on return.
      if (d.ID == id) return std::optional<T>(std::move(d));
      // The insert stands first on purpose: with the operands swapped, the first new id would
      // short-circuit the rest and they would never be remembered. One new id is enough to make
      // the page count as fresh.
      fresh = seen.insert(d.ID).second || fresh;
    }
    // Tested before the bound, so a last page that is also the bound's page gives "not found" and
    // no error. An empty page leaves fresh false and ends here too, as does a service that repeats
    // page 1 when asked for page 2, whatever HasNextPage says.
    if (!fresh || !p->HasNextPage) return std::optional<T>();
    // Reached only when the page brought new ids and more were promised. With a bound of 3, page 3
    // is still searched, and then the caller gets an error, since absence has not been proved.
    if (page >= bound) return core::Fail(PageBoundReached(page, bound));
  }
}

}  // namespace

// Used by the converters above for their created and updated times, so records hold text in one
// form whatever zone the service sent.
std::string fmtReviewTime(const core::Time& t) {
  // Tested first, because the zero time would otherwise be stamped like a real date.
  if (t.IsZero()) return "";
  // Converted to UTC before stamping; a local time with a "Z" behind it would name another moment.
  return StampZ(t.UTC());
}

// Words compare exactly. Any other word counts as still running, including "" and "Done", so a
// caller waiting on this should have a limit of its own.
bool MaintainJobFinished(std::string_view status) {
  return status == "done" || status == "failed" || status == "cancelled";
}

// Builds the configuration first, then the API client from it, and last stores that client in the
// facade, whose methods all go through it.
std::shared_ptr<NimbrelClient> NewNimbrelClient(const ClientConfig& cfg) {
  auto gc = nb::NewConfiguration();
  // The list holds a single server, the configured base URL, so there is no other one to choose.
  gc->Servers = nb::ServerConfigurations{{cfg.BaseURL, "", {}}};
  gc->Debug = cfg.Debug;
  // The HTTP client is made from the same settings as the rest and must be in place before the API
  // client is created from this configuration.
  gc->HTTPClient = newHTTPClient(cfg);
  auto c = std::make_shared<NimbrelClient>();
  c->api = nb::NewAPIClient(gc);
  return c;
}

// Makes a new client on each call, with the factory's settings applied to the Nimbrel URL; callers
// that want to share one keep the pointer.
std::shared_ptr<NimbrelClient> ClientFactory::Maintain() const { return NewNimbrelClient(For(cfg_->NimbrelURL)); }

// Follows the pattern of most methods here: refuse a bad id, send one request through execute,
// pass its error on, convert the record.
core::Result<MaintainRule> NimbrelClient::CreateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                                 const std::string& markdown) {
  // The id becomes part of the request's path, so one that CheckPathID refuses stops the call
  // before anything is sent.
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto r = execute(api->RulesAPI->CreateProjectRuleFromMarkdown(ctx, projectID)
                       .CreateRuleFromMarkdownRequest(nb::NewCreateRuleFromMarkdownRequest(markdown)),
                   "failed to create rule");
  if (!r) return core::Fail(r.error());
  return convertMaintainRule(*r);
}

// Differs from CreateRuleFromMarkdown in the endpoint and body; a failure carries the same prefix,
// so the message alone does not tell the two apart.
core::Result<MaintainRule> NimbrelClient::CreateRuleFromPrompt(const core::Context& ctx, const std::string& projectID,
                                                               const std::string& prompt) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto r = execute(api->RulesAPI->CreateProjectRuleFromPrompt(ctx, projectID)
                       .CreateRuleFromPromptRequest(nb::NewCreateRuleFromPromptRequest(prompt)),
                   "failed to create rule");
  if (!r) return core::Fail(r.error());
  return convertMaintainRule(*r);
}

// Copies into the body just those options the caller gave. An empty list or string, or a count of
// zero or less, leaves its field unset, so a default CreateMaintainScan sends none of them.
core::Result<MaintainScan> NimbrelClient::CreateScan(const core::Context& ctx, const std::string& projectID,
                                                     const CreateMaintainScan& scan) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto body = nb::NewCreateScanRequest();
  if (!scan.RuleIDs.empty()) body.SetRuleIds(scan.RuleIDs);
  if (!scan.ScanPaths.empty()) body.SetScanPaths(scan.ScanPaths);
  // The count is refused when it does not fit 32 bits, and then no scan is started, since the
  // request has not been sent yet.
  if (scan.TargetIssueCount > 0) {
    auto n = int32Of("target issue count", scan.TargetIssueCount);
    if (!n) return core::Fail(n.error());
    body.SetTargetIssueCount(*n);
  }
  if (!scan.ModelID.empty()) body.SetModelId(scan.ModelID);
  if (!scan.CommitSha.empty()) body.SetCommitSha(scan.CommitSha);
  auto r = execute(api->IssueScansAPI->CreateProjectScan(ctx, projectID).CreateScanRequest(std::move(body)),
                   "failed to create scan");
  if (!r) return core::Fail(r.error());
  return convertMaintainScan(*r);
}

// Does not use execute, which treats a success without a record as an error; here success alone is
// the answer.
core::Status NimbrelClient::DeleteRule(const core::Context& ctx, const std::string& projectID,
                                       const std::string& ruleID) {
  // Both ids go into the path. The project id is checked first, so it is the one reported when
  // both are bad.
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  if (auto st = CheckPathID("rule id", ruleID); !st) return st;
  auto reply = api->RulesAPI->DeleteProjectRule(ctx, projectID, ruleID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to delete rule"));
  return core::Ok();
}

// Names no project: the issue ids travel in the body, so they get no path check here. The returned
// issues are those of the reply, in its order, and need not match the ids asked for.
core::Result<std::vector<MaintainIssue>> NimbrelClient::FixIssues(const core::Context& ctx,
                                                                  const std::vector<std::string>& issueIDs,
                                                                  const std::string& modelID) {
  auto body = nb::NewFixIssueRequest(issueIDs);
  // Without a model the field stays unset; an empty name is not sent.
  if (!modelID.empty()) body.SetModelId(modelID);
  auto r = execute(api->IssuesAPI->FixIssues(ctx).FixIssueRequest(std::move(body)), "failed to fix issues");
  if (!r) return core::Fail(r.error());
  std::vector<MaintainIssue> out;
  for (const auto& i : r->GetIssues()) out.push_back(convertMaintainIssue(i));
  return out;
}

core::Result<MaintainIssue> NimbrelClient::GetIssue(const core::Context& ctx, const std::string& issueID) {
  if (auto st = CheckPathID("issue id", issueID); !st) return core::Fail(st.error());
  auto r = execute(api->IssuesAPI->GetIssue(ctx, issueID), "failed to get issue");
  if (!r) return core::Fail(r.error());
  return convertMaintainIssue(*r);
}

// Answers with a count of the rules created and with the skipped ids themselves: a reply with
// three created rules and one skipped id gives 3 and a list of one.
core::Result<DefaultRulesImported> NimbrelClient::ImportDefaultRules(const core::Context& ctx,
                                                                     const std::string& projectID,
                                                                     const std::vector<std::string>& defaultRuleIDs) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  // No rule chosen asks for every default rule: the list goes out as null
  // (an empty list would ask for none).
  nb::ImportDefaultRulesRequest body;
  // The body starts out with the list unset, so skipping this call is what asks for all the rules.
  if (!defaultRuleIDs.empty()) body.SetDefaultRuleIds(defaultRuleIDs);
  auto r = execute(api->RulesAPI->ImportDefaultRules(ctx, projectID).ImportDefaultRulesRequest(std::move(body)),
                   "failed to import default rules");
  if (!r) return core::Fail(r.error());
  return DefaultRulesImported{static_cast<std::int64_t>(r->GetCreated().size()), r->GetSkipped()};
}

// The issue ids are sent as given, an empty list too; unlike in SyncIssues, the field is never
// left out.
core::Result<MaintainPrompt> NimbrelClient::IssuesPrompt(const core::Context& ctx, const std::string& projectID,
                                                         const std::vector<std::string>& issueIDs) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto r = execute(
      api->IssuesAPI->GenerateIssuePrompt(ctx, projectID).IssuePromptRequest(nb::NewIssuePromptRequest(issueIDs)),
      "failed to generate issue prompt");
  if (!r) return core::Fail(r.error());
  return MaintainPrompt{r->GetPrompt(), r->GetIssueCount()};
}

namespace {

// Both ListIssues and StreamIssues build their request here, so the same parameters select the
// same page in either form. A filter left empty is not sent.
auto issuesRequest(const nb::APIClient& api, const core::Context& ctx, const std::string& projectID,
                   const ListMaintainIssuesParams& p) {
  auto req = api.IssuesAPI->ListProjectIssues(ctx, projectID);
  if (!p.RuleID.empty()) req = req.RuleId(p.RuleID);
  if (!p.Severity.empty()) req = req.Severity(p.Severity);
  if (!p.Status.empty()) req = req.Status(p.Status);
  if (!p.Validity.empty()) req = req.Validity(p.Validity);
  if (!p.FixStatus.empty()) req = req.FixStatus(p.FixStatus);
  if (!p.SyncStatus.empty()) req = req.SyncStatus(p.SyncStatus);
  if (!p.ComplexityOfFix.empty()) req = req.ComplexityOfFix(p.ComplexityOfFix);
  if (!p.PathPrefix.empty()) req = req.PathPrefix(p.PathPrefix);
  if (!p.Sort.empty()) req = req.Sort(p.Sort);
  if (!p.SortOrder.empty()) req = req.SortOrder(p.SortOrder);
  // Paging comes last because it turns the request into a result that may be an error; the filters
  // above need the plain request.
  return withPaging(std::move(req), p.Page, p.PerPage);
}

}  // namespace

// Can fail in three places, in this order: the project id, a paging number out of range, and the
// call itself. Only the last gets the "failed to list issues" prefix.
core::Result<PaginatedMaintainIssues> NimbrelClient::ListIssues(const core::Context& ctx, const std::string& projectID,
                                                                const ListMaintainIssuesParams& p) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto paged = issuesRequest(*api, ctx, projectID, p);
  if (!paged) return core::Fail(paged.error());
  auto r = execute(*paged, "failed to list issues");
  if (!r) return core::Fail(r.error());
  return convertPage<MaintainIssue>(*r, convertMaintainIssue);
}

// Replaces the base class's version, which builds the page whole. A paging error from
// issuesRequest needs no test here, since streamPage takes the result and passes the error on.
core::Result<StreamedPage<PaginatedMaintainIssues, MaintainIssue>> NimbrelClient::StreamIssues(
    const core::Context& ctx, const std::string& projectID, const ListMaintainIssuesParams& p) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  return streamPage<MaintainIssue>(ctx, issuesRequest(*api, ctx, projectID, p), "failed to list issues",
                                   convertMaintainIssue);
}

// FindScan walks the project's scans through this method when given this client, asking for 50 a
// page from page 1.
core::Result<PaginatedMaintainScans> NimbrelClient::ListScans(const core::Context& ctx, const std::string& projectID,
                                                              std::int64_t page, std::int64_t perPage) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto req = withPaging(api->IssueScansAPI->ListProjectScans(ctx, projectID), page, perPage);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req, "failed to list scans");
  if (!r) return core::Fail(r.error());
  return convertPage<MaintainScan>(*r, convertMaintainScan);
}

// The same steps as ListScans, but the list is served by the issues API and not by the scans API.
// FindSync reads its pages here.
core::Result<PaginatedMaintainSyncs> NimbrelClient::ListSyncs(const core::Context& ctx, const std::string& projectID,
                                                              std::int64_t page, std::int64_t perPage) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto req = withPaging(api->IssuesAPI->ListProjectIssueSyncs(ctx, projectID), page, perPage);
  if (!req) return core::Fail(req.error());
  auto r = execute(*req, "failed to list issue syncs");
  if (!r) return core::Fail(r.error());
  return convertPage<MaintainSync>(*r, convertMaintainSync);
}

// The catalogue belongs to no project, so there is no id to check, and its rules need
// convertDefaultRule.
core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> NimbrelClient::StreamDefaultRules(
    const core::Context& ctx, std::int64_t page, std::int64_t perPage) {
  return streamPage<MaintainRule>(ctx, withPaging(api->DefaultRulesAPI->ListDefaultRules(ctx), page, perPage),
                                  "failed to list default rules", convertDefaultRule);
}

// The id is checked before the request is built from it; withPaging's possible error travels on
// inside the result.
core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> NimbrelClient::StreamRules(
    const core::Context& ctx, const std::string& projectID, std::int64_t page, std::int64_t perPage) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  return streamPage<MaintainRule>(ctx, withPaging(api->RulesAPI->ListProjectRules(ctx, projectID), page, perPage),
                                  "failed to list rules", convertMaintainRule);
}

// Sends the request that ListScans sends, apart from the list being left unbuilt, so both must
// keep the same endpoint and paging.
core::Result<StreamedPage<PaginatedMaintainScans, MaintainScan>> NimbrelClient::StreamScans(
    const core::Context& ctx, const std::string& projectID, std::int64_t page, std::int64_t perPage) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  return streamPage<MaintainScan>(ctx, withPaging(api->IssueScansAPI->ListProjectScans(ctx, projectID), page, perPage),
                                  "failed to list scans", convertMaintainScan);
}

// The streamed form of ListSyncs, with the same endpoint, converter and error prefix.
core::Result<StreamedPage<PaginatedMaintainSyncs, MaintainSync>> NimbrelClient::StreamSyncs(
    const core::Context& ctx, const std::string& projectID, std::int64_t page, std::int64_t perPage) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  return streamPage<MaintainSync>(ctx, withPaging(api->IssuesAPI->ListProjectIssueSyncs(ctx, projectID), page, perPage),
                                  "failed to list issue syncs", convertMaintainSync);
}

// Starts one sync and returns its record; FindSync can look it up again later by that record's ID.
core::Result<MaintainSync> NimbrelClient::SyncIssues(const core::Context& ctx, const std::string& projectID,
                                                     const std::vector<std::string>& issueIDs) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto body = nb::NewSyncIssuesRequest();
  // An empty list leaves the field unset, which asks for all outdated issues. Sending the empty
  // list instead could be read as asking for none.
  if (!issueIDs.empty()) body.SetIssueIds(issueIDs);
  auto r = execute(api->IssuesAPI->SyncProjectIssues(ctx, projectID).SyncIssuesRequest(std::move(body)),
                   "failed to sync issues");
  if (!r) return core::Fail(r.error());
  return convertMaintainSync(*r);
}

// Empty fields are left out, so a change of status alone does not touch the validity. It follows
// that neither field can be cleared through this call.
core::Result<MaintainIssue> NimbrelClient::UpdateIssue(const core::Context& ctx, const std::string& issueID,
                                                       const UpdateMaintainIssue& update) {
  if (auto st = CheckPathID("issue id", issueID); !st) return core::Fail(st.error());
  auto body = nb::NewUpdateIssueRequest();
  if (!update.Status.empty()) body.SetStatus(update.Status);
  if (!update.Validity.empty()) body.SetValidity(update.Validity);
  auto r =
      execute(api->IssuesAPI->UpdateIssue(ctx, issueID).UpdateIssueRequest(std::move(body)), "failed to update issue");
  if (!r) return core::Fail(r.error());
  return convertMaintainIssue(*r);
}

// The path holds both ids, so both are checked before the request is built.
core::Result<MaintainRule> NimbrelClient::UpdateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                                 const std::string& ruleID,
                                                                 const std::string& markdown) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  if (auto st = CheckPathID("rule id", ruleID); !st) return core::Fail(st.error());
  auto r = execute(api->RulesAPI->UpdateProjectRuleFromMarkdown(ctx, projectID, ruleID)
                       .UpdateRuleFromMarkdownRequest(nb::NewUpdateRuleFromMarkdownRequest(markdown)),
                   "failed to update rule");
  if (!r) return core::Fail(r.error());
  return convertMaintainRule(*r);
}

// The body names just the new name. Unlike UpdateIssue, an empty value is not taken as "not
// given", so the service gets to judge it.
core::Result<MaintainRule> NimbrelClient::UpdateRuleName(const core::Context& ctx, const std::string& projectID,
                                                         const std::string& ruleID, const std::string& name) {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  if (auto st = CheckPathID("rule id", ruleID); !st) return core::Fail(st.error());
  auto body = nb::NewUpdateRuleRequest();
  body.SetName(name);  // sent also when empty
  auto r = execute(api->RulesAPI->UpdateProjectRule(ctx, projectID, ruleID).UpdateRuleRequest(std::move(body)),
                   "failed to update rule");
  if (!r) return core::Fail(r.error());
  return convertMaintainRule(*r);
}

// Goes through the interface, so it works with any MaintainService. The lambda may capture by
// reference because findJob calls it only before returning.
core::Result<std::optional<MaintainScan>> FindScan(const core::Context& ctx, MaintainService& svc,
                                                   const std::string& projectID, const std::string& scanID) {
  return findJob<MaintainScan>(ctx, scanID, [&](std::int64_t page, std::int64_t perPage) {
    return svc.ListScans(ctx, projectID, page, perPage);
  });
}

// The same walk over ListSyncs, with the same page size, bound and end conditions as FindScan.
core::Result<std::optional<MaintainSync>> FindSync(const core::Context& ctx, MaintainService& svc,
                                                   const std::string& projectID, const std::string& syncID) {
  return findJob<MaintainSync>(ctx, syncID, [&](std::int64_t page, std::int64_t perPage) {
    return svc.ListSyncs(ctx, projectID, page, perPage);
  });
}

}  // namespace corvane
