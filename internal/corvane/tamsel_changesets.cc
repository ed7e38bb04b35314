// Changeset operations of the Tamsel facade: reads, diffs, pushes to the git
// provider, pull requests and the wait for a pushed branch.
#include <fmt/format.h>

#include "clients/runtime/json.h"
#include "clients/tamsel/api_changesets_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/core/strconv.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/fields.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/tamsel.h"
#include "internal/corvane/timefmt.h"
#include "internal/corvane/wait.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// The project id is checked first and the changeset id only if that passes, so a caller sees one
// error, for the first bad id. It runs ahead of the request, so a rejected id ends the call with
// nothing sent.
core::Status checkIDs(const std::string& projectID, const std::string& changesetID) {
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  return CheckPathID("changeset id", changesetID);
}

// One conversion serves the list, the stream and the single read, so a changeset looks the same
// whichever way it was fetched. Values the service may leave out are read through the getters
// ending in Ok and reduced to plain text here. PullRequestURL and PullRequestRequestStatus are not
// part of this reply; CreatePullRequest fills them in afterwards.
Changeset convertChangeset(const tg::ChangesetResponse& c) {
  Changeset out;
  out.ID = c.GetId();
  out.Name = c.GetName();
  out.Description = textOf(c.GetDescriptionOk());
  out.ProjectID = c.GetProjectId();
  out.Status = c.GetStatus().String();
  out.PublishedToBranchName = textOf(c.GetPublishedToBranchNameOk());
  out.PublishedBranchExists = c.GetPublishedBranchExists();
  out.PublishedVersionSha = textOf(c.GetPublishedVersionShaOk());
  out.BaseVersionSha = textOf(c.GetBaseVersionShaOk());
  out.PRUrl = textOf(c.GetPrUrlOk());
  // The Ok getter gives a pointer that is null when the reply has no status, so it must be tested
  // before String() is called. Without a status, PRStatus keeps its default.
  if (auto s = c.GetPrStatusOk(); s.first) out.PRStatus = s.first->String();
  out.PRBaseBranchName = textOf(c.GetPrBaseBranchNameOk());
  out.CreatedAt = StampZ(c.GetCreatedAt());
  out.UpdatedAt = StampZ(c.GetUpdatedAt());
  out.CreatedBy = c.GetCreatedBy();
  out.NumberOfCommitsAhead = c.GetNumberOfCommitsAhead();
  out.NumberOfCommitsBehind = c.GetNumberOfCommitsBehind();
  return out;
}

// Builds the body for both push methods. The provider is sent in every case, with "github"
// standing in for an empty one. The other three fields are set only when the caller gave a value,
// so the service sees a missing field and not an empty string. For example, a request with only
// BranchName "fix" sends the provider "github" and the branch "fix".
tg::PushChangesetToGitProviderRequest pushBody(const PushToGitProviderRequest& req) {
  tg::PushChangesetToGitProviderRequest body;
  body.SetProvider(tg::GitProviderEnum(req.Provider.empty() ? "github" : req.Provider));
  if (!req.BranchName.empty()) body.SetBranchName(req.BranchName);
  if (!req.VersionSha.empty()) body.SetVersionSha(req.VersionSha);
  if (!req.CommitMessage.empty()) body.SetCommitMessage(req.CommitMessage);
  return body;
}

// Shared by both pull request methods. Title, body and head are passed on even when empty, while
// an empty base is left out of the request and an empty provider becomes "github". The five
// parameters are all strings, so the compiler will not catch two swapped arguments; keep the order
// title, body, head, base, provider at each call.
tg::CreateGitProviderPRRequest prBody(const std::string& title, const std::string& body, const std::string& head,
                                      const std::string& base, const std::string& provider) {
  tg::CreateGitProviderPRRequest b = tg::NewCreateGitProviderPRRequest(title, body, head);
  if (!base.empty()) b.SetBase(base);
  b.SetProvider(tg::GitProviderEnum(provider.empty() ? "github" : provider));
  return b;
}

