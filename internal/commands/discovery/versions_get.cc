#include <charconv>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/discovery/version_details.h"
#include "internal/corvane/tamsel.h"

namespace commands::discovery {

using workflow::Sprintf;

namespace {

std::string shortest(double v) {
  char buf[64];
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const auto e = s.find('e');
  const int exp = e == std::string::npos ? 0 : std::stoi(s.substr(e + 1));
  if (exp < -4 || exp >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

bool isFailedVersion(const corvane::DiscoveryVersion& v) {
  return v.Lifecycle.find("failed") != std::string::npos || v.ExecutionStatus.find("failed") != std::string::npos;
}

}  // namespace

std::string MetricMapText(const std::map<std::string, double>& values) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [name, value] : values) {
    out += (first ? "" : " ") + name + ":" + shortest(value);
    first = false;
  }
  return out + "]";
}

void PrintVersionDetails(const Invocation& inv, const corvane::DiscoveryVersion& v) {
  auto line = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) cliio::PrintLabelValue(label, Safe(inv, value));
  };
  cliio::PrintLabelValue("Version ID", Safe(inv, v.ID));
  cliio::PrintLabelValue("Run ID", Safe(inv, v.DiscoveryRunID));
  cliio::PrintLabelValue("Version Number", std::to_string(v.VersionNumber));
  cliio::PrintLabelValue("Lifecycle", cliio::StatusBadge(Safe(inv, v.Lifecycle)));
  cliio::PrintLabelValue("Execution Status", cliio::StatusBadge(Safe(inv, v.ExecutionStatus)));
  cliio::PrintLabelValue("Fitness Score", v.FitnessScore ? Sprintf("%.4f", *v.FitnessScore) : "-");
  if (v.ExecutionExitCode) cliio::PrintLabelValue("Exit Code", std::to_string(*v.ExecutionExitCode));
  cliio::PrintLabelValue("Experiment ID", Safe(inv, v.ExperimentID));
  line("Changeset", v.ChangesetID);
  line("SHA", v.VersionSha);
  line("Observation", v.ObservationID);
  line("Execution Log", v.ExecutionLogID);
  line("Process ID", v.ProcessID);
  line("Rationale", v.LlmRationale);
  if (v.MetricValues && !v.MetricValues->empty()) line("Metric Values", MetricMapText(*v.MetricValues));
  if (!v.CreatedAt.empty()) cliio::PrintLabelValueMuted("Created", Safe(inv, v.CreatedAt));
  if (isFailedVersion(v)) {
    cliio::Println();
    if (!v.ExecutionLogID.empty()) {
      cliio::PrintMuted("Why did it fail? corvane discovery versions logs " + Safe(inv, v.ID));
    } else {
      cliio::PrintMuted("No execution log: this version never ran (see Lifecycle).");
    }
  }
}

namespace {

core::Status runVersionsGet(Invocation& inv) {
  auto tamsel = LoadTamsel(inv);
  if (!tamsel) return core::Fail(tamsel.error());
  auto v = (*tamsel)->GetDiscoveryVersion(inv.ctx, inv.args.at(0));
  if (!v) return core::Fail(core::Wrap(v.error(), "failed to fetch version"));
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*v));
  cliio::PrintTitle("Discovery Version");
  cliio::Println();
  PrintVersionDetails(inv, *v);
  return core::Ok();
}

}  // namespace

void AddVersionsGetCmd(Command& group) {
  group.Add({.use = "get <version-id>",
             .short_help = "Show a version",
             .example = "  corvane discovery versions get <version-id>",
             .args = ExactArgs(1),
             .run = runVersionsGet});
}

}  // namespace commands::discovery
