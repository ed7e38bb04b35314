// What the optimisation-workflow groups (target, validation, optimisation,
// changeset) share: formatting, terminal-safe service text,
// runner and target look-ups, waiting for a platform process, and the road
// from chosen versions to a pull request.
#pragma once

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/core/text.h"
#include "internal/corvane/changesets.h"
#include "internal/corvane/pull_request_flow.h"
#include "internal/corvane/records.h"
#include "internal/corvane/targets.h"

namespace cliio {
class Printer;
}

namespace corvane {
class Services;
}  // namespace corvane

namespace commands {

struct Invocation;

namespace workflow {

// printf-style formatting into a string. mingw-w64 checks plain `printf`
// formats against Microsoft's runtime (no %zu); the C++ runtime there uses
// the C99 one, which the GNU archetype describes.
#ifdef __MINGW32__
#define CORVANE_PRINTF_FORMAT gnu_printf
#else
#define CORVANE_PRINTF_FORMAT printf
#endif
// Its %s ends a text at the first NUL byte, so service text never goes
// through it: such text is joined with "+" (and Printer::Column for a column).
[[gnu::format(CORVANE_PRINTF_FORMAT, 1, 2)]] std::string Sprintf(const char* f, ...);

// What the help of a command that waits for its pushed branch says of that
// wait: how long it lasts (the facade's bound) and how it ends.
std::string PublishWaitHelp();

// A warning line on standard error, control characters escaped for a
// terminal: for what must not mix into a reply streaming on standard output.
void WarnOnStderr(const cliio::Printer& out, std::string_view text);

// Joins with `sep`.
std::string Join(const std::vector<std::string>& items, std::string_view sep);
// Trimmed, with empty items dropped.
std::vector<std::string> TrimmedNonEmpty(const std::vector<std::string>& items);
// Each id once, in first-seen order.
std::vector<std::string> Dedup(const std::vector<std::string>& ids);

// What a reply that holds fewer items than the user named leaves undone.
// `done` are the names the reply gives back, each matching one named item;
// `doneUnnamed` more items it reports done without saying which. When fewer
// than named are done, fails with "<n> of <m> <noun> not <verb>: <names>"
// (", among: <names>" when the reply does not say which).
core::Status CheckAllDone(const std::vector<std::string>& named, const std::vector<std::string>& done,
                          std::size_t doneUnnamed, std::string_view noun, std::string_view verb);

// The first runner named exactly `name` with a user id. Otherwise each
// runner's name is listed as a progress line and the command fails with
// "runner '<name>' not found — available runners listed above".
core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name);

// Every target of the project, read 1000 at a time with the --all walk of
// paging.h, capped at 100 pages.
core::Result<std::vector<corvane::Construct>> AllTargets(const core::Context& ctx, const corvane::Services& svc,
                                                         const std::string& projectID);
const corvane::Construct* FindTarget(const std::vector<corvane::Construct>& targets, std::string_view id);

// Polls a process every `interval` until it is "success", "failed" or
// "cancelled"; `last` keeps the last status read.
core::Status WaitForProcess(const core::Context& ctx, std::chrono::nanoseconds timeout,
                            std::chrono::nanoseconds interval,
                            const std::function<core::Result<std::string>(const core::Context&)>& poll);

// "invalid --timeout <t>: must be greater than zero" for a time-out of zero
// or below, so that a wait is refused before anything is sent.
core::Status CheckTimeout(std::chrono::nanoseconds timeout);

// What ends a wait. When it timed out or was interrupted (the context ended)
// the work goes on at the platform: standard error says so and gives
// `statusCommand`, the command that shows its status. `st` comes back as is.
core::Status EndWait(const cliio::Printer& out, const core::Context& ctx, core::Status st, std::string_view what,
                     const std::string& statusCommand);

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
