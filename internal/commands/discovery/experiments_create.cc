// discovery experiments create: create an experiment.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/experiment_details.h"
#include "internal/commands/discovery/shared.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {
namespace {

// Creates an experiment under an existing run and prints the record the service returns. The flags
// fill the options, which go out in one request together with the run ID from the argument.
// Status, creator and parent IDs aren't checked here, so a bad value is noticed only if the
// service rejects it.
struct ExperimentCreateOptions {
  // The two initial values are what gets sent when their flags are left out.
  std::string title, hypothesis, status = "draft", created_by = "user";
  std::vector<std::string> parents, metric_focus;
};

core::Status runExperimentsCreate(Invocation& inv, const corvane::Services& svc, const ExperimentCreateOptions& o) {
  // Fields are matched by position, and the first four are all strings, so a changed order would
  // still build while mixing up title, hypothesis, status and creator.
  auto e = svc.Discovery().CreateDiscoveryExperiment(
      inv.ctx, inv.args.at(0), {o.title, o.hypothesis, o.status, o.created_by, o.parents, o.metric_focus});
  if (!e) return core::Fail(core::Wrap(e.error(), "failed to create experiment"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*e));
  inv.out.PrintSuccess("Experiment created!");
  inv.out.Println();
  PrintExperimentDetails(inv, *e);
  return core::Ok();
}

}  // namespace

void AddExperimentsCreateCmd(Command& group) {
  auto [cmd, o] = group.Add<ExperimentCreateOptions>(
      {.use = "create <run-id>",
       .short_help = "Create an experiment",
       .example = "  corvane discovery experiments create <run-id> --title \"Inline the hot loop\" \\\n"
                  "      --hypothesis \"Inlining parse_value cuts p50 latency because the call dominates\"",
       .args = ExactArgs(1)},
      runExperimentsCreate);
  cmd.String("--title", &o.title, "Experiment title (required)").Required();
  cmd.String("--hypothesis", &o.hypothesis, "Testable hypothesis (required)").Required();
  cmd.StringArray("--parent", &o.parents, "Parent experiment ID this builds on (repeatable)");
  // There is no Default call here, so 'draft' comes from the field's initial value and the help
  // repeats it by hand.
  cmd.String("--status", &o.status, "Initial status (default: draft)");
  cmd.String("--created-by", &o.created_by, "Creator (agent, user)").Default("user");
  cmd.StringArray("--metric-focus", &o.metric_focus, "Metric names to focus on (repeatable)");
}

}  // namespace commands::discovery
