/*
 * Turns a runner's name into its record by fetching the runner list and taking the first exact,
 * case-sensitive match that has a UserID.
 */
#include "internal/commands/runners.h"

#include "internal/cliio/cliio.h"
#include "internal/corvane/services.h"

namespace commands::workflow {

core::Result<corvane::Runner> FindRunner(const cliio::Printer& out, const core::Context& ctx,
                                         const corvane::Services& svc, const std::string& name) {
  out.Progress("Fetching runner information...");
  auto runners = svc.Processes().ListRunners(ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to fetch runners"));
  for (const auto& r : *runners) {
    if (r.Name == name && !r.UserID.empty()) return r;
  }
  // Printed before the failure is returned, because the error text points to the names above it.
  for (const auto& r : *runners) out.Progress("  - " + r.Name);
  return core::Fail("runner '" + name + "' not found — available runners listed above");
}

}  // namespace commands::workflow
