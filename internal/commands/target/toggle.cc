// enable and disable: the same request with the switch on or off.
#include "internal/commands/target/toggle.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/services.h"
#include "internal/corvane/targets.h"

namespace commands::target {

// Turns a whole target, or chosen versions of it, on or off with a single ToggleTargetSpecs
// request. The enable flag goes into that request and also picks the words for the progress, error
// and result text. The list of version IDs sets the scope: empty means the whole target.
core::Status RunToggle(Invocation& inv, const corvane::Services& svc, bool enable,
                       const std::vector<std::string>& versionIDs) {
  const std::string& id = inv.args.at(0);
  const std::string verb = enable ? "enable" : "disable";
  const std::string done = enable ? "enabled" : "disabled";
  const std::string ing = enable ? "Enabling" : "Disabling";
  // Repeats are dropped first, so the count in the messages matches the IDs sent: v1, v1, v2 gives
  // "2 version(s)".
  const auto versions = shared::Dedup(versionIDs);
  if (versions.empty()) {
    inv.out.Progress(ing + " target " + id + "...");
  } else {
    inv.out.Progress(ing + " " + std::to_string(versions.size()) + " version(s) of target " + id + "...");
  }
  // Stays nullopt when no version was named, so the request carries no list at all rather than an
  // empty one.
  std::optional<std::vector<std::string>> specIDs;
  if (!versions.empty()) specIDs = versions;
  if (auto st = svc.Constructs().ToggleTargetSpecs(inv.ctx, id, enable, specIDs); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to " + verb + " target"));
  }
  if (inv.JSON()) {
    return inv.out.EmitJSON({{"status", done},
                             {"target_id", id},
                             {"version_ids", versions.empty() ? corvane::Json(nullptr) : corvane::Json(versions)}});
  }
  if (versions.empty()) {
    inv.out.PrintSuccess("Target '" + id + "' " + done + ".");
  } else {
    inv.out.PrintSuccess(std::to_string(versions.size()) + " version(s) of target '" + id + "' " + done + ".");
  }
  return core::Ok();
}

}  // namespace commands::target
