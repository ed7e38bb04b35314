// target disable: disable a target or specific versions.
#include "internal/commands/command.h"
#include "internal/commands/target/subcommands.h"
#include "internal/commands/target/toggle.h"

namespace commands::target {
namespace {

// Registers the disable command, a thin layer over RunToggle, where false means off. The version
// list is passed on as typed, and an empty one stands for every version of the target, so it must
// not be taken for nothing to do. The target ID has no parameter of its own and travels in the
// arguments of inv.
struct DisableOptions {
  std::vector<std::string> versions;
};

core::Status runDisable(Invocation& inv, const corvane::Services& svc, const DisableOptions& o) {
  return RunToggle(inv, svc, false, o.versions);
}

}  // namespace

void AddDisableCmd(Command& group) {
  auto [cmd, o] = group.Add<DisableOptions>(
      {.use = "disable <target-id>",
       .short_help = "Disable a target or specific versions",
       .long_help = "Switch a target or some of its versions off. Disabled targets and versions are\n"
                    "excluded from validation, scoring and optimisation. By default every version of\n"
                    "the target is switched; --version (repeatable) restricts the change to those.",
       .example = "  corvane target disable <target-id>\n  corvane target disable <target-id> --version <version-id>",
       .args = ExactArgs(1)},
      runDisable);
  cmd.Strings("--version", &o.versions, "Version ID to disable (repeatable; all versions if omitted)");
}

}  // namespace commands::target
