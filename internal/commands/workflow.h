// What the optimisation-workflow groups (target, validation, optimisation,
// changeset) share: formatting, terminal-safe service text, confirmations,
// runner and target look-ups, waiting for a platform process, and the road
// from chosen versions to a pull request.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/records.h"
#include "internal/corvane/targets.h"

namespace cliio {
class Printer;
}

namespace corvane {
class Tamsel;
class Services;
}  // namespace corvane

namespace commands {

struct Invocation;

namespace workflow {

// printf-style formatting into a string.
[[gnu::format(printf, 1, 2)]] std::string Sprintf(const char* f, ...);

// Service text for standard output: on a terminal, control characters other
// than newline and tab are written as \xNN so a reply cannot drive the
// terminal; pipes get the text unchanged.
std::string TerminalSafe(const Invocation& inv, std::string_view text);

// Joins with `sep`.
std::string Join(const std::vector<std::string>& items, std::string_view sep);
// Trimmed, with empty items dropped.
std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& items);
// Each id once, in first-seen order.
std::vector<std::string> Dedup(const std::vector<std::string>& ids);
std::string Lower(std::string_view s);
std::string Trim(std::string_view s);

// Asks `question` (after the warning line) and reads one line; true only
// when its first word is exactly "yes". In JSON mode no question is asked
// and the command fails, naming --force, unless `force`.
core::Result<bool> Confirm(Invocation& inv, bool force, const std::string& warning, const std::string& question,
                           const std::string& what);

// The first runner named exactly `name` with a user id. Otherwise each
// runner's name is listed as a progress line and the command fails with
// "runner '<name>' not found — available runners listed above".
core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx, corvane::Tamsel& tamsel, const std::string& name);

// Every target of the project, read 1000 at a time; the paging stops on a
// page that brings nothing new, a page number that does not advance, the
// last page, or after 100 pages.
core::Result<std::vector<corvane::Construct>> AllTargets(const core::Context& ctx, corvane::Tamsel& tamsel,
                                                         const std::string& projectID);
const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id);

// Polls a process every `interval` until it is "success", "failed" or
// "cancelled"; `last` keeps the last status read.
core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout, std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll);

// The head commit to publish: the published one when it differs from the
// base, else the newest listed version; "changeset has no changes to
// publish (head == base)" when none differs from the base.
core::Result<std::string> ResolveHeadSha(const core::Context& ctx, corvane::Tamsel& tamsel,
                                         const std::string& projectID, const corvane::Changeset& cs);

// Pushes and, when the push is refused or conflicts, prints what the
// service said (conflicting files, resolution URL) and fails.
core::Status Push(const cliio::Printer& out, const core::Context& ctx, corvane::Tamsel& tamsel, const std::string& projectID,
                  const std::string& changesetID, const corvane::PushToGitProviderRequest& req);

// Wall-clock nanoseconds, the suffix source of generated branch names.
std::uint64_t ClockSuffix();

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
core::Result<PRResult> OpenPullRequest(const cliio::Printer& out, const core::Context& ctx, corvane::Tamsel& tamsel, const PRRoad& road);

// --all: asks for the pages after `first` one by one. `fetch(page)` appends
// the records of that page whose ids `seen` does not hold yet (adding them)
// and reports those ids with the page's own paging. The loop stops on the
// last page, a page that brings nothing new, a page number that does not
// advance, page >= totalPages, or after 1000 pages.
struct PageInfo {
  std::vector<std::string> ids;
  std::int64_t page = 0;
  std::int64_t totalPages = 0;
  bool hasNext = false;
};
core::Status FetchAllPages(const PageInfo& first, std::int64_t firstPageNo,
                           const std::function<core::Result<PageInfo>(std::int64_t page)>& fetch);

}  // namespace workflow
}  // namespace commands
