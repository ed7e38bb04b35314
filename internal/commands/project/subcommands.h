// The project group's subcommands, each added by its own file, and the few
// helpers they share.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "internal/core/error.h"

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

}  // namespace commands::project
