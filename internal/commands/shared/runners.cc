// Finding the runner a command names.
#include "internal/commands/shared/runners.h"

#include "internal/cliio/cliio.h"
#include "internal/corvane/resolve.h"
#include "internal/corvane/services.h"

namespace commands::shared {

core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name) {
  out.Progress("Fetching runner information...");
  auto runners = svc.Processes().ListRunners(ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to fetch runners"));
  auto chosen = corvane::ChooseRunner(*runners, name, true, [&] { return svc.Projects().GetCurrentUserID(ctx); });
  if (!chosen) return core::Fail(chosen.error());
  if (*chosen) return std::move(**chosen);
  for (const auto& r : *runners) out.Progress("  - " + r.Name);
  return core::Fail("runner '" + name + "' not found — available runners listed above");
}

}  // namespace commands::shared
