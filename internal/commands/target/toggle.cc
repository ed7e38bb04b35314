#include "internal/commands/target/toggle.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::target {

core::Status RunToggle(Invocation& inv, bool enable, const std::vector<std::string>& versionIDs) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args.at(0);
  const std::string verb = enable ? "enable" : "disable";
  const std::string done = enable ? "enabled" : "disabled";
  const std::string ing = enable ? "Enabling" : "Disabling";
  const auto versions = workflow::Dedup(versionIDs);
  if (versions.empty()) {
    cliio::Progress(ing + " target " + id + "...");
  } else {
    cliio::Progress(ing + " " + std::to_string(versions.size()) + " version(s) of target " + id + "...");
  }
  std::optional<std::vector<std::string>> specIDs;
  if (!versions.empty()) specIDs = versions;
  if (auto st = (*svc)->Tamsel->ToggleTargetSpecs(inv.ctx, id, enable, specIDs); !st) {
    return core::Fail(core::Wrap(st.error(), "failed to " + verb + " target"));
  }
  if (cliio::JSONOutput()) {
    return cliio::EmitJSON({{"status", done},
                            {"target_id", id},
                            {"version_ids", versions.empty() ? corvane::Json(nullptr) : corvane::Json(versions)}});
  }
  if (versions.empty()) {
    cliio::PrintSuccess("Target '" + id + "' " + done + ".");
  } else {
    cliio::PrintSuccess(std::to_string(versions.size()) + " version(s) of target '" + id + "' " + done + ".");
  }
  return core::Ok();
}

}  // namespace commands::target
