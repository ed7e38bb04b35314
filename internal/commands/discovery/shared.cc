// What the discovery subcommands share: the status glyphs and the run details block.
#include "internal/commands/discovery/shared.h"

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/textutil.h"
#include "internal/core/text.h"

namespace commands::discovery {

using shared::Sprintf;

// Formats values and prints records for the discovery subcommands. PrintRunDetails writes a run as
// label and value lines, using ListForm, Cut and OrDash for its lists, long notes and optional
// numbers. ReportDispatch turns the reply to an execution request into output and into the
// command's final status.
std::string ListForm(const std::vector<std::string>& items) { return "[" + shared::Join(items, " ") + "]"; }

// Sizes are in bytes. A max of 0 means no limit, and testing for it also keeps max - 1 from
// wrapping around.
std::string Cut(std::string_view text, size_t max) {
  if (text.size() <= max || max == 0) return std::string(text);
  return std::string(core::CutAtCodePoint(text, max - 1)) + "\u2026";
}

std::string OrDash(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : "-"; }

// Fields printed directly appear even when empty; those that go through the line helper are
// skipped when empty.
void PrintRunDetails(const Invocation& inv, const corvane::DiscoveryRun& r) {
  auto line = [&](cliio::Literal label, const std::string& value) {
    if (!value.empty()) inv.out.PrintLabelValue(label, value);
  };
  inv.out.PrintLabelValue("Run ID", r.ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(r.Status));
  inv.out.PrintLabelValue("Project ID", r.ProjectID);
  inv.out.PrintLabelValue("Task", r.TaskDescription);
  // Reads "3 used of 10", or "- used of 10" when the count is absent.
  inv.out.PrintLabelValue("Version Budget", OrDash(r.VersionCount) + " used of " + std::to_string(r.NumVersions));
  line("Mode", r.Mode);
  line("Runner", r.RunnerName);
  line("Model", r.ModelID);
  if (!r.ReviewModels.empty()) line("Review Models", ListForm(r.ReviewModels));
  if (!r.TargetFiles.empty()) line("Target Files", ListForm(r.TargetFiles));
  if (r.ExperimentCount) inv.out.PrintLabelValue("Experiments", std::to_string(*r.ExperimentCount));
  if (!r.MetricsSchema.empty()) {
    inv.out.PrintLabelValue("Metrics", Sprintf("%zu defined", r.MetricsSchema.size()));
    for (const auto& m : r.MetricsSchema) {
      inv.out.PrintLabelValueMuted(
          cliio::StyledText() + ("  " + m.MetricID),
          Sprintf("%s, weight %.2f, source ", m.HigherIsBetter ? "\u2191 higher-is-better" : "\u2193 lower-is-better",
                  m.Importance) +
              m.Source);
    }
  }
  line("Agent Notes", Cut(r.RunningContext, 200));
  if (!r.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", r.CreatedAt);
  if (!r.UpdatedAt.empty()) inv.out.PrintLabelValueMuted("Updated", r.UpdatedAt);
}

core::Status ReportDispatch(const Invocation& inv, std::string_view success, std::string_view what,
                            const corvane::DiscoveryDispatch& d) {
  auto started = shared::CheckStarted(what, {d.Status, d.Error, d.Message});
  // Looked at only when the reply reported no failure, so an error from CheckStarted is kept
  // rather than replaced.
  if (started && d.ProcessID.empty()) {
    started = core::Fail("the service started no " + std::string(what) + ": its reply names no process");
  }
  if (inv.JSON()) {
    // The record is written even for a failed start; an output error takes precedence over the
    // start status.
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(d)); !st) return st;
    return started;
  }
  if (started) inv.out.PrintSuccess(success);
  inv.out.PrintLabelValue("Process ID", d.ProcessID);
  if (!d.TaskName.empty()) inv.out.PrintLabelValue("Task", d.TaskName);
  return started;
}

}  // namespace commands::discovery
