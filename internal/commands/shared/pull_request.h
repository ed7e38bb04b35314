// The road from chosen versions to a pull request, and what the pull-request
// commands print alike on the way.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/core/error.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/pull_request_flow.h"

namespace cliio {
class Printer;
}

namespace corvane {
class Services;
}  // namespace corvane

namespace commands {
struct Invocation;
}  // namespace commands

namespace commands::shared {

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
  std::string baseBranch, headBranch, changesetID;
  corvane::Changeset after;  // as read once the pull request was asked for
};
core::Result<PRResult> OpenPullRequest(Invocation& inv, const corvane::Services& svc, const PRRoad& road);

// The pull request's address: the changeset's pullRequestUrl, else its prUrl.
std::string PullRequestURL(const corvane::Changeset& after);

// What every pull-request command reports once the service has answered the
// creation: created (with its URL when the service gave one) or still
// pending (PullRequestPending), in text or as one JSON document. A failed or
// cancelled creation never gets here: the facade makes it an error.
struct PullRequestReport {
  // The command's own line for a created pull request.
  std::string createdLine;
  std::string title, baseBranch, headBranch;
  // The command's own lines before "Title" and after "Head Branch" (labels
  // are the program's own words, values service text).
  std::vector<std::pair<std::string, std::string>> leading, trailing;
  // "Title" and "Branch: <head> -> <base>" instead of the details block.
  bool compact = false;
  // The JSON document: the changeset itself, or a summary of the pull
  // request with `count` (such as the versions it holds) among its keys.
  enum class Document { Changeset, Summary } document = Document::Changeset;
  std::string changesetID;
  std::pair<std::string, std::int64_t> count;
};
core::Status ReportPullRequest(const Invocation& inv, const PullRequestReport& r, const corvane::Changeset& after);

}  // namespace commands::shared
