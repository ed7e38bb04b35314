// discovery experiments get: show an experiment.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/experiment_details.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {

using shared::Sprintf;

// Prints the details of an experiment and implements the get command on top of that. The printing
// function stays outside the unnamed namespace because create and update call it too, through its
// header. Identity, title, hypothesis and status are printed even when empty, while the other
// fields appear only when they hold something.
void PrintExperimentDetails(const Invocation& inv, const corvane::DiscoveryExperiment& e) {
  // Used for optional text: an empty value drops the whole line, label included.
  auto line = [&](cliio::Literal label, const std::string& value) {
    if (!value.empty()) inv.out.PrintLabelValue(label, value);
  };
  inv.out.PrintLabelValue("Experiment ID", e.ID);
  inv.out.PrintLabelValue("Run ID", e.DiscoveryRunID);
  inv.out.PrintLabelValue("Title", e.Title);
  inv.out.PrintLabelValue("Hypothesis", e.Hypothesis);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(e.Status));
  line("Created By", e.CreatedBy);
  // The test is for presence and not for zero, so a confidence of 0 prints as 0.00 and only a
  // missing one is left out.
  if (e.Confidence) inv.out.PrintLabelValue("Confidence", Sprintf("%.2f", *e.Confidence));
  line("Conclusion", e.Conclusion);
  if (!e.ParentExperimentIDs.empty()) line("Builds On", ListForm(e.ParentExperimentIDs));
  if (!e.MetricFocus.empty()) line("Metric Focus", ListForm(e.MetricFocus));
  // Presence again: a count of 0 is shown, an unknown count is not.
  if (e.VersionCount) inv.out.PrintLabelValue("Versions", std::to_string(*e.VersionCount));
  if (!e.ReviewNotes.empty()) {
    inv.out.PrintLabelValue("Review Panel", Sprintf("%zu reviewer(s)", e.ReviewNotes.size()));
    for (const auto& n : e.ReviewNotes) {
      // A reviewer without a confidence gets a dash, so the line keeps its shape. A confidence of
      // 0.8 prints as 0.80, and the critique follows after a dash when there is one.
      std::string note = "  " + n.Model + ": " + (n.Confidence ? Sprintf("%.2f", *n.Confidence) : "-");
      if (!n.Critique.empty()) note += " \u2014 " + n.Critique;
      inv.out.PrintMuted(note);
    }
  }
  if (!e.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", e.CreatedAt);
}

namespace {

core::Status runExperimentsGet(Invocation& inv, const corvane::Services& svc) {
  auto e = svc.Discovery().GetDiscoveryExperiment(inv.ctx, inv.args.at(0));
  if (!e) return core::Fail(core::Wrap(e.error(), "failed to fetch experiment"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*e));
  // The title is printed here and not in the shared block, because create and update put their own
  // success line above it.
  inv.out.PrintTitle("Discovery Experiment");
  inv.out.Println();
  PrintExperimentDetails(inv, *e);
  return core::Ok();
}

}  // namespace

void AddExperimentsGetCmd(Command& group) {
  group.Add({.use = "get <experiment-id>",
             .short_help = "Show an experiment",
             .example = "  corvane discovery experiments get <experiment-id>",
             .args = ExactArgs(1),
             .run = runExperimentsGet});
}

}  // namespace commands::discovery
