// validation results: view validation results for targets.
#include <map>
#include <set>
#include <sstream>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/shared/target_lookup.h"
#include "internal/commands/shared/textutil.h"
#include "internal/commands/validation/start.h"
#include "internal/commands/validation/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"
#include "internal/corvane/versions.h"

namespace commands::validation {
namespace {

using shared::Sprintf;

// Shows the stored validation results of the versions of chosen targets. The flags fill one
// options struct, checkResults rejects it when no usable target is left, and runResults does the
// rest. That turns targets into spec IDs and labels, asks the service for the results of all those
// specs in one call, and prints them per spec or as JSON. The labels are gathered while the
// targets are walked, because the reply is keyed by spec ID and the printing loop looks its
// headings up by that key.
struct ResultsOptions {
  std::string project;
  std::string types;
  std::vector<std::string> targets;
  std::vector<std::string> versions;
  bool logs = false;
};

// Shortens an ID of eight or more characters to its first eight plus dots: "1234abcd-77" becomes
// "1234abcd...", while "v1" stays whole.
std::string shortForm(const std::string& id) { return id.size() >= 8 ? id.substr(0, 8) + "..." : id; }

core::Status checkResults(const Invocation&, const ResultsOptions& o) {
  // Required() on the flag asks for its presence; this also turns down values that are blank after
  // trimming, such as --target " ".
  if (shared::TrimmedNonEmpty(o.targets).empty()) return core::Fail("at least one target is required (--target)");
  return core::Ok();
}

core::Status runResults(Invocation& inv, const corvane::Services& svc, const ResultsOptions& o) {
  const auto targets = shared::Dedup(shared::TrimmedNonEmpty(o.targets));
  std::set<std::string> filter;
  if (!o.types.empty()) {
    std::istringstream in(o.types);
    std::string item;
    while (std::getline(in, item, ',')) {
      // The filter holds the service's kinds, the same form as r.Type below, so "test" and " Unit
      // " both become "unit".
      if (auto t = ValidationTypeFor(core::Lower(core::Trim(item))); !t.empty()) filter.insert(t);
    }
  }
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  const auto versions = shared::Dedup(shared::TrimmedNonEmpty(o.versions));

  inv.out.Progress("Fetching target information...");
  auto all = shared::AllTargets(inv.ctx, svc, *projectID);
  if (!all) return core::Fail(all.error());

  std::vector<std::string> specs;
  std::map<std::string, std::string> labels;
  for (const auto& t : targets) {
    const corvane::Construct* c = shared::FindTarget(*all, t);
    // A target that is not in the project is skipped, so one unknown ID does not stop the others
    // from being shown.
    if (!c) continue;
    if (!versions.empty()) {
      // Explicit versions replace the target's own list. They are requested even if this target
      // does not know them; the target only contributes a name where it has one.
      for (const auto& v : versions) {
        specs.push_back(v);
        for (const auto& s : c->CustomSpecs) {
          if (s.ID == v && !s.Name.empty()) labels[v] = s.Name;
        }
      }
      continue;
    }
    // The original goes in first so that its label wins: the loop below leaves a label alone once
    // it is set.
    if (!c->OriginalSpecID.empty()) {
      specs.push_back(c->OriginalSpecID);
      labels[c->OriginalSpecID] = "Original (" + c->File + ")";
    }
    for (const auto& s : c->CustomSpecs) {
      specs.push_back(s.ID);
      if (!labels.contains(s.ID)) labels[s.ID] = s.Name;
    }
  }
  // With two targets and --version v1, v1 was added twice; it is asked for once.
  specs = shared::Dedup(specs);
  if (specs.empty()) return core::Fail("no specs found for the specified targets");

  inv.out.Progress("Fetching validation results...");
  auto results = svc.Versions().GetValidationResults(inv.ctx, specs);
  if (!results) return core::Fail(core::Wrap(results.error(), "failed to get validation results"));
  // The JSON form is the whole reply; --types and --logs shape only the text below.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*results));

  inv.out.Println();
  if (results->empty()) {
    inv.out.PrintMuted("No validation results found for the specified specs.");
    inv.out.PrintMuted("Run 'corvane validation run' to start validation.");
    return core::Ok();
  }
  for (const auto& [id, list] : *results) {
    auto it = labels.find(id);
    // A spec can have no label, or an empty one from an unnamed version; both fall back to the
    // shortened ID.
    const std::string label = it != labels.end() && !it->second.empty() ? it->second : shortForm(id);
    inv.out.Println("━━━ " + label + " ━━━");
    if (list.empty()) inv.out.PrintMuted("  No validation results");
    for (const auto& r : list) {
      if (!filter.empty() && !filter.contains(r.Type)) continue;
      inv.out.Println("  " + ValidationTypeLabel(r.Type) + ": " + inv.out.StatusBadge(r.Passed ? "success" : "failed"));
      // Measurements that are zero are left out rather than printed as 0.000s.
      if (r.Runtime > 0) inv.out.Println(Sprintf("    Runtime: %.3fs", r.Runtime));
      if (r.CPU > 0) inv.out.Println(Sprintf("    CPU:     %.2f%%", r.CPU));
      if (r.Memory > 0) inv.out.Println(Sprintf("    Memory:  %.2f MB", r.Memory));
      if (o.logs && !r.Logs.empty()) {
        inv.out.Println("    Logs:");
        std::istringstream in(r.Logs);
        std::string line;
        while (std::getline(in, line)) {
          // Trimming only decides whether a log line is blank; the line itself is printed with its
          // own indentation.
          if (!core::Trim(line).empty()) inv.out.Println("      " + line);
        }
      }
    }
    inv.out.Println();
  }
  return core::Ok();
}

}  // namespace

// Add pairs the options with checkResults and runResults, and the flags below are bound to the
// fields of those options by address. A new flag therefore needs a field in ResultsOptions as well
// as a line here.
void AddResultsCmd(Command& group) {
  auto [cmd, o] = group.Add<ResultsOptions>(
      {.use = "results",
       .short_help = "View validation results for targets",
       .long_help = "View validation results for targets and their specs.\n\n"
                    "Shows the compile, test and benchmark results with pass/fail status, runtime,\n"
                    "CPU and memory usage, and the logs with --logs.",
       .example = "  corvane validation results --project <id> --target <target-id>\n"
                  "  corvane validation results --project <id> --target <target-id> --version <v1> --version <v2>\n"
                  "  corvane validation results --project <id> --target <target-id> --types compile,test\n"
                  "  corvane validation results --project <id> --target <target-id> --logs"},
      checkResults, runResults);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--target", &o.targets, "Target/Construct ID to view results for (repeatable; required)").Required();
  cmd.Strings("--version", &o.versions, "Version ID to view results for (repeatable)");
  cmd.String("--types", &o.types, "Filter by validation types: compile,test,benchmark (shows all if not specified)");
  cmd.Bool("--logs", &o.logs, "Include detailed logs in output");
}

}  // namespace commands::validation
