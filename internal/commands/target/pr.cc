// target pr: create a pull request from versions.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/pull_request.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/target/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::target {
namespace {

// Holds the flags as typed. The version IDs are still untrimmed, so checkPR and runPR each clean
// them before use; draft is read only in order to refuse it.
struct PROptions {
  std::string project;
  std::vector<std::string> versions;
  std::string title, body, branch, base, commit_message;
  bool draft = false;
};

// Judges the options alone and needs no service, which is why it can turn down a command before
// anything is created.
core::Status checkPR(const Invocation&, const PROptions& o) {
  // Blank values are dropped before the test, so --version " " counts as no version at all.
  if (shared::TrimmedNonEmpty(o.versions).empty()) return core::Fail("at least one version is required (--version)");
  // The service opens only ready pull requests; saying "draft" and opening a
  // ready one would mislead.
  if (o.draft) return core::Fail("--draft is not supported: the service cannot open draft pull requests");
  return core::Ok();
}

// Cleans the version IDs, resolves the project, hands everything to OpenPullRequest and reports
// what came back. An error on the way is returned before any success line is printed.
core::Status runPR(Invocation& inv, const corvane::Services& svc, const PROptions& o) {
  // The same ID given twice is sent once. The report below counts this list, so "v1", " v1" and
  // "v2" are reported as 2 versions.
  const auto versions = shared::Dedup(shared::TrimmedNonEmpty(o.versions));
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());

  // Options the user left out are passed on as empty strings; no default for the base branch or
  // commit message is filled in at this point.
  shared::PRRoad road;
  road.projectID = *projectID;
  road.specIDs = versions;
  road.title = o.title;
  road.body = o.body;
  road.base = o.base;
  road.commitMessage = o.commit_message;
  road.debug = svc.Config().Debug;
  // The stem needs the changeset id, which the road learns itself.
  road.branchStem = o.branch;
  auto pr = shared::OpenPullRequest(inv, svc, road);
  if (!pr) return core::Fail(pr.error());

  // The branch names are taken from the result and not from the options, because o.base and
  // o.branch are empty when the user relied on the defaults.
  return shared::ReportPullRequest(inv,
                                   {.createdLine = "Pull request created successfully!",
                                    .title = o.title,
                                    .baseBranch = pr->baseBranch,
                                    .headBranch = pr->headBranch,
                                    .document = shared::PullRequestReport::Document::Summary,
                                    .changesetID = pr->changesetID,
                                    .count = {"versions", static_cast<std::int64_t>(versions.size())}},
                                   pr->after);
}

}  // namespace

void AddPRCmd(Command& group) {
  auto [cmd, o] = group.Add<PROptions>(
      {.use = "pr",
       .short_help = "Create a pull request from versions",
       .long_help = "Create a pull request from one or more versions.\n\n"
                    "  1. Creates a changeset from the version IDs\n"
                    "  2. Pushes the changeset to a new branch on the git provider\n"
                    "  3. Creates a pull request to merge the changes\n\n"
                    "Requirements: the project has git integration configured (gitUrl, keyId) and\n"
                    "the version IDs are versions of the project.\n\n" +
                    shared::PublishWaitHelp(),
       .example = "  corvane target pr --project <id> --version <version-id> --title \"My PR\"\n"
                  "  corvane target pr --project <id> --version <v1> --version <v2> --title \"Feature changes\""},
      checkPR, runPR);
  // Project and title are enforced as required flags. --version is not marked so; checkPR covers
  // it and also catches blank values.
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--version", &o.versions, "Version ID (repeatable)");
  cmd.String("--title", &o.title, "Pull request title (required)").Required();
  cmd.String("--body", &o.body, "Pull request description");
  cmd.String("--branch", &o.branch, "Branch name (auto-generated if not specified)");
  cmd.String("--base", &o.base, "Base branch (uses project default if not specified)");
  cmd.String("--commit-message", &o.commit_message, "Commit message (uses PR title if not specified)");
  // Declared although it is refused: as a known flag it reaches checkPR, which can then explain
  // why.
  cmd.Bool("--draft", &o.draft, "Create as draft PR (not supported by the service; refused)");
}

}  // namespace commands::target
