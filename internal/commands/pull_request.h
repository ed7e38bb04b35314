// The road from chosen versions to a pull request, and what the pull-request
// commands print alike on the way.
#pragma once

#include <string>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/pull_request_flow.h"

namespace cliio {
class Printer;
}

namespace corvane {
class Services;
}  // namespace corvane

namespace commands {

struct Invocation;

namespace workflow {

// What the help of a command that waits for its pushed branch says of that
// wait: how long it lasts (the facade's bound) and how it ends.
std::string PublishWaitHelp();

// The lines every pull-request command prints alike: the conflicts of a
// refused push, and the branch a published changeset is already on.
void PrintCommonStep(const cliio::Printer& out, const corvane::PullRequestStep& step);

// From chosen versions to a pull request.
// An empty branchStem stands for "corvane-" and the changeset id's first
// eight characters.
struct PRRoad {
  std::string projectID;
  std::vector<std::string> specIDs;
  std::string title, body, branchStem, base, commitMessage;
  bool debug = false;
};
struct PRResult {
  std::string baseBranch, headBranch, changesetID, prURL, prStatus;
};
core::Result<PRResult> OpenPullRequest(Invocation& inv, const corvane::Services& svc, const PRRoad& road);

}  // namespace workflow
}  // namespace commands
