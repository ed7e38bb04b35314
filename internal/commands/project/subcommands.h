// The project group's subcommands, each added by its own file, and the few
// helpers they share.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"

namespace corvane {
class Tamsel;
struct Project;
}  // namespace corvane

namespace commands::project {

void AddListCmd(CLI::App* group);
void AddImportCmd(CLI::App* group);
void AddBranchCmd(CLI::App* group);
void AddPullCmd(CLI::App* group);
void AddCompareCmd(CLI::App* group);
void AddSyncCmd(CLI::App* group);
void AddCommandsCmd(CLI::App* group);
void AddRunnerCmd(CLI::App* group);
void AddDeleteCmd(CLI::App* group);

// The project name a git URL suggests ("https://host/team/repo.git" -> "repo").
std::string RepoNameFromURL(const std::string& url);
// Bitbucket cloud https URLs gain the workspace as user and ".git"; every
// other URL is returned unchanged.
std::string NormalizeGitURL(const std::string& url);

// The project service and the ID of the project `ref` (an ID or a name) names.
struct ProjectTarget {
  std::shared_ptr<corvane::Tamsel> tamsel;
  std::string id;
};
core::Result<ProjectTarget> ResolveProject(const core::Context& ctx, const std::string& ref);

// The name, ID and checked-out branch and commit of a project.
void PrintProjectCheckout(const corvane::Project& p);

}  // namespace commands::project
