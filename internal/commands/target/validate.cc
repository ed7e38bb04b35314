// target validate: run validation on target versions.
#include "internal/commands/command.h"
#include "internal/commands/shared/runners.h"
#include "internal/commands/target/subcommands.h"
#include "internal/commands/validation/start.h"

namespace commands::target {
namespace {

// Starts a validation run for a project's targets by handing the parsed options to the validation
// group's StartValidation, so this command holds no validation logic of its own. Registration
// binds the flags to the fields of one StartOptions, and CheckStart and runValidate are both given
// to the group along with it. A change to StartOptions or to either shared function therefore
// shows up here too.
core::Status runValidate(Invocation& inv, const corvane::Services& svc, const validation::StartOptions& o) {
  return validation::StartValidation(inv, svc, o, true);
}

}  // namespace

// Add returns the new command together with its options object; each flag below writes straight
// into a field of that object, which is what runValidate later reads.
void AddValidateCmd(Command& group) {
  auto [cmd, o] = group.Add<validation::StartOptions>(
      {.use = "validate",
       .short_help = "Run validation on target versions",
       .long_help = "Run validation (compile, test, benchmark) on target versions.\n\n"
                    "Validation types:\n"
                    "  compile    Run compilation validation\n"
                    "  test       Run unit test validation\n"
                    "  benchmark  Run performance/benchmark validation\n\n"
                    "Scope: without --target every target of the project is validated; --target\n"
                    "validates all versions of that target; --target with --version only those.\n\n"
                    "The project's build commands and runner must be configured first\n"
                    "(see 'corvane project commands').",
       .example = "  corvane target validate --project <id> --runner my-runner\n"
                  "  corvane target validate --project <id> --target <target-id> --runner my-runner\n"
                  "  corvane target validate --project <id> --target <target-id> --version <v1> --version <v2> "
                  "--runner my-runner\n"
                  "  corvane target validate --project <id> --runner my-runner --types compile\n"
                  "  corvane target validate --project <id> --runner my-runner --wait"},
      validation::CheckStart, runValidate);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  // Neither this flag nor --version is marked required, since leaving both out is the way to ask
  // for every target of the project.
  cmd.Strings("--target", &o.targets, "Target/Construct ID (repeatable)");
  cmd.Strings("--version", &o.versions, "Version ID to validate (repeatable; all versions if omitted)");
  // The default names all three types, so a plain run does compile, test and benchmark; "--types
  // compile" replaces the whole list rather than adding to it.
  cmd.String("--types", &o.types, "Validation types: compile,test,benchmark").Default("compile,test,benchmark");
  cmd.Bool("--original", &o.original, "Also validate the original code");
  cmd.String("--runner", &o.runner, shared::RunnerFlagHelp("Runner (required, configure in UI)")).Required();
  cmd.Bool("--wait", &o.wait, "Block until the validation completes or fails");
  // No default is set at this point, so without the flag the value is whatever StartOptions starts
  // with.
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::target