// The service's own words in a reply body: its "message", else "detail".
std::string replyWords(std::string_view body) {
  // The body may be something other than a JSON object, such as plain text or an array. That is
  // not treated as an error: the result is empty and checkPRStatus then reports the status alone.
  auto doc = clients::runtime::JDoc::Parse(body);
  if (!doc || doc->root().kind != clients::runtime::JKind::Object) return "";
  for (const char* key : {"message", "detail"}) {
    const auto* v = doc->Find(doc->root(), key);
    // Only a string value counts. With a numeric "message" of 5 and a "detail" of "no head", the
    // loop skips the number and returns "no head". A "message" that is a string ends the search at
    // once, so "detail" is not looked at.
    if (v != nullptr && v->kind == clients::runtime::JKind::String) return clients::runtime::StringValue(*v);
  }
  return "";
}

// A pull request the service answers with a failed status was not opened,
// whatever the HTTP status said.
core::Status checkPRStatus(const tg::GitProviderPullRequestResponse& pr, std::string_view body) {
  // The check is a list of refusals, not of successes: "failed" and "cancelled" become errors and
  // any other status passes through. Callers hand the status on in their result, so a state such
  // as one still in progress remains visible to them.
  const std::string status = pr.GetStatus().String();
  if (status != "failed" && status != "cancelled") return core::Ok();
  const std::string words = replyWords(body);
  core::ErrorParts said{"the pull request was not created (status ", core::ServiceText(core::Quote(status)), ")"};
  // The separator is added only together with the service's words, so the message does not end in
  // a dangling colon when the reply body offers none.
  if (!words.empty()) {
    said.emplace_back(": ");
    said.emplace_back(core::ServiceText(words));
  }
  return core::Fail(core::Said(std::move(said)));
}

}  // namespace

namespace {

// Builds the listing request once for both the plain and the streamed read, so their paging cannot
// drift apart. A page or page size of zero or less is left out of the request, which leaves the
// choice to the service. Each setter returns the updated request, so its result has to be assigned
// back to req.
auto changesetsRequest(const TamselConnection& conn, const core::Context& ctx, const std::string& projectID,
                       const ListChangesetsParams& params) {
  auto req = conn.api->ChangesetsAPI->GetChangesets(ctx, projectID);
  if (params.Page > 0) req = req.Page(static_cast<int32_t>(params.Page));
  if (params.PerPage > 0) req = req.PerPage(static_cast<int32_t>(params.PerPage));
  return req;
}

}  // namespace

// Fetches one page, not the whole listing; the caller moves on by asking again with another Page.
// Errors are returned as they come, with no added prefix. The page header is copied first and the
// documents are then appended in the order the service gave them.
core::Result<PaginatedChangesets> ChangesetService::ListProjectChangesets(const core::Context& ctx,
                                                                          const std::string& projectID,
                                                                          ListChangesetsParams params) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto reply = changesetsRequest(*conn_, ctx, projectID, params).Execute();
  if (!reply) return core::Fail(reply.error());
  // RequireData takes the reply by move and turns one without data into an error, so the code
  // below can use page directly. Do not read reply after this line.
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(page.error());
  auto out = PageHeaderWithCountersOf<PaginatedChangesets>(*page);
  for (const auto& c : page->GetDocs()) out.Docs.push_back(convertChangeset(c));
  return out;
}

// Uses the same request and conversion as ListProjectChangesets, but asks for a list view over
// "docs" and leaves the reading to StreamPageOf. The result of Execute is not tested here; it goes
// into StreamPageOf as it is, so a failed request comes back through that function's result.
core::Result<StreamedPage<PaginatedChangesets, Changeset>> ChangesetService::StreamProjectChangesets(
    const core::Context& ctx, const std::string& projectID, ListChangesetsParams params) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  return StreamPageOf<PaginatedChangesets, Changeset>(
      ctx, changesetsRequest(*conn_, ctx, projectID, params).ViewList("docs").Execute(),
      [](const auto& p) { return PageHeaderWithCountersOf<PaginatedChangesets>(p); },
      [](const auto& p) -> const auto& { return p.GetDocs(); }, [](const auto& c) { return convertChangeset(c); },
      "id");
}

