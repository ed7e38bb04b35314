// The validation group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/validation/subcommands.h"

namespace commands::validation {
namespace {

// Supplies the help text of the validation group and hangs the run, results and status subcommands
// under it. Cmd receives a group node that exists already, sets its long help and passes the same
// node to each Add function, which registers its own flags and handlers. Nothing here starts a run
// or calls the service. The text is a raw string, so quotes, line breaks and the backslash in the
// multi-line example reach the user as typed. It ends at the first closing parenthesis directly
// followed by a double quote, so that pair must not occur inside the text.
constexpr const char* kValidationLong = R"(Validation executes your project's build commands against AI-generated
versions to check that they compile and pass their tests, and to measure
their performance. It is the critical step before deploying optimized code.

PREREQUISITES
=============
  1. A registered and connected Corvane Runner
  2. Compile, test and benchmark commands, set with
     'corvane project commands set' (stored under Project Settings)
  3. Generated versions (see 'corvane target generate')

VALIDATION TYPES
================
  compile (compilation)  Runs the compile command, e.g. "go build ./...",
                         "npm run build" or "cargo build"; catches versions
                         that do not build.
  test (unit)            Runs the test command, e.g. "go test ./...",
                         "npm test" or "pytest"; catches behaviour changes.
  benchmark (perf)       Runs the benchmark command, e.g. "go test -bench .";
                         measures runtime, CPU and memory.

COMMANDS
========
  run      Start a validation run
  results  Show the results of the versions of targets
  status   Show the status of a validation run

VALIDATION SCOPE
================
  Project-wide      without --target
  Target-specific   --target <target-id>
  Version-specific  --target <target-id> --version <version-id>

RUNNER REQUIREMENTS
===================
  The runner must be registered (see "corvane runner list"), have the
  compilers and test frameworks of the project installed, and reach the
  network when the tests need it.

EXAMPLES
========
  # Validate every target of a project
  corvane validation run --project <id> --runner my-runner

  # Validate one target, or two of its versions
  corvane validation run --project <id> --runner my-runner --target <target-id>
  corvane validation run --project <id> --runner my-runner \
    --target <target-id> --version <v1> --version <v2>

  # Compile only, or compile and test
  corvane validation run --project <id> --runner my-runner --types compile
  corvane validation run --project <id> --runner my-runner --types compile,test

  # Include the original code
  corvane validation run --project <id> --runner my-runner --original

  # Follow a run and read its results
  corvane validation status <process-id>
  corvane validation results --project <id> --target <target-id>

TYPICAL WORKFLOW
================
  1. Generate versions:    corvane target generate --project <id> --target <id>
  2. Compile first:        corvane validation run --project <id> --runner <r> --types compile
  3. Check status:         corvane validation status <process-id>
  4. Test passing ones:    corvane validation run --project <id> --runner <r> --types test
  5. View results:         corvane validation results --project <id> --target <id>
  6. Enable passing versions in the UI for optimisation

RELATED COMMANDS
================
  corvane target generate      Generate versions
  corvane target score         Score versions
  corvane optimisation create  Find the best combination of versions)";

}  // namespace

// Changes the node in place and returns nothing, so the caller keeps hold of the group. A new
// subcommand needs its own Add function, declared in subcommands.h and called here, and an entry
// under COMMANDS in the text above, which is written by hand and not built from the registered
// nodes.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kValidationLong;
  // All three calls get the same node, which makes run, results and status siblings under it.
  AddRunCmd(group);
  AddResultsCmd(group);
  AddStatusCmd(group);
}

}  // namespace commands::validation
