// Finding the runner a command names.
#include "internal/commands/shared/runners.h"

#include "internal/cliio/cliio.h"
#include "internal/corvane/resolve.h"
#include "internal/corvane/services.h"

namespace commands::shared {

// Lists the runners through the service and leaves the choice among them to corvane::ChooseRunner,
// with help text for the flag that names one.
std::string RunnerFlagHelp(const std::string& what) { return what + ": " + std::string(corvane::kRunnerForms); }

core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& text,
                                         corvane::RunnerUse use) {
  out.Progress("Fetching runner information...");
  auto runners = svc.Processes().ListRunners(ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to fetch runners"));
  // The user id is passed as a callback, so its request is made only if ChooseRunner calls for it.
  return corvane::ChooseRunner(*runners, text, use, [&] { return svc.Projects().GetCurrentUserID(ctx); });
}

}  // namespace commands::shared