// The basic read that other operations build on: CreatePullRequest calls it after creating,
// GetChangesetDiff to fill in missing versions, and AwaitChangesetPublished on each poll. A change
// to its errors or fields therefore shows up in all three.
core::Result<Changeset> ChangesetService::GetChangeset(const core::Context& ctx, const std::string& projectID,
                                                       const std::string& changesetID) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  auto reply = conn_->api->ChangesetsAPI->GetChangeset(ctx, projectID, changesetID).Execute();
  if (!reply) return core::Fail(reply.error());
  auto c = RequireData(std::move(*reply));
  if (!c) return core::Fail(c.error());
  return convertChangeset(*c);
}

// Keeps the versions in the order of the reply. That order matters beyond display, because
// GetChangesetDiff takes the first entry as the head when it has no better candidate, so sorting
// or filtering here would change which diff is shown.
core::Result<ChangesetVersionsResponse> ChangesetService::GetChangesetVersions(const core::Context& ctx,
                                                                               const std::string& projectID,
                                                                               const std::string& changesetID) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  auto reply = conn_->api->ChangesetsAPI->GetChangesetVersions(ctx, projectID, changesetID).Execute();
  if (!reply) return core::Fail(reply.error());
  auto v = RequireData(std::move(*reply));
  if (!v) return core::Fail(v.error());
  ChangesetVersionsResponse out;
  for (const auto& ver : v->GetVersions()) {
    ChangesetVersion cv{ver.GetSha(), ver.GetMessage(), ""};
    // The time comes from the reply's updated-at value. When the reply has none, CreatedAt stays
    // the empty string it was built with.
    if (auto t = ver.GetUpdatedAtOk(); t.first) cv.CreatedAt = StampZ(*t.first);
    out.Versions.push_back(std::move(cv));
  }
  return out;
}

// A merge conflict is not an error here. The call succeeds and reports it through MergeConflict,
// the list of files and the resolution URL, so a caller must look at those fields and at Status
// before treating the push as done.
core::Result<PushResult> ChangesetService::PushChangesetToGitProvider(const core::Context& ctx,
                                                                      const std::string& projectID,
                                                                      const std::string& changesetID,
                                                                      PushToGitProviderRequest req) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  auto reply = conn_->api->ChangesetsAPI->PushChangeset(ctx, projectID, changesetID)
                   .PushChangesetToGitProviderRequest(pushBody(req))
                   .Execute();
  if (!reply) return core::Fail(reply.error());
  auto push = RequireData(std::move(*reply));
  if (!push) return core::Fail(push.error());
  PushResult out;
  out.Status = push->GetStatus().String();
  out.Branch = push->GetBranch();
  out.MergeConflict = push->GetMergeConflict();
  out.MergeConflictFiles = push->GetMergeConflictFiles();
  out.ConflictResolutionURL = textOf(push->GetConflictResolutionPrUrlOk());
  out.Message = textOf(push->GetMessageOk());
  return out;
}

// Only the outcome of the call counts; whatever the reply carries is dropped. To see the effect of
// a sync, the changeset must be read again, as the polling in AwaitChangesetPublished does.
core::Status ChangesetService::SyncChangeset(const core::Context& ctx, const std::string& projectID,
                                             const std::string& changesetID) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return st;
  auto reply = conn_->api->ChangesetsAPI->SyncChangesetCommitStatus(ctx, projectID, changesetID).Execute();
  if (!reply) return core::Fail(reply.error());
  return core::Ok();
}

