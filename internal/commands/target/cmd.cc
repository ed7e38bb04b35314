// The target group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/target/subcommands.h"

namespace commands::target {
namespace {

// Assembles the target command group by setting its long help and then letting each subcommand
// register itself. The group is passed from one registration function to the next, and no state is
// kept here. The help text has its own list of subcommands that nothing ties to the registrations,
// so adding, renaming or removing a subcommand means changing both places.
constexpr const char* kTargetLong = R"(Select and manage code targets for AI-powered optimization.

A target is a specific piece of code (a function, method or class) that can
be analysed, scored and optimised. Each target has its original version plus
the alternatives the platform generates.

CONCEPTS
========
  Target (Construct)  A piece of code identified by its file path and
                      location, e.g. the 'processData' function in src/utils.go
  Version (Spec)      The original version from the repository, and the
                      numbered custom versions generated for it

COMMANDS
========
  add        Add code targets by files or by an AI prompt
  list       List the targets of a project and their versions
  delete     Delete a target and all of its versions
  enable     Enable a target or some of its versions
  disable    Disable a target or some of its versions
  diff       Show the diff of a generated version against the original
  generate   Generate new versions (llm, agent or ga)
  validate   Compile, test and benchmark versions on a runner
  score      Generate or show absolute scores for versions
  compare    Generate or show comparison scores against the original
  pr         Create a pull request from versions

VERSION GENERATION METHODS
==========================
  llm    Fast, direct LLM optimization (zero-shot); best for quick experiments
  agent  AI agent with reasoning and context awareness; best for complex
         refactoring
  ga     Corvane Intelligence (genetic algorithm); best for performance
         optimisation with validation. Requires a runner.

TYPICAL WORKFLOW
================
  1. corvane target add --project <id> --files src/utils.go
  2. corvane target list --project <id>
  3. corvane target generate --project <id> --target <target-id> --method llm
  4. corvane target validate --project <id> --target <target-id> --runner <runner>
  5. corvane target score --project <id> --target <target-id>
  6. corvane target compare --project <id> --target <target-id>
  7. corvane target pr --project <id> --version <version-id> --title "Optimize X"

RELATED COMMANDS
================
  corvane validation run      Validate versions across a project
  corvane optimisation create Find the best combination of versions
  corvane project list        List your projects)";

}  // namespace

// Fills in a group that the caller has already created. Only the long help of its spec is replaced
// here; the other fields stay as the caller set them.
void Cmd(Command& group) {
  group.MutableSpec().long_help = kTargetLong;
  // The calls follow the order of the COMMANDS list in the help, from add to pr. Keeping the two
  // alike makes a forgotten entry easy to spot.
  AddAddCmd(group);
  AddListCmd(group);
  AddDeleteCmd(group);
  AddEnableCmd(group);
  AddDisableCmd(group);
  AddDiffCmd(group);
  // This also brings in the status command nested below generate, which is why that one has no
  // call of its own here.
  AddGenerateCmd(group);
  AddValidateCmd(group);
  AddScoreCmd(group);
  AddCompareCmd(group);
  AddPRCmd(group);
}

}  // namespace commands::target
