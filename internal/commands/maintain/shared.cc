#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/models.h"
#include "internal/corvane/services.h"

namespace commands::maintain {

using workflow::Sprintf;

std::string SeverityGlyph(std::string_view severity) {
  if (severity == "critical" || severity == "high") return cliio::ErrorStyle.Render(severity);
  if (severity == "medium") return cliio::WarningStyle.Render(severity);
  if (severity == "low" || severity == "info") return cliio::MutedStyle.Render(severity);
  return cliio::ValueStyle.Render(severity);
}

std::string RunStatusGlyph(std::string_view status) {
  if (status == "done") return cliio::SuccessStyle.Render("\u2713");
  if (status == "failed") return cliio::ErrorStyle.Render("\u2717");
  if (status == "in_progress") return cliio::WarningStyle.Render("\u25CF");
  return cliio::MutedStyle.Render("\u25CB");
}

void PrintPageFooter(std::int64_t page, std::int64_t totalPages, bool hasNext) {
  if (totalPages < 2) return;
  cliio::PrintMuted(Sprintf("Page %lld of %lld", static_cast<long long>(page), static_cast<long long>(totalPages)));
  if (hasNext) cliio::PrintMuted(Sprintf("Use --page %lld (or --all) to see more", static_cast<long long>(page + 1)));
}

const std::string& ShownID(const corvane::MaintainIssue& issue) {
  return issue.DisplayID.empty() ? issue.ID : issue.DisplayID;
}

std::string Safe(const Invocation& inv, std::string_view text) { return workflow::TerminalSafe(inv, text); }

void PrintIssueDetails(const Invocation& inv, const corvane::MaintainIssue& i) {
  auto line = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) cliio::PrintLabelValue(label, Safe(inv, value));
  };
  auto muted = [&](std::string_view label, const std::string& value) {
    if (!value.empty()) cliio::PrintLabelValueMuted(label, Safe(inv, value));
  };
  cliio::PrintTitle("Issue " + Safe(inv, ShownID(i)));
  cliio::Println();
  cliio::PrintLabelValue("ID", Safe(inv, i.ID));
  muted("Display ID", i.DisplayID);
  cliio::PrintLabelValue("Name", Safe(inv, i.Name));
  line("Description", i.Description);
  cliio::PrintLabelValue("Severity", SeverityGlyph(Safe(inv, i.Severity)));
  cliio::PrintLabelValue("Status", cliio::StatusBadge(Safe(inv, i.Status)));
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

core::Result<std::string> ResolveModel(const Invocation& inv, const std::string& model) {
  if (model.empty()) return model;
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  if (!(*svc)->LLM) return core::Fail("the model gateway is not configured");
  return (*svc)->LLM->ResolveModelID(inv.ctx, model);
}

}  // namespace commands::maintain