// Works in two steps: it creates the pull request, then reads the changeset again so that the
// caller gets its state after the creation. The details of the create reply that the fresh read
// may lack are added to that result.
core::Result<Changeset> ChangesetService::CreatePullRequest(const core::Context& ctx, const std::string& projectID,
                                                            const std::string& changesetID,
                                                            CreatePullRequestRequest req) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  auto reply = conn_->api->ChangesetsAPI->CreateChangesetPullRequest(ctx, projectID, changesetID)
                   .CreateGitProviderPRRequest(prBody(req.Title, req.Body, req.Head, req.Base, req.Provider))
                   .Execute();
  if (!reply) return core::Fail(reply.error());
  // The reply is tested in place and not moved into RequireData, because both its data and its raw
  // HTTP body are still needed: the body for the error text, the data for the URL and status at
  // the end.
  if (!reply->Data) return core::Fail(ErrEmptyReply());
  if (auto st = checkPRStatus(*reply->Data, reply->Http.body); !st) return core::Fail(st.error());
  // The create call has already been accepted at this point, so an error from this read tells
  // nothing about whether the pull request exists. A caller should not take it as a reason to
  // create another.
  auto after = GetChangeset(ctx, projectID, changesetID);
  if (!after) return core::Fail(after.error());
  // The changeset's own PRUrl has priority. Only when the fresh read does not show one yet is the
  // URL from the create reply given, and it goes into the separate field PullRequestURL.
  if (reply->Data && after->PRUrl.empty()) after->PullRequestURL = reply->Data->GetPullRequestUrl();
  after->PullRequestRequestStatus = reply->Data->GetStatus().String();
  return after;
}

// Sends the same request as PushChangesetToGitProvider but returns only status and message, and
// puts one common prefix on each error, including a rejected id. Conflict details are not carried
// over, so a caller that needs them should use the other method.
core::Result<PushToGitResponse> ChangesetService::PushChangesetToGitRaw(const core::Context& ctx,
                                                                        const std::string& projectID,
                                                                        const std::string& changesetID,
                                                                        PushToGitRequest req) const {
  const char* failure = "failed to push to git";
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(core::Wrap(st.error(), failure));
  // The fields are matched by position, not by name. They are passed as provider, branch, version
  // and commit message, so reordering the members of PushToGitProviderRequest could mix them up
  // without a compile error.
  auto body = pushBody({req.Provider, req.BranchName, req.VersionSha, req.CommitMessage});
  auto reply = conn_->api->ChangesetsAPI->PushChangeset(ctx, projectID, changesetID)
                   .PushChangesetToGitProviderRequest(std::move(body))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), failure));
  auto push = RequireData(std::move(*reply));
  if (!push) return core::Fail(core::Wrap(push.error(), failure));
  return PushToGitResponse{push->GetStatus().String(), textOf(push->GetMessageOk())};
}

// Differs from CreatePullRequest in that it does not read the changeset again: the URL and status
// come straight from the create reply, and the message is left empty. Each error carries the
// prefix in failure, a refused status from checkPRStatus included.
core::Result<CreatePRResponse> ChangesetService::CreatePullRequestRaw(const core::Context& ctx,
                                                                      const std::string& projectID,
                                                                      const std::string& changesetID,
                                                                      CreatePRRequest req) const {
  const char* failure = "failed to create PR";
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(core::Wrap(st.error(), failure));
  auto reply = conn_->api->ChangesetsAPI->CreateChangesetPullRequest(ctx, projectID, changesetID)
                   .CreateGitProviderPRRequest(prBody(req.Title, req.Body, req.Head, req.Base, req.Provider))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), failure));
  if (!reply->Data) return core::Fail(core::Wrap(ErrEmptyReply(), failure));
  if (auto st = checkPRStatus(*reply->Data, reply->Http.body); !st) return core::Fail(core::Wrap(st.error(), failure));
  return CreatePRResponse{reply->Data->GetPullRequestUrl(), reply->Data->GetStatus().String(), ""};
}

