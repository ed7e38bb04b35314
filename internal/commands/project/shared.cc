#include "internal/cliio/cliio.h"
#include "internal/commands/project/subcommands.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::project {

core::Result<ProjectTarget> ResolveProject(const core::Context& ctx, const std::string& ref) {
  auto svc = corvane::ServicesFrom(ctx);
  if (!svc) return core::Fail(svc.error());
  auto tamsel = (*svc)->Tamsel;
  auto id = tamsel->ResolveProjectID(ctx, ref);
  if (!id) return core::Fail(id.error());
  return ProjectTarget{std::move(tamsel), std::move(*id)};
}

void PrintProjectCheckout(const corvane::Project& p) {
  cliio::PrintLabelValue("Project", p.Name);
  cliio::PrintLabelValue("ID", p.ID);
  cliio::PrintLabelValue("Branch", p.GitBranch);
  if (!p.GitHash.empty()) cliio::PrintLabelValue("Commit", p.GitHash);
}

}  // namespace commands::project
