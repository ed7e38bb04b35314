// What the project subcommands share: how a project's checkout is shown.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::project {

// Turns a project reference into the service and ID that command handlers work with, and prints a
// project's checkout as labelled lines.
core::Result<ProjectTarget> ResolveProject(const Invocation& inv, const corvane::Services& svc, const std::string& ref,
                                           corvane::NameMatch match) {
  auto projects = svc.Projects();
  auto id = projects.ResolveProjectID(inv.ctx, ref, match);
  if (!id) return core::Fail(id.error());
  // Both locals are moved out, so the caller owns the service and the ID, and neither local may be
  // used afterwards.
  return ProjectTarget{std::move(projects), std::move(*id)};
}

void PrintProjectCheckout(const cliio::Printer& out, const corvane::Project& p) {
  out.PrintLabelValue("Project", p.Name);
  out.PrintLabelValue("ID", p.ID);
  out.PrintLabelValue("Branch", p.GitBranch);
  // Without a hash the Commit line is dropped, whereas Branch is printed even when empty.
  if (!p.GitHash.empty()) out.PrintLabelValue("Commit", p.GitHash);
}

}  // namespace commands::project
