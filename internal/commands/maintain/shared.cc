// What the issue commands share: severity glyphs, an issue's details and the model a fix uses.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"
#include "internal/corvane/services.h"

namespace commands::maintain {

using shared::Sprintf;

// Supplies the pieces the issue commands have in common: a styled severity word, the id to show
// for an issue, a printed list of its details, and the model id for a --model value. The details
// printer uses the first two, while model resolution stands apart and is the only part that calls
// a service.
cliio::StyledText SeverityGlyph(std::string_view severity) {
  if (severity == "critical" || severity == "high") return {cliio::ErrorStyle, severity};
  if (severity == "medium") return {cliio::WarningStyle, severity};
  if (severity == "low" || severity == "info") return {cliio::MutedStyle, severity};
  return {cliio::ValueStyle, severity};
}

// Returns a reference into the issue, not a copy, so the issue must outlive the result; do not
// pass a temporary and keep the reference.
const std::string& ShownID(const corvane::MaintainIssue& issue) {
  return issue.DisplayID.empty() ? issue.ID : issue.DisplayID;
}

void PrintIssueDetails(const Invocation& inv, const corvane::MaintainIssue& i) {
  // These two helpers skip empty values, so optional fields need no test at each call. ID, Name,
  // Severity and Status bypass them and are printed even when empty.
  auto line = [&](cliio::Literal label, const std::string& value) {
    if (!value.empty()) inv.out.PrintLabelValue(label, value);
  };
  auto muted = [&](cliio::Literal label, const std::string& value) {
    if (!value.empty()) inv.out.PrintLabelValueMuted(label, value);
  };
  inv.out.PrintTitle("Issue " + ShownID(i));
  inv.out.Println();
  inv.out.PrintLabelValue("ID", i.ID);
  muted("Display ID", i.DisplayID);
  inv.out.PrintLabelValue("Name", i.Name);
  if (!i.Description.empty())
    inv.out.PrintLabelValue("Description", cliio::StyledText(cliio::Style{}, cliio::Content(i.Description)));
  inv.out.PrintLabelValue("Severity", SeverityGlyph(i.Severity));
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(i.Status));
  line("Validity", i.Validity);
  line("Fix Status", i.FixStatus);
  line("Sync Status", i.SyncStatus);
  line("Fix Complexity", i.ComplexityOfFix);
  line("Fix Size", i.SizeOfFix);
  if (!i.FilePath.empty()) {
    std::string where = i.FilePath;
    if (i.LineStart > 0) {
      where += Sprintf(":%lld-%lld", static_cast<long long>(i.LineStart), static_cast<long long>(i.LineEnd));
    }
    line("Location", where);
  }
  muted("Rule ID", i.RuleID);
  muted("Scan ID", i.ScanID);
  line("Changeset ID", i.ChangesetID);
  line("Fix Chat ID", i.FixChatID);
  line("PR", i.PRUrl);
  muted("Created", i.CreatedAt);
  muted("Updated", i.UpdatedAt);
}

}  // namespace commands::maintain

namespace commands::maintain {

core::Result<std::string> ResolveModel(const Invocation& inv, const corvane::Services& svc, const std::string& model) {
  // Tested before the gateway, so a command without --model still works when no gateway is
  // configured.
  if (model.empty()) return model;
  if (!svc.LLMPtr()) return core::Fail("the model gateway is not configured");
  return svc.LLM().ResolveModelID(inv.ctx, model);
}

}  // namespace commands::maintain