// Creates a changeset from the given spec ids. An empty type becomes "standalone", while an empty
// name or description is left out of the request. The id list is passed on unchecked, even when
// empty, so judging it is up to the service.
core::Result<ChangesetResponse> ChangesetService::CreateChangesetFromSpecs(const core::Context& ctx,
                                                                           const std::string& projectID,
                                                                           CreateChangesetRequest req) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  tg::ChangesetCreateRequest body = tg::NewChangesetCreateRequest(req.SpecIDs);
  body.SetType(tg::ChangesetRunType(req.Type.empty() ? "standalone" : req.Type));
  if (!req.Name.empty()) body.SetName(req.Name);
  if (!req.Description.empty()) body.SetDescription(req.Description);
  // Asynchronous mode is switched off explicitly, because the code below reads the finished
  // record, with its id and status, straight from this reply and does no polling.
  body.SetAsyncMode(false);
  auto reply =
      conn_->api->ChangesetsAPI->CreateChangeset(ctx, projectID).ChangesetCreateRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to create changeset"));
  auto c = RequireData(std::move(*reply));
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to create changeset"));
  ChangesetResponse out;
  out.ID = c->GetId();
  out.Name = c->GetName();
  out.ProjectID = c->GetProjectId();
  out.Status = c->GetStatus().String();
  out.Description = textOf(c->GetDescriptionOk());
  out.BaseVersionSha = textOf(c->GetBaseVersionShaOk());
  out.PRBaseBranchName = textOf(c->GetPrBaseBranchNameOk());
  out.PRUrl = textOf(c->GetPrUrlOk());
  out.CreatedAt = FmtTime(c->GetCreatedAt());
  out.UpdatedAt = FmtTime(c->GetUpdatedAt());
  return out;
}

// Either version may be empty, in which case it is looked up; a version the caller gives is kept
// as it is. With both given, the lookups are skipped and a single request is made. With both empty
// there can be up to three: the changeset, its versions and the comparison.
core::Result<ChangesetDiff> ChangesetService::GetChangesetDiff(const core::Context& ctx, const std::string& projectID,
                                                               const std::string& changesetID, std::string baseSha,
                                                               std::string headSha) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  if (baseSha.empty() || headSha.empty()) {
    auto cs = GetChangeset(ctx, projectID, changesetID);
    if (!cs) return core::Fail(cs.error());
    if (baseSha.empty()) baseSha = cs->BaseVersionSha;
    if (headSha.empty()) {
      headSha = cs->PublishedVersionSha;
      // A published version equal to the changeset's base would give an empty diff, so the version
      // list is tried next. With base "a1", published "a1" and versions "c3", "b2", the head
      // becomes "c3". If the list is empty the head keeps its value: "a1" leads to the empty
      // result below, and an empty head to the error.
      if (headSha.empty() || headSha == cs->BaseVersionSha) {
        auto versions = GetChangesetVersions(ctx, projectID, changesetID);
        if (!versions) return core::Fail(versions.error());
        if (!versions->Versions.empty()) headSha = versions->Versions.front().Sha;
      }
    }
  }
  // Either one can still be empty after the lookups, for instance on a changeset with no published
  // version and no versions listed. The error quotes both, so the reader can tell which is
  // missing.
  if (baseSha.empty() || headSha.empty()) {
    return core::Fail(
        core::Said({"changeset has no comparable versions (base ", core::ServiceText(core::Quote(baseSha)), ", head ",
                    core::ServiceText(core::Quote(headSha)), ")"}));
  }
  ChangesetDiff out;
  out.BaseVersion = baseSha;
  out.HeadVersion = headSha;
  // Comparing a version with itself needs no request. The result names the version on both sides
  // and has no files.
  if (baseSha == headSha) return out;
  // The versions become part of the request just as the ids do, so they get the same check. It has
  // to come this late because they may have been looked up just above and not given by the caller.
  if (auto st = CheckPathID("version", baseSha); !st) return core::Fail(st.error());
  if (auto st = CheckPathID("version", headSha); !st) return core::Fail(st.error());
  auto reply =
      conn_->api->ChangesetsAPI->CompareChangesetVersions(ctx, projectID, changesetID, baseSha, headSha).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to get changeset diff"));
  auto d = RequireData(std::move(*reply));
  if (!d) return core::Fail(core::Wrap(d.error(), "failed to get changeset diff"));
  // The names the service reports replace the ones set above, so the result shows what was really
  // compared if the service writes a version differently.
  out.BaseVersion = d->GetBaseVersion();
  out.HeadVersion = d->GetHeadVersion();
  out.FilesChanged = d->GetFilesChanged();
  out.Additions = d->GetAdditions();
  out.Deletions = d->GetDeletions();
  for (const auto& f : d->GetDiffs()) {
    out.Files.push_back(
        ChangesetFileDiff{f.GetPath(), f.GetStatus().String(), f.GetAdditions(), f.GetDeletions(), f.GetDiff()});
  }
  return out;
}

