// The discovery group: its help and its subcommands.
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/internal.h"

namespace commands::discovery {
namespace {

// Builds the discovery command tree: the group's own help, the commands placed directly under it,
// and nested groups for versions, experiments, the baseline and the metric schema. Each Add call
// receives the node its command hangs under, so the argument passed decides the path the user
// types. The help text is written by hand and nothing ties its command list to the registrations,
// so the two have to be changed together.
constexpr const char* kDiscoveryLong = R"(Run AI-driven evolutionary code discovery.

A discovery run is a loop the platform's agent carries out for one task on
one project: it proposes experiments (testable hypotheses), implements each
attempt as a code version, executes the version on a runner and scores it
against the run's fitness metric schema, until the version budget is spent.

ENTITIES
========
  run          the loop: task, budget, models, runner, metric schema
  experiment   one hypothesis the run tests
  version      one generated code candidate, executed and scored
  baseline     the project's unchanged code, executed once for comparison
  metrics      the values each execution recorded

COMMANDS
========
  create          Create and start a run
  list, get       Inspect runs
  update          Change a run's status, runner or build commands
  cancel          Stop a run's agent (history is kept)
  delete          Delete a run and its history
  continue        Extend a finished run's version budget
  versions        Inspect and manage versions
  experiments     Inspect and manage experiments
  baseline        Execute or store the baseline
  metrics-schema  Replace the fitness metric schema
  metrics         List recorded metric values

EXAMPLES
========
  corvane discovery create --project <project> --task "Speed up JSON parsing" --model claude-sonnet-5 --skip-execution
  corvane discovery list --project <project>
  corvane discovery get <run-id> && corvane discovery versions list <run-id>
  corvane discovery continue <run-id> --versions 5)";

}  // namespace

// Fills in a group node that the caller has already made. For example, AddGetCmd(group) gives
// 'discovery get', while AddVersionsGetCmd(versions) gives 'discovery versions get'.
void Cmd(Command& group) {
  // The node exists already, so its long help is set through the mutable spec and not passed to
  // Add as it is for the nested groups.
  group.MutableSpec().long_help = kDiscoveryLong;
  AddCreateCmd(group);
  AddListCmd(group);
  AddGetCmd(group);
  AddUpdateCmd(group);
  AddCancelCmd(group);
  AddDeleteCmd(group);
  AddContinueCmd(group);

  // Add returns a reference to the new node, and the commands below attach to that reference. The
  // aliases give the same commands shorter paths, so 'discovery v list' means 'discovery versions
  // list'.
  Command& versions = group.Add({.use = "versions",
                                 .short_help = "Inspect and manage generated versions",
                                 .long_help = "Inspect and manage the code versions a discovery run generated.",
                                 .aliases = {"version", "v"}});
  AddVersionsListCmd(versions);
  AddVersionsGetCmd(versions);
  AddVersionsLogsCmd(versions);
  AddVersionsExecuteCmd(versions);
  AddVersionsCreateCmd(versions);
  AddVersionsUpdateCmd(versions);

  // Aliases must stay distinct from the names and aliases of the other nodes in this group, or a
  // typed word could mean two commands.
  Command& experiments = group.Add({.use = "experiments",
                                    .short_help = "Inspect and manage experiments",
                                    .long_help = "Inspect and manage the hypotheses a discovery run tests.",
                                    .aliases = {"experiment", "exp"}});
  AddExperimentsListCmd(experiments);
  AddExperimentsGetCmd(experiments);
  AddExperimentsCreateCmd(experiments);
  AddExperimentsUpdateCmd(experiments);
  AddExperimentsDeleteCmd(experiments);

  // Setting a baseline also stores the metric schema, as the help says, so this wording and that
  // of metrics-schema below should stay in step.
  Command& baseline =
      group.Add({.use = "baseline",
                 .short_help = "Set or execute the run baseline",
                 .long_help = "Set or execute the run baseline. The baseline is the project's code without changes,\n"
                              "executed once to anchor metric comparisons; setting it also stores the run's fitness\n"
                              "metric schema."});
  AddBaselineExecuteCmd(baseline);
  AddBaselineSetCmd(baseline);

  Command& schema = group.Add({.use = "metrics-schema",
                               .short_help = "Manage the run's fitness metric schema",
                               .long_help = "Manage the fitness metric schema a discovery run scores versions by."});
  AddMetricsSchemaSetCmd(schema);
  // Takes the group itself and not the schema node above, so recorded values are listed by
  // 'discovery metrics' and not by a command under 'metrics-schema'.
  AddMetricsCmd(group);
}

}  // namespace commands::discovery
