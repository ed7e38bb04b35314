// maintain scans run: run an issue scan.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/jobs.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/outcome.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/shared/waiting.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

using shared::Sprintf;

// Starts an issue scan and, with --wait, polls it until it ends or the wait fails. Limits on
// rules, count and timeout are checked by a separate function, so the run function can use the
// options as they are. One scan record runs through the whole command: creation fills it, the last
// polled state replaces it, and the JSON or text output shows whatever it then holds. The start
// status is kept aside and returned after the output.
constexpr int kMaxRules = 20;
const JobWords kScan{"scan", "scans", "Scans"};

// Values bound to the flags. The initial values apply when a flag is not given: a target of 5
// issues, no waiting and a 20 minute limit.
struct RunOptions {
  std::string project, model, commit;
  std::vector<std::string> rules, paths;
  int count = 5;
  bool wait = false;
  std::chrono::nanoseconds timeout = std::chrono::minutes(20);
};

// Prints identifiers and status unconditionally and the remaining fields only when they carry a
// value, so a freshly created scan gives a shorter list than a finished one.
void printScanDetails(const Invocation& inv, const corvane::MaintainScan& s) {
  inv.out.PrintLabelValue("Scan ID", s.ID);
  inv.out.PrintLabelValue("Status", inv.out.StatusBadge(s.Status));
  inv.out.PrintLabelValue("Project ID", s.ProjectID);
  if (!s.RuleIDs.empty()) inv.out.PrintLabelValue("Rules", std::to_string(s.RuleIDs.size()));
  if (s.TargetIssueCount > 0) inv.out.PrintLabelValue("Target Issues", std::to_string(s.TargetIssueCount));
  if (!s.ModelID.empty()) inv.out.PrintLabelValueMuted("Model", s.ModelID);
  if (!s.CommitSha.empty()) inv.out.PrintLabelValueMuted("Commit", s.CommitSha);
  if (!s.ScanPaths.empty()) inv.out.PrintLabelValue("Paths", "[" + shared::Join(s.ScanPaths, " ") + "]");
  if (!s.ChatID.empty()) inv.out.PrintLabelValueMuted("Chat ID", s.ChatID);
  if (!s.CreatedAt.empty()) inv.out.PrintLabelValueMuted("Created", s.CreatedAt);
}

core::Status checkScansRun(const Invocation&, const RunOptions& o) {
  // Exactly 20 rules pass and 21 fail. The same constant feeds the flag's help text, so the limit
  // and its description stay together.
  if (o.rules.size() > kMaxRules) return core::Fail(Sprintf("too many rules: %zu (max %d)", o.rules.size(), kMaxRules));
  if (o.count < 1 || o.count > 1000) return core::Fail(Sprintf("invalid --count %d (must be 1-1000)", o.count));
  // The timeout is checked even without --wait, where it has no further effect.
  return shared::CheckTimeout(o.timeout);
}

core::Status runScansRun(Invocation& inv, const corvane::Services& svc, const RunOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  // An omitted --model comes back as an empty string, which is passed on so that the service
  // chooses.
  auto model = ResolveModel(inv, svc, o.model);
  if (!model) return core::Fail(model.error());
  auto& maintain = svc.Maintain();

  inv.out.Progress("Starting scan...");
  auto scan = maintain.CreateScan(inv.ctx, *projectID, {o.rules, o.count, *model, o.paths, o.commit});
  if (!scan) return core::Fail(scan.error());
  // A failing start status is not returned at once. It skips the wait and the success lines, but
  // the scan is still printed so the user gets its id, and the status becomes the command's
  // result.
  auto started = shared::CheckStarted("scan", {scan->Status, {}, {}});
  if (o.wait && started) {
    inv.out.Progress("Scan ID: " + scan->ID);
    // Filled by the wait with the latest scan it fetched. It can still be empty afterwards, so
    // each use below tests it first.
    std::optional<corvane::MaintainScan> last;
    auto st = WaitForJob<corvane::MaintainScan>(
        inv.out, inv.ctx, kScan, o.timeout, inv.pace.poll,
        [&](const core::Context& c) { return corvane::FindScan(c, maintain, *projectID, scan->ID); }, last);
    // A scan that ended is its own outcome; any other end leaves it running.
    const bool ended = last && corvane::MaintainJobFinished(last->Status);
    // This must follow the computation of ended, because the move leaves the polled record's
    // strings unspecified. It must also follow the wait, whose callback reads the id from the
    // record overwritten here.
    if (last) *scan = std::move(*last);
    if (!st) {
      // Only a scan not known to have ended gets the hint with the list command. The helper's
      // result is dropped because the report below supplies the return value from the original
      // error.
      if (!ended) (void)shared::EndWait(inv.out, st, "scan", "corvane maintain scans list --project " + *projectID);
      return ReportFailedWait(inv.out, kScan, *scan, st.error());
    }
  }
  if (inv.JSON()) {
    // An output error takes precedence over the start status.
    if (auto st = inv.out.EmitJSON(corvane::ToJSON(*scan)); !st) return st;
    return started;
  }
  if (started) {
    // After a successful wait the record holds the polled state, so a status of done prints "Scan
    // done."; without --wait the text is fixed.
    inv.out.PrintSuccess(o.wait ? "Scan " + scan->Status + "." : std::string("Scan started."));
    inv.out.Println();
  }
  printScanDetails(inv, *scan);
  if (!o.wait && started) {
    inv.out.Println();
    inv.out.PrintMuted("Track it with:");
    inv.out.PrintMuted("  corvane maintain scans list --project " + *projectID);
  }
  return started;
}

}  // namespace

void AddScansRunCmd(Command& group) {
  auto [cmd, o] = group.Add<RunOptions>(
      {.use = "run",
       .short_help = "Run an issue scan",
       .long_help = "Run a scan of the project's code against one or more of its rules, in the\n"
                    "background. --wait blocks until the scan reaches a terminal state (done, failed or cancelled).",
       .example = "  corvane maintain scans run --project <project-id> --rule <rule-id>\n"
                  "  corvane maintain scans run --project <project-id> --rule <rule-a> --rule <rule-b> --count 10 "
                  "--wait\n"
                  "  corvane maintain scans run --project <project-id> --rule <rule-id> --path src/api --commit "
                  "<sha>"},
      checkScansRun, runScansRun);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--rule", &o.rules, Sprintf("Rule ID to scan against (repeatable, required, max %d)", kMaxRules))
      .Required();
  // The "5" repeats the initial value of RunOptions::count; change both together.
  cmd.Int("--count", &o.count, "Target number of issues to surface (1-1000)").Default("5");
  cmd.String("--model", &o.model,
             "Model to run the scan with \u2014 catalogue UUID or model-type code (e.g. claude-sonnet-5); omit to let "
             "the backend choose");
  cmd.Strings("--path", &o.paths, "Restrict the scan to a file path prefix (repeatable)");
  cmd.String("--commit", &o.commit, "Commit SHA to scan (defaults to the project head)");
  cmd.Bool("--wait", &o.wait, "Block until the scan completes or fails");
  cmd.Duration("--timeout", &o.timeout, "Maximum time to wait with --wait (exit code 6 on expiry)");
}

}  // namespace commands::maintain
