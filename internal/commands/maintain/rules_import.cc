// maintain rules import-defaults: import default rules into a project.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/maintain/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/maintain.h"
#include "internal/corvane/records.h"

namespace commands::maintain {
namespace {

// Copies rules from the default catalogue into a project and checks that the named ones arrived.
// The run function sends the chosen IDs in one request, compares them with the created count and
// the skipped rules, and keeps that verdict until the output is written. The output therefore
// reports the count even when the command ends in failure.
struct ImportOptions {
  std::string project;
  std::vector<std::string> rules;
};

core::Status runRulesImportDefaults(Invocation& inv, const corvane::Services& svc, const ImportOptions& o) {
  auto projectID = svc.Projects().ResolveProjectID(inv.ctx, o.project);
  if (!projectID) return core::Fail(projectID.error());
  inv.out.Progress("Importing default rules...");
  // An empty list is passed on as it is and stands for the whole catalogue, which is what leaving
  // out --rule means.
  auto n = svc.Maintain().ImportDefaultRules(inv.ctx, *projectID, o.rules);
  if (!n) return core::Fail(n.error());
  // A named rule that is already in the project is no failure: it is there.
  auto all = shared::CheckAllDone(o.rules, n->Skipped, static_cast<std::size_t>(std::max<std::int64_t>(n->Created, 0)),
                                  "named rule(s)", "imported");
  if (inv.JSON()) {
    // The document is written before the verdict is returned, so a shortfall shows both the number
    // imported and an error. If writing fails, that error is returned in place of the verdict.
    if (auto st = inv.out.EmitJSON({{"imported", n->Created}, {"status", "imported"}}); !st) return st;
    return all;
  }
  inv.out.PrintSuccess(shared::Sprintf("Imported %lld rule(s).", static_cast<long long>(n->Created)));
  return all;
}

}  // namespace

void AddRulesImportDefaultsCmd(Command& group) {
  auto [cmd, o] = group.Add<ImportOptions>(
      {.use = "import-defaults",
       .short_help = "Import default rules into a project",
       .long_help = "Import rules from the platform's default catalogue into a project: all of them\n"
                    "unless --rule names some.",
       .example = "  corvane maintain rules import-defaults --project <project-id>\n"
                  "  corvane maintain rules import-defaults --project <project-id> --rule <default-rule-id>"},
      runRulesImportDefaults);
  cmd.String("-p,--project", &o.project, "Project ID or name (required)").Required();
  cmd.Strings("--rule", &o.rules, "Default rule ID to import (repeatable; imports all when omitted)");
}

}  // namespace commands::maintain
