// target enable: enable a target or specific versions.
#include "internal/commands/command.h"
#include "internal/commands/target/subcommands.h"
#include "internal/commands/target/toggle.h"

namespace commands::target {
namespace {

// Registers the enable command, which leaves the work to RunToggle and passes true to switch on.
// Without --version the list stays empty, and that means the whole target and not an empty
// selection. ExactArgs(1) makes sure that inv carries one target ID by the time runEnable is
// called.
struct EnableOptions {
  std::vector<std::string> versions;
};

core::Status runEnable(Invocation& inv, const corvane::Services& svc, const EnableOptions& o) {
  return RunToggle(inv, svc, true, o.versions);
}

}  // namespace

void AddEnableCmd(Command& group) {
  auto [cmd, o] = group.Add<EnableOptions>(
      {.use = "enable <target-id>",
       .short_help = "Enable a target or specific versions",
       .long_help = "Switch a target or some of its versions on. Disabled targets and versions are\n"
                    "excluded from validation, scoring and optimisation. By default every version of\n"
                    "the target is switched; --version (repeatable) restricts the change to those.",
       .example = "  corvane target enable <target-id>\n  corvane target enable <target-id> --version <version-id>",
       .args = ExactArgs(1)},
      runEnable);
  cmd.Strings("--version", &o.versions, "Version ID to enable (repeatable; all versions if omitted)");
}

}  // namespace commands::target
