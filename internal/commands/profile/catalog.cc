#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

core::Status runCatalog(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  const std::string& id = inv.args.at(0);
  cliio::Progress("Fetching model catalog...");
  auto models = (*svc)->LLM->GetProfileModelCatalog(inv.ctx, id);
  if (!models) return core::Fail(models.error());
  if (cliio::JSONOutput()) {
    core::Json out = core::Json::array();
    for (const auto& m : *models) out.push_back(corvane::ToJSON(m));
    return cliio::EmitJSON(out);
  }
  if (models->empty()) {
    cliio::PrintMuted("The provider offers no catalog models (register entries manually with 'corvane model add').");
    return core::Ok();
  }
  cliio::PrintTitle("Provider model catalog");
  cliio::Println();
  for (const auto& m : *models) {
    cliio::Println("  " + model::padRight(workflow::TerminalSafe(inv, m.ModelID), 40) + " " +
                   cliio::MutedStyle.Render(workflow::TerminalSafe(inv, m.DisplayName)));
  }
  cliio::Println();
  cliio::PrintMuted("Register: corvane model add --profile " + workflow::TerminalSafe(inv, id) +
                    " --from-catalog <model-id>");
  return core::Ok();
}

}  // namespace

void AddCatalogCmd(Command& group) {
  group.Add({
      .use = "catalog <profile-id>",
      .short_help = "List the models a connection's provider offers",
      .long_help = "List the models a connection's provider offers. Register them with\n"
                   "'corvane model add --profile <profile-id> --from-catalog <model-id>'.",
      .example = "  corvane profile catalog <profile-id>",
      .args = ExactArgs(1),
      .run = runCatalog,
  });
}

}  // namespace commands::profile
