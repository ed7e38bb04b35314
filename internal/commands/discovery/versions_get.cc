// discovery versions get: show a version.
#include <charconv>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/discovery/shared.h"
#include "internal/commands/discovery/version_details.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/discovery.h"
#include "internal/corvane/services.h"

namespace commands::discovery {

using shared::Sprintf;

namespace {

// Shows one version and supplies the version details block that the create and update commands
// print as well. PrintVersionDetails writes the fields and, for a failed version, a closing hint;
// MetricMapText renders its metric values, with each number formatted here by shortest.
std::string shortest(double v) {
  char buf[64];
  // Without a precision, to_chars gives the fewest digits that read back as the same double.
  auto sci = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, sci.ptr);
  const auto e = s.find('e');
  // Infinity and NaN have no 'e' and count as exponent 0, so they take the fixed path. stoi
  // accepts the sign and the leading zero of "-05".
  const int exp = e == std::string::npos ? 0 : std::stoi(s.substr(e + 1));
  // 0.00002 becomes "2e-05" with exponent -5 and is returned as is; 1.5 becomes "1.5e+00" with
  // exponent 0 and is printed again as "1.5".
  if (exp < -4 || exp >= 6) return s;
  auto fixed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, fixed.ptr);
}

// A case-sensitive substring test on both fields, so a longer status that contains "failed" counts
// too.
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
  auto line = [&](cliio::Literal label, const std::string& value) {
    if (!value.empty()) inv.out.PrintLabelValue(label, value);
  };
  inv.out.PrintLabelValue("Version ID", v.ID);
  inv.out.PrintLabelValue("Run ID", v.DiscoveryRunID);
  inv.out.PrintLabelValue("Version Number", std::to_string(v.VersionNumber));
  inv.out.PrintLabelValue("Lifecycle", inv.out.StatusBadge(v.Lifecycle));
  inv.out.PrintLabelValue("Execution Status", inv.out.StatusBadge(v.ExecutionStatus));
  // An absent score shows as "-", which keeps it apart from a real score of 0.
  inv.out.PrintLabelValue("Fitness Score", v.FitnessScore ? Sprintf("%.4f", *v.FitnessScore) : "-");
  if (v.ExecutionExitCode) inv.out.PrintLabelValue("Exit Code", std::to_string(*v.ExecutionExitCode));
  inv.out.PrintLabelValue("Experiment ID", v.ExperimentID);
  line("Changeset", v.ChangesetID);
  line("SHA", v.VersionSha);
  line("Observation", v.ObservationID);
  line("Execution Log", v.ExecutionLogID);
  line("Process ID", v.ProcessID);
  line("Rationale", v.LlmRationale);
  // The optional is tested before it is dereferenced; an empty map is skipped, as it would print a
  // bare "map[]".
  if (v.MetricValues && !v.MetricValues->empty()) line("Metric Values", MetricMapText(*v.MetricValues));
  if (!v.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", v.CreatedAt);
  // A log id decides the hint: with one, the logs command for this version is named; without one,
  // the reader is pointed to the lifecycle.
  if (isFailedVersion(v)) {
    inv.out.Println();
    if (!v.ExecutionLogID.empty()) {
      inv.out.PrintMuted("Why did it fail? corvane discovery versions logs " + v.ID);
    } else {
      inv.out.PrintMuted("No execution log: this version never ran (see Lifecycle).");
    }
  }
}

namespace {

core::Status runVersionsGet(Invocation& inv, const corvane::Services& svc) {
  auto v = svc.Discovery().GetDiscoveryVersion(inv.ctx, inv.args.at(0));
  if (!v) return core::Fail(core::Wrap(v.error(), "failed to fetch version"));
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*v));
  inv.out.PrintTitle("Discovery Version");
  inv.out.Println();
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
