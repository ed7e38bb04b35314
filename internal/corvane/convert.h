// Converters from the generated Tamsel models to the facade's records.
#pragma once

#include <optional>
#include <vector>

#include "clients/tamsel/model_git_auth_keys_model.h"
#include "clients/tamsel/model_log_group_response.h"
#include "clients/tamsel/model_paginated_git_keys_response.h"
#include "clients/tamsel/model_paginated_project_info_response.h"
#include "clients/tamsel/model_project_info_response.h"
#include "clients/tamsel/model_project_repo_comparison_response.h"
#include "clients/tamsel/model_runners_list_response.h"
#include "internal/corvane/records.h"

namespace corvane {

// Null texts become empty strings. Languages are not set here, so the list stays empty.
Project convertProject(const clients::tamsel::ProjectInfoResponse& p);
// The page without its records.
PaginatedProjects convertProjectPageHeader(const clients::tamsel::PaginatedProjectInfoResponse& page);
// The page header with each doc converted in reply order; Docs stays empty when the page has none.
PaginatedProjects convertProjectList(const clients::tamsel::PaginatedProjectInfoResponse& page);
ProjectComparison convertComparison(const clients::tamsel::ProjectRepoComparisonResponse& c);
// Returns the page's docs alone: the reply's totals and paging flags are dropped, so a caller that
// needs them must read the page itself.
std::vector<Key> convertKeyList(const clients::tamsel::PaginatedGitKeysResponse& page);
Key convertKeyListEntry(const clients::tamsel::SimpleGitKeyResponse& k);
// A created key: the user id is not carried over.
Key convertKey(const clients::tamsel::GitAuthKeysModel& k);
// A reply without a runners key gives an empty list.
std::vector<Runner> convertRunners(const clients::tamsel::RunnersListResponse& list);
Runner convertRunner(const clients::tamsel::RunnerInfo& r);
// The timestamp keeps the offset it was sent with, whereas project and key stamps are turned into
// UTC.
LogEntry convertLogGroupEntry(const clients::tamsel::LogEntryBaseRequestResponse& e);
std::vector<LogEntry> convertLogGroup(const clients::tamsel::LogGroupResponse& group);

}  // namespace corvane
