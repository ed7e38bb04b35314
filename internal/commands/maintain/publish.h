// What `issues publish` and `issues pr` share: getting an issue's fix
// changeset onto a branch.
#pragma once

#include <string>
#include <string_view>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/maintain_records.h"

namespace corvane {
class Services;
}
namespace cliio {
class Printer;
}

namespace commands {
struct Invocation;
}

namespace commands::maintain {

// Lower-case ASCII letters and digits kept, every other code point (or run of
// them) one hyphen; no hyphen at either end; "issue" when nothing is left.
std::string SanitiseBranchSlug(std::string_view text);

// The default pull-request description for a fixed issue.
std::string BuildIssuePRBody(const corvane::MaintainIssue& issue);

struct PublishedIssue {
  corvane::Changeset changeset;
  std::string branch;
  std::string provider;   // from the project's git URL
  std::string gitBranch;  // the project's default branch, if any
};

// The services' project (resolved from `project`) and the issue named by the
// first argument.
struct ProjectIssue {
  std::string projectID;
  corvane::MaintainIssue issue;
};
core::Result<ProjectIssue> LoadProjectIssue(Invocation& inv, const corvane::Services& svc, const std::string& project);

// The changeset's existing branch, or a new "corvane/<slug>-NNNNN" branch
// pushed on the project's git provider and waited for.
core::Result<PublishedIssue> PublishIssueChangeset(Invocation& inv, const corvane::Services& svc,
                                                   const std::string& projectID, const corvane::MaintainIssue& issue,
                                                   const std::string& commitMessage);

}  // namespace commands::maintain
