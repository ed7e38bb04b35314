// The project group's subcommands, each added by its own file, and the few
// helpers they share.
#pragma once

#include <memory>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/records.h"

namespace cliio {
class Printer;
}

namespace commands {
class Command;
struct Invocation;
}  // namespace commands

namespace commands::project {

void AddListCmd(Command& group);
void AddImportCmd(Command& group);
void AddBranchCmd(Command& group);
void AddPullCmd(Command& group);
void AddCompareCmd(Command& group);
void AddSyncCmd(Command& group);
void AddCommandsCmd(Command& group);
void AddRunnerCmd(Command& group);
void AddDeleteCmd(Command& group);

// The project name a git URL suggests ("https://host/team/repo.git" -> "repo").
std::string RepoNameFromURL(const std::string& url);
// Bitbucket cloud https URLs gain the workspace as user and ".git"; every
// other URL is returned unchanged.
std::string NormalizeGitURL(const std::string& url);

// The project service and the ID of the project `ref` (an ID or a name) names;
// a command that changes the project takes its whole name only (kWhole).
struct ProjectTarget {
  corvane::ProjectService projects;
  std::string id;
};
core::Result<ProjectTarget> ResolveProject(const Invocation& inv, const corvane::Services& svc, const std::string& ref,
                                           corvane::NameMatch match = corvane::NameMatch::kPartial);

// The name, ID and checked-out branch and commit of a project.
void PrintProjectCheckout(const cliio::Printer& out, const corvane::Project& p);

}  // namespace commands::project
