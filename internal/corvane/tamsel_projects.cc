// Project operations of the Tamsel facade.
#include <fmt/format.h>

#include "clients/tamsel/api_code_projects_api.h"
#include "clients/tamsel/client_fwd.h"
#include "internal/corvane/convert.h"
#include "internal/corvane/guard.h"
#include "internal/corvane/records.h"
#include "internal/corvane/resolve.h"
#include "internal/corvane/tamsel.h"

namespace corvane {

namespace tg = clients::tamsel;

namespace {

// Lists, reads, imports, changes and compares projects through the generated CodeProjectsAPI
// client. This helper builds the list query for both the paged and the streamed listing, so the
// two filter alike; page values of zero or less and empty filters are left off the request.
// Project ids are checked before they reach a request path, and replies that carry a project, page
// or comparison are converted to the package's records. The methods share only the connection, and
// pulling a project builds on GetProject.
auto projectsRequest(const TamselConnection& conn, const core::Context& ctx, const ListProjectsParams& params) {
  auto req = conn.api->CodeProjectsAPI->GetProjects(ctx);
  if (params.Page > 0) req = req.Page(static_cast<int32_t>(params.Page));
  if (params.PerPage > 0) req = req.PerPage(static_cast<int32_t>(params.PerPage));
  if (!params.Search.empty()) req = req.Search(params.Search);
  if (!params.Languages.empty()) {
    std::vector<tg::Language> langs(params.Languages.begin(), params.Languages.end());
    req = req.Languages(std::move(langs));
  }
  if (!params.UserIDs.empty()) req = req.UserIds(params.UserIDs);
  return req;
}

}  // namespace

// Errors are passed on without a prefix, unlike those of the sync, update, branch and compare
// calls further down, so a caller that wants context has to add it.
core::Result<PaginatedProjects> ProjectService::ListProjects(const core::Context& ctx,
                                                             ListProjectsParams params) const {
  auto reply = projectsRequest(*conn_, ctx, params).Execute();
  if (!reply) return core::Fail(reply.error());
  auto page = RequireData(std::move(*reply));
  if (!page) return core::Fail(page.error());
  return convertProjectList(*page);
}

// The result of Execute is handed over untested, so a failed call is left for StreamPageOf to deal
// with. The "docs" view and the GetDocs accessor refer to the same list and have to change
// together.
core::Result<ProjectPage> ProjectService::StreamProjects(const core::Context& ctx, ListProjectsParams params) const {
  return StreamPageOf<PaginatedProjects, Project>(
      ctx, projectsRequest(*conn_, ctx, params).ViewList("docs").Execute(), convertProjectPageHeader,
      [](const tg::PaginatedProjectInfoResponse& p) -> const auto& { return p.GetDocs(); }, convertProject, "id");
}

// PullProject calls this both before and after its sync, so a change to the id check or the errors
// here shows up there too.
core::Result<Project> ProjectService::GetProject(const core::Context& ctx, const std::string& projectID) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeProjectsAPI->GetProject(ctx, projectID).Execute();
  if (!reply) return core::Fail(reply.error());
  auto p = RequireData(std::move(*reply));
  if (!p) return core::Fail(p.error());
  return convertProject(*p);
}

// Success depends on the call alone. The reply's data is not looked at, so an empty body is no
// error here.
core::Status ProjectService::DeleteProject(const core::Context& ctx, const std::string& projectID) const {
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  auto reply = conn_->api->CodeProjectsAPI->DeleteProject(ctx, projectID).Execute();
  if (!reply) return core::Fail(reply.error());
  return core::Ok();
}

// Empty texts are left out of the body, so the server sees them as not given instead of as empty
// strings. The five flags are set in every case, so a false is stated and not left to a default.
core::Result<Project> ProjectService::ImportProject(const core::Context& ctx, ImportProjectRequest req) const {
  tg::ProjectInfoRequest body = tg::NewProjectInfoRequest(req.Name);
  if (!req.GitURL.empty()) body.SetGitUrl(req.GitURL);
  if (!req.GitBranch.empty()) body.SetGitBranch(req.GitBranch);
  if (!req.KeyID.empty()) body.SetKeyId(req.KeyID);
  // An absent description and an empty one are treated alike: neither is set.
  if (req.Description && !req.Description->empty()) body.SetDescription(*req.Description);
  body.SetIsAutoSyncEnabled(req.IsAutoSyncEnabled);
  body.SetAgentValidateCompilation(req.AgentValidateCompilation);
  body.SetAgentValidateUnitTest(req.AgentValidateUnitTest);
  body.SetAgentValidateBenchmark(req.AgentValidateBenchmark);
  body.SetAutoPublish(req.AutoPublish);
  auto reply = conn_->api->CodeProjectsAPI->CreateProject(ctx).ProjectInfoRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(reply.error());
  auto p = RequireData(std::move(*reply));
  if (!p) return core::Fail(p.error());
  return convertProject(*p);
}

// Only switches auto-sync on, as the body is fixed to true.
core::Status ProjectService::EnableAutoSync(const core::Context& ctx, const std::string& projectID) const {
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  auto reply = conn_->api->CodeProjectsAPI->SetProjectAutoSync(ctx, projectID)
                   .BodySetProjectAutoSync(tg::NewBodySetProjectAutoSync(true))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to enable auto-sync"));
  return core::Ok();
}

