// validation run: run validation on targets.
#include "internal/commands/command.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/validation/start.h"
#include "internal/commands/validation/subcommands.h"

namespace commands::validation {
namespace {

// Registers the run subcommand and forwards it to StartValidation, which holds the logic shared
// with target validate. The flags write into a StartOptions, CheckStart examines its timeout and
// types, and this handler passes it on unchanged. The final false selects the wording of
// validation run instead of that of target validate. A change to how runs are started therefore
// belongs in start.cc and affects both commands.
core::Status runValidation(Invocation& inv, const corvane::Services& svc, const StartOptions& o) {
  return StartValidation(inv, svc, o, false);
}

}  // namespace

// The flags below are bound by address to the fields of the options that CheckStart and
// runValidation receive, so both see the values as given, before any trimming or removal of
// duplicates.
void AddRunCmd(Command& group) {
  auto [cmd, o] = group.Add<StartOptions>(
      {.use = "run",
       .short_help = "Run validation on targets",
       .long_help = "Run validation (compile, test, benchmark) on targets.\n\n"
                    "Triggers validation of code versions on a Corvane Runner, for specific\n"
                    "targets, specific versions or every target of a project.\n\n"
                    "Types:\n"
                    "  compile    compilation validation\n"
                    "  test       unit test validation\n"
                    "  benchmark  performance/benchmark validation\n\n"
                    "Scope: no --target validates all targets of the project; --target all versions\n"
                    "of that target; --target and --version only those versions.",
       .example = "  # All targets\n"
                  "  corvane validation run --project <id> --runner my-runner\n"
                  "  # One target\n"
                  "  corvane validation run --project <id> --runner my-runner --target <target-id>\n"
                  "  # Two versions of one target\n"
                  "  corvane validation run --project <id> --runner my-runner --target <target-id> --version <v1> "
                  "--version <v2>\n"
                  "  # Compile only\n"
                  "  corvane validation run --project <id> --runner my-runner --types compile\n"
                  "  # Compile and test\n"
                  "  corvane validation run --project <id> --runner my-runner --types compile,test\n"
                  "  # Include the original code\n"
                  "  corvane validation run --project <id> --runner my-runner --target <target-id> --original"},
      CheckStart, runValidation);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  // Left optional on purpose: no target means the whole project, a case StartValidation handles by
  // sending no target map.
  cmd.Strings("--target", &o.targets, "Target/Construct ID to validate (repeatable; validates all targets if omitted)");
  cmd.Strings("--version", &o.versions,
              "Version ID to validate (repeatable; validates all versions of the target if omitted)");
  // This default repeats the initial value of StartOptions::types; keep the two the same, or the
  // command and other users of the struct will validate different types by default.
  cmd.String("--types", &o.types, "Validation types: compile,test,benchmark").Default("compile,test,benchmark");
  cmd.Bool("--original", &o.original, "Also validate the original code");
  cmd.String("--runner", &o.runner, shared::RunnerFlagHelp("Runner (required)")).Required();
  cmd.Bool("--wait", &o.wait, "Block until the validation completes or fails");
  // No default is given here; the field itself starts at 20 minutes.
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::validation
