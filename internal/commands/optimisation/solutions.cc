// optimisation solutions: list and inspect optimisation solutions.
#include "internal/commands/command.h"
#include "internal/commands/optimisation/subcommands.h"

namespace commands::optimisation {

void AddSolutionsCmd(Command& group) {
  Command& solutions =
      group.Add({.use = "solutions",
                 .short_help = "List and inspect optimisation solutions",
                 .long_help = "List and inspect the individual solutions produced by an optimisation run.\n\n"
                              "A solution is one combination of code versions (specs) across the optimisation's\n"
                              "targets, together with the benchmark results measured for that combination.",
                 .aliases = {"solution"}});
  AddSolutionsListCmd(solutions);
  AddSolutionsGetCmd(solutions);
  AddSolutionsEvaluateCmd(solutions);
  AddSolutionsDeleteCmd(solutions);
}

}  // namespace commands::optimisation
