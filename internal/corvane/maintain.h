// The code-review facade: issues, scans, syncs, project rules and the default
// rule catalogue of the Nimbrel service, as facade records. The maintain
// commands reach the service only through MaintainService.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/maintain_records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/streams.h"

namespace clients::nimbrel {
// A forward declaration is enough because this header only holds a shared pointer to the type. It
// spares the header's users the generated client's headers.
class APIClient;
}
namespace core {
// Used below by reference only, so its full definition is not needed here.
class Time;
}

namespace corvane {

// Page and per page are sent only when greater than zero; otherwise the
// service client's defaults go out. Every error carries the service's reply
// in its chain.
class MaintainService {
 public:
  // Virtual so that an implementation can be destroyed through a pointer to this interface.
  virtual ~MaintainService() = default;

  // Takes the rule's text as markdown and returns the rule as the service stored it, with the id
  // that UpdateRuleName and DeleteRule need.
  virtual core::Result<MaintainRule> CreateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                            const std::string& markdown) = 0;
  // Takes a description for the service to make a rule from, and returns the same kind of record
  // as CreateRuleFromMarkdown.
  virtual core::Result<MaintainRule> CreateRuleFromPrompt(const core::Context& ctx, const std::string& projectID,
                                                          const std::string& prompt) = 0;
  // Returns the scan's record as of its creation, so its status may still change. Use FindScan to
  // read it again and MaintainJobFinished to tell whether it has ended.
  virtual core::Result<MaintainScan> CreateScan(const core::Context& ctx, const std::string& projectID,
                                                const CreateMaintainScan& scan) = 0;
  // Needs the project's id besides the rule's. Success carries no record.
  virtual core::Status DeleteRule(const core::Context& ctx, const std::string& projectID,
                                  const std::string& ruleID) = 0;
  // Not tied to a project. An empty model id means that none is chosen and none is sent.
  virtual core::Result<std::vector<MaintainIssue>> FixIssues(const core::Context& ctx,
                                                             const std::vector<std::string>& issueIDs,
                                                             const std::string& modelID) = 0;
  // An issue is found by its own id, without the project's.
  virtual core::Result<MaintainIssue> GetIssue(const core::Context& ctx, const std::string& issueID) = 0;
  // The number of rules created and the ids skipped as already present.
  // No ids (an empty list) asks for every default rule.
  virtual core::Result<DefaultRulesImported> ImportDefaultRules(const core::Context& ctx, const std::string& projectID,
                                                                const std::vector<std::string>& defaultRuleIDs) = 0;
  // The result pairs the prompt's text with the number of issues the service says it covers.
  virtual core::Result<MaintainPrompt> IssuesPrompt(const core::Context& ctx, const std::string& projectID,
                                                    const std::vector<std::string>& issueIDs) = 0;
  // One page with its records fully built. An implementation must provide this even if it streams,
  // and gets the default StreamIssues from it.
  virtual core::Result<PaginatedMaintainIssues> ListIssues(const core::Context& ctx, const std::string& projectID,
                                                           const ListMaintainIssuesParams& params) = 0;
  // The same page, its records built as they are visited; built whole
  // unless the service overrides it.
  virtual core::Result<StreamedPage<PaginatedMaintainIssues, MaintainIssue>> StreamIssues(
      const core::Context& ctx, const std::string& projectID, const ListMaintainIssuesParams& params) {
    // The whole page is fetched and built before anything is visited, so an error of the listing
    // shows here and not halfway through a visit.
    auto page = ListIssues(ctx, projectID, params);
    if (!page) return core::Fail(page.error());
    auto out = StreamedOf(std::move(*page));
    // The stream is taken out of the page, tied to the caller's context and put back, so that
    // visiting records already in memory still heeds that context.
    out.Docs = std::move(out.Docs).Until(ctx);
    return out;
  }
  // FindScan depends on this: pages count from 1, and HasNextPage must be true while more follow,
  // or the walk stops early and reports the scan as absent.
  virtual core::Result<PaginatedMaintainScans> ListScans(const core::Context& ctx, const std::string& projectID,
                                                         std::int64_t page, std::int64_t perPage) = 0;
  // The same contract as ListScans, here for FindSync.
  virtual core::Result<PaginatedMaintainSyncs> ListSyncs(const core::Context& ctx, const std::string& projectID,
                                                         std::int64_t page, std::int64_t perPage) = 0;
  // Pages of default rules, project rules, scans and syncs (the last two as
  // ListScans and ListSyncs give them), their records built as they are
  // visited.
  virtual core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> StreamDefaultRules(const core::Context& ctx,
                                                                                              std::int64_t page,
                                                                                              std::int64_t perPage) = 0;
  // Unlike StreamDefaultRules, this needs a project; the records are of the same type, so one
  // printer can serve both lists.
  virtual core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> StreamRules(const core::Context& ctx,
                                                                                       const std::string& projectID,
                                                                                       std::int64_t page,
                                                                                       std::int64_t perPage) = 0;
  // Has no default built on ListScans, unlike StreamIssues, so each implementation writes its own
  // and must keep the two in step.
  virtual core::Result<StreamedPage<PaginatedMaintainScans, MaintainScan>> StreamScans(const core::Context& ctx,
                                                                                       const std::string& projectID,
                                                                                       std::int64_t page,
                                                                                       std::int64_t perPage) = 0;
  // Must likewise give the page that ListSyncs gives for the same numbers.
  virtual core::Result<StreamedPage<PaginatedMaintainSyncs, MaintainSync>> StreamSyncs(const core::Context& ctx,
                                                                                       const std::string& projectID,
                                                                                       std::int64_t page,
                                                                                       std::int64_t perPage) = 0;
  // An empty list re-checks every outdated issue of the project.
  virtual core::Result<MaintainSync> SyncIssues(const core::Context& ctx, const std::string& projectID,
                                                const std::vector<std::string>& issueIDs) = 0;
  // An empty field of the update means no change to it, so a caller sets just what it wants
  // changed.
  virtual core::Result<MaintainIssue> UpdateIssue(const core::Context& ctx, const std::string& issueID,
                                                  const UpdateMaintainIssue& update) = 0;
  // Replaces the rule's content from new markdown; both the project's and the rule's id are
  // needed.
  virtual core::Result<MaintainRule> UpdateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                            const std::string& ruleID, const std::string& markdown) = 0;
  // The name is passed on even when empty, so a caller that treats an empty name as "not given"
  // must test for it before calling.
  virtual core::Result<MaintainRule> UpdateRuleName(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& ruleID, const std::string& name) = 0;
};