// Asks the service to generate a title, a description and a branch name, sending a request body
// with nothing set. The proposal is only returned: no pull request is opened here, and the caller
// can pass the texts on to CreatePullRequest.
core::Result<PRDetails> ChangesetService::GetChangesetPRDetails(const core::Context& ctx, const std::string& projectID,
                                                                const std::string& changesetID) const {
  if (auto st = checkIDs(projectID, changesetID); !st) return core::Fail(st.error());
  auto reply = conn_->api->ChangesetsAPI->GenerateChangesetPrDetails(ctx, projectID, changesetID)
                   .ChangesetPRDetailsRequest(tg::ChangesetPRDetailsRequest())
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to generate PR details"));
  auto d = RequireData(std::move(*reply));
  if (!d) return core::Fail(core::Wrap(d.error(), "failed to generate PR details"));
  return PRDetails{textOf(d->GetPrTitleOk()), textOf(d->GetPrDescriptionOk()), d->GetNewBranchName()};
}

// Polls GetChangeset through WaitFor until the published branch exists. On success the result is
// the read that showed the branch, and lastRead is left untouched. On failure lastRead, if not
// null, receives the latest read, or nothing if that read failed or none took place.
core::Result<Changeset> ChangesetService::AwaitChangesetPublished(const core::Context& ctx,
                                                                  const std::string& projectID,
                                                                  const std::string& changesetID,
                                                                  std::chrono::nanoseconds timeout,
                                                                  std::optional<Changeset>* lastRead) const {
  // Counts the successful reads that did not show the branch; a failed read returns before the
  // count. Since the test is for exactly 3, the sync is requested once, on the third such read,
  // and not again on the fourth or later. Its result is ignored, so a failed sync does not end the
  // wait.
  int misses = 0;
  std::optional<Changeset> last;
  auto st = WaitFor(ctx, timeout, std::chrono::seconds(2), [&](const core::Context& c) -> core::Result<bool> {
    auto cs = GetChangeset(c, projectID, changesetID);
    // Cleared before the error check, so that after a failed read the caller is not handed an
    // older changeset as if it were current.
    last.reset();
    if (!cs) return core::Fail(cs.error());
    last = *cs;
    if (cs->PublishedBranchExists) return true;
    // The service learns of the branch late on some providers; one nudge.
    if (++misses == 3) (void)SyncChangeset(c, projectID, changesetID);
    return false;
  });
  if (!st) {
    if (lastRead != nullptr) *lastRead = std::move(last);
    return core::Fail(st.error());
  }
  return last.value_or(Changeset{});
}

// ---- JSON forms -----------------------------------------------------------------

Json ToJSON(const Changeset& c) {
  Json j = Json::object();
  j["id"] = c.ID;
  j["name"] = c.Name;
  putText(j, "description", c.Description);
  j["projectId"] = c.ProjectID;
  j["status"] = c.Status;
  putText(j, "type", c.Type);
  putText(j, "publishedToBranchName", c.PublishedToBranchName);
  // Written only when true, so readers of the JSON must take a missing key as false.
  if (c.PublishedBranchExists) j["publishedBranchExists"] = true;
  putText(j, "publishedVersionSha", c.PublishedVersionSha);
  putText(j, "baseVersionSha", c.BaseVersionSha);
  putText(j, "prUrl", c.PRUrl);
  putText(j, "prStatus", c.PRStatus);
  putText(j, "prBaseBranchName", c.PRBaseBranchName);
  putText(j, "pullRequestUrl", c.PullRequestURL);
  j["createdAt"] = c.CreatedAt;
  j["updatedAt"] = c.UpdatedAt;
  j["createdBy"] = c.CreatedBy;
  j["numberOfCommitsAhead"] = c.NumberOfCommitsAhead;
  j["numberOfCommitsBehind"] = c.NumberOfCommitsBehind;
  return j;
}

