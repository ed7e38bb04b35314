// discovery experiments update: update an experiment.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/experiment_details.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Changes an experiment's status or text and prints the record the service returns. The options
// start empty and are all sent on each call, whichever flags were given. A flag left out therefore
// looks the same to this code as one given an empty value.
struct ExperimentUpdateOptions {
  std::string status, title, hypothesis, conclusion;
};

core::Status runExperimentsUpdate(Invocation& inv, const corvane::Services& svc, const ExperimentUpdateOptions& o) {
  // Status comes first here, whereas the create request starts with the title. The fields are
  // strings matched by position, so copying the order from create would still build but send the
  // title as the status.
  auto e = svc.Discovery().UpdateDiscoveryExperiment(inv.ctx, inv.args.at(0),
                                                     {o.status, o.title, o.hypothesis, o.conclusion});
  if (!e) return core::Fail(core::Wrap(e.error(), "failed to update experiment"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*e));
  inv.out.PrintSuccess("Experiment updated!");
  inv.out.Println();
  // Printed from the returned record and not from the options, so fields the user didn't change
  // are shown too.
  PrintExperimentDetails(inv, *e);
  return core::Ok();
}

}  // namespace

void AddExperimentsUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<ExperimentUpdateOptions>(
      {.use = "update <experiment-id>",
       .short_help = "Update an experiment",
       .example = "  corvane discovery experiments update <experiment-id> --status validated --conclusion \"12% "
                  "faster\"",
       .args = ExactArgs(1)},
      runExperimentsUpdate);
  cmd.String("--status", &o.status, "New status");
  cmd.String("--title", &o.title, "New title");
  cmd.String("--hypothesis", &o.hypothesis, "New hypothesis");
  cmd.String("--conclusion", &o.conclusion, "Conclusion");
}

}  // namespace commands::discovery