// The implementation that talks to the service. A method first checks the ids that go into the
// request's path, then sends at most one request and converts the reply into facade records. It
// keeps no state between calls besides the API client, so the methods may be called in any order
// once that is set.
class NimbrelClient final : public MaintainService {
 public:
  core::Result<MaintainRule> CreateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& markdown) override;
  core::Result<MaintainRule> CreateRuleFromPrompt(const core::Context& ctx, const std::string& projectID,
                                                  const std::string& prompt) override;
  core::Result<MaintainScan> CreateScan(const core::Context& ctx, const std::string& projectID,
                                        const CreateMaintainScan& scan) override;
  core::Status DeleteRule(const core::Context& ctx, const std::string& projectID, const std::string& ruleID) override;
  // The ids go into the request's body, so they are not checked as path parts; what comes back are
  // the issues the service reports.
  core::Result<std::vector<MaintainIssue>> FixIssues(const core::Context& ctx, const std::vector<std::string>& issueIDs,
                                                     const std::string& modelID) override;
  core::Result<MaintainIssue> GetIssue(const core::Context& ctx, const std::string& issueID) override;
  // Turns an empty list into an unset field, which is how the service is asked for all default
  // rules.
  core::Result<DefaultRulesImported> ImportDefaultRules(const core::Context& ctx, const std::string& projectID,
                                                        const std::vector<std::string>& defaultRuleIDs) override;
  core::Result<MaintainPrompt> IssuesPrompt(const core::Context& ctx, const std::string& projectID,
                                            const std::vector<std::string>& issueIDs) override;
  core::Result<PaginatedMaintainIssues> ListIssues(const core::Context& ctx, const std::string& projectID,
                                                   const ListMaintainIssuesParams& params) override;
  // Overrides the default so that records are built while visited, and not all at once as
  // ListIssues does.
  core::Result<StreamedPage<PaginatedMaintainIssues, MaintainIssue>> StreamIssues(
      const core::Context& ctx, const std::string& projectID, const ListMaintainIssuesParams& params) override;
  core::Result<PaginatedMaintainScans> ListScans(const core::Context& ctx, const std::string& projectID,
                                                 std::int64_t page, std::int64_t perPage) override;
  core::Result<PaginatedMaintainSyncs> ListSyncs(const core::Context& ctx, const std::string& projectID,
                                                 std::int64_t page, std::int64_t perPage) override;
  // The records come from the catalogue, which has no draft flag or chat id to copy; those fields
  // keep their defaults.
  core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> StreamDefaultRules(const core::Context& ctx,
                                                                                      std::int64_t page,
                                                                                      std::int64_t perPage) override;
  core::Result<StreamedPage<PaginatedMaintainRules, MaintainRule>> StreamRules(const core::Context& ctx,
                                                                               const std::string& projectID,
                                                                               std::int64_t page,
                                                                               std::int64_t perPage) override;
  core::Result<StreamedPage<PaginatedMaintainScans, MaintainScan>> StreamScans(const core::Context& ctx,
                                                                               const std::string& projectID,
                                                                               std::int64_t page,
                                                                               std::int64_t perPage) override;
  core::Result<StreamedPage<PaginatedMaintainSyncs, MaintainSync>> StreamSyncs(const core::Context& ctx,
                                                                               const std::string& projectID,
                                                                               std::int64_t page,
                                                                               std::int64_t perPage) override;
  // Returns as soon as the service has answered with the sync's record, without waiting for the
  // sync to end.
  core::Result<MaintainSync> SyncIssues(const core::Context& ctx, const std::string& projectID,
                                        const std::vector<std::string>& issueIDs) override;
  core::Result<MaintainIssue> UpdateIssue(const core::Context& ctx, const std::string& issueID,
                                          const UpdateMaintainIssue& update) override;
  core::Result<MaintainRule> UpdateRuleFromMarkdown(const core::Context& ctx, const std::string& projectID,
                                                    const std::string& ruleID, const std::string& markdown) override;
  core::Result<MaintainRule> UpdateRuleName(const core::Context& ctx, const std::string& projectID,
                                            const std::string& ruleID, const std::string& name) override;

  // Null in a client that was just constructed; NewNimbrelClient sets it, which is why it is
  // public. The methods use it without a test, so a client made another way must have it set
  // before the first call.
  std::shared_ptr<clients::nimbrel::APIClient> api;
};

// Retry settings in `cfg` are accepted and unused: nothing is retried.
std::shared_ptr<NimbrelClient> NewNimbrelClient(const ClientConfig& cfg);

// Review times: "" for the zero time, else UTC to the second with "Z".
std::string fmtReviewTime(const core::Time& t);

// A scan or sync has ended once it is "done", "failed" or "cancelled".
bool MaintainJobFinished(std::string_view status);

// The project's scan (sync) with that id, looked for across the pages of the
// list (50 a page); nothing when no page holds it. The walk ends on an
// empty page, at the last page, or on a page bringing no id not seen before.
core::Result<std::optional<MaintainScan>> FindScan(const core::Context& ctx, MaintainService& svc,
                                                   const std::string& projectID, const std::string& scanID);
// Tells three outcomes apart: the sync, nothing when the list ended without it, and an error. The
// error also covers a walk cut short by the context's page bound while more pages were promised,
// so "nothing" is not returned for a list read only in part.
core::Result<std::optional<MaintainSync>> FindSync(const core::Context& ctx, MaintainService& svc,
                                                   const std::string& projectID, const std::string& syncID);

}  // namespace corvane