Json ToJSON(const PaginatedChangesets& p) {
  Json j = Json::object();
  j["docs"] = ToJSONList(p.Docs);
  j["totalDocs"] = p.TotalDocs;
  j["limit"] = p.Limit;
  j["totalPages"] = p.TotalPages;
  j["hasPrevPage"] = p.HasPrevPage;
  j["hasNextPage"] = p.HasNextPage;
  j["page"] = p.Page;
  j["pagingCounter"] = p.PagingCounter;
  // The neighbouring page numbers are optional and their keys are missing when unset, so a reader
  // should test for the key and not expect null.
  if (p.PrevPage) j["prevPage"] = *p.PrevPage;
  if (p.NextPage) j["nextPage"] = *p.NextPage;
  return j;
}

Json ToJSON(const ChangesetVersionsResponse& v) {
  Json list = Json::array();
  for (const auto& ver : v.Versions) {
    Json e = Json::object();
    e["sha"] = ver.Sha;
    putText(e, "message", ver.Message);
    putText(e, "createdAt", ver.CreatedAt);
    list.push_back(e);
  }
  // The inner pair makes this an object with a single key. Without any versions the key is still
  // there, with an empty array.
  return Json{{"versions", list}};
}

Json ToJSON(const ChangesetResponse& r) {
  Json j = Json::object();
  j["id"] = r.ID;
  j["name"] = r.Name;
  putText(j, "description", r.Description);
  j["projectId"] = r.ProjectID;
  putText(j, "baseVersionSha", r.BaseVersionSha);
  putText(j, "latestVersionSha", r.LatestVersionSha);
  putText(j, "prBaseBranchName", r.PRBaseBranchName);
  putText(j, "prBranchName", r.PRBranchName);
  putText(j, "prUrl", r.PRUrl);
  putText(j, "status", r.Status);
  putText(j, "createdAt", r.CreatedAt);
  putText(j, "updatedAt", r.UpdatedAt);
  return j;
}

Json ToJSON(const ChangesetDiff& d) {
  Json j = Json::object();
  j["baseVersion"] = d.BaseVersion;
  j["headVersion"] = d.HeadVersion;
  j["filesChanged"] = d.FilesChanged;
  j["additions"] = d.Additions;
  j["deletions"] = d.Deletions;
  // A diff without files has no "files" key at all, as happens when a version is compared with
  // itself.
  if (!d.Files.empty()) {
    Json files = Json::array();
    for (const auto& f : d.Files) {
      files.push_back(Json{{"path", f.Path},
                           {"status", f.Status},
                           {"additions", f.Additions},
                           {"deletions", f.Deletions},
                           {"diff", f.Diff}});
    }
    j["files"] = files;
  }
  return j;
}

Json ToJSON(const PRDetails& d) {
  return Json{{"prTitle", d.PRTitle}, {"prDescription", d.PRDescription}, {"newBranchName", d.NewBranchName}};
}

// Shows the request as the caller filled it in. The default provider is applied later, in
// pushBody, so an empty provider appears here as an empty string and not as "github".
Json ToJSON(const PushToGitRequest& r) {
  Json j = Json::object();
  j["branchName"] = r.BranchName;
  j["versionSha"] = r.VersionSha;
  putText(j, "commitMessage", r.CommitMessage);
  j["provider"] = r.Provider;
  return j;
}

Json ToJSON(const PushToGitResponse& r) {
  Json j = Json::object();
  j["status"] = r.Status;
  putText(j, "message", r.Message);
  return j;
}

Json ToJSON(const CreatePRRequest& r) {
  Json j = Json::object();
  j["title"] = r.Title;
  putText(j, "body", r.Body);
  j["base"] = r.Base;
  j["head"] = r.Head;
  j["provider"] = r.Provider;
  // The key appears only for a draft; its absence means false.
  if (r.Draft) j["draft"] = true;
  return j;
}

Json ToJSON(const CreatePRResponse& r) {
  Json j = Json::object();
  putText(j, "prUrl", r.PRUrl);
  putText(j, "status", r.Status);
  putText(j, "message", r.Message);
  return j;
}

}  // namespace corvane