// An empty command means "leave as it is", so this method cannot clear a command. With only
// TestCommand set to "make test", the patch holds the unit test command and nothing else.
core::Status ProjectService::UpdateProjectCommands(const core::Context& ctx, const std::string& projectID,
                                                   ValidationCommands commands) const {
  // Comes before the id check: with three empty commands the result is Ok and no request is sent,
  // whatever the id is.
  if (commands.CompileCommand.empty() && commands.TestCommand.empty() && commands.BenchmarkCommand.empty()) {
    return core::Ok();
  }
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  // Not NewProjectPatchRequest: its default "name" would rename the project.
  tg::ProjectPatchRequest patch;
  if (!commands.CompileCommand.empty()) patch.SetCompileCommand(commands.CompileCommand);
  if (!commands.TestCommand.empty()) patch.SetUnitTestCommand(commands.TestCommand);
  if (!commands.BenchmarkCommand.empty()) patch.SetPerfCommand(commands.BenchmarkCommand);
  auto reply =
      conn_->api->CodeProjectsAPI->UpdateProject(ctx, projectID).ProjectPatchRequest(std::move(patch)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to update project commands"));
  return core::Ok();
}

// The runner name goes into the patch even when it is empty, unlike the commands in
// UpdateProjectCommands, which are skipped.
core::Status ProjectService::SetProjectRunner(const core::Context& ctx, const std::string& projectID,
                                              const std::string& runnerName) const {
  if (auto st = CheckPathID("project id", projectID); !st) return st;
  // Not NewProjectPatchRequest: its default "name" would rename the project.
  tg::ProjectPatchRequest patch;
  patch.SetRunnerName(runnerName);
  auto reply =
      conn_->api->CodeProjectsAPI->UpdateProject(ctx, projectID).ProjectPatchRequest(std::move(patch)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to set project runner"));
  return core::Ok();
}

// The returned project is built from the reply to the switch itself, so a reply without data is an
// error even though the call succeeded.
core::Result<Project> ProjectService::SwitchProjectBranch(const core::Context& ctx, const std::string& projectID,
                                                          const std::string& branch, const std::string& baseSha) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  tg::ResetProjectInfoRequest body = tg::NewResetProjectInfoRequest(branch);
  // Set on every switch, whether or not a base commit is given; baseSha is added only when it
  // isn't empty.
  body.SetResetCorvaneGitBase(true);
  if (!baseSha.empty()) body.SetBaseSha(baseSha);
  auto reply = conn_->api->CodeProjectsAPI->ChangeProjectBranch(ctx, projectID)
                   .ResetProjectInfoRequest(std::move(body))
                   .Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to switch project branch"));
  auto p = RequireData(std::move(*reply));
  if (!p) return core::Fail(core::Wrap(p.error(), "failed to switch project branch"));
  return convertProject(*p);
}

// Makes up to three requests in a fixed order: read the project to learn its branch, sync that
// branch, then read the project again. The sync reply serves only to detect failure.
core::Result<Project> ProjectService::PullProject(const core::Context& ctx, const std::string& projectID,
                                                  bool force) const {
  // GetProject also checks the id, which is why there is no separate check before the sync request
  // uses it.
  auto project = GetProject(ctx, projectID);
  if (!project) return core::Fail(project.error());
  // Without a branch there is nothing to put in the sync body, so the pull stops before anything
  // is changed.
  if (project->GitBranch.empty()) {
    return core::Fail("project has no tracked branch to pull; set one with 'project branch'");
  }
  tg::ProjectUpdateRequest body = tg::NewProjectUpdateRequest();
  body.SetBranch(project->GitBranch);
  body.SetForce(force);
  auto reply = conn_->api->CodeProjectsAPI->SyncProject(ctx, projectID).ProjectUpdateRequest(std::move(body)).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to pull project"));
  // The first read predates the sync, so the project is fetched anew. If this read fails, the
  // caller gets an error although the sync call has already succeeded.
  return GetProject(ctx, projectID);
}

// Takes only the project id; which commits are compared is not chosen here.
core::Result<ProjectComparison> ProjectService::CompareProject(const core::Context& ctx,
                                                               const std::string& projectID) const {
  if (auto st = CheckPathID("project id", projectID); !st) return core::Fail(st.error());
  auto reply = conn_->api->CodeProjectsAPI->CompareProjectCommits(ctx, projectID).Execute();
  if (!reply) return core::Fail(core::Wrap(reply.error(), "failed to compare project"));
  auto c = RequireData(std::move(*reply));
  if (!c) return core::Fail(core::Wrap(c.error(), "failed to compare project"));
  return convertComparison(*c);
}

// Passes this service on to ResolveProjectIDWith together with the match mode. The text may be a
// name, so it does not go through CheckPathID here.
core::Result<std::string> ProjectService::ResolveProjectID(const core::Context& ctx, const std::string& idOrName,
                                                           NameMatch match) const {
  return ResolveProjectIDWith(ctx, *this, idOrName, match);
}

}  // namespace corvane
