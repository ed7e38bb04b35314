// profile catalog: list the models a connection's provider offers.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Prints the models that the provider behind one profile offers. The handler opens the catalogue
// for the given profile ID and then either passes it on as a JSON list or walks it once to print a
// line per model. It registers nothing; the closing hint gives the command that does.
core::Status runCatalog(Invocation& inv, const corvane::Services& svc) {
  const std::string& id = inv.args.at(0);
  inv.out.Progress("Fetching model catalog...");
  auto models = svc.LLM().StreamProfileModelCatalog(inv.ctx, id);
  if (!models) return core::Fail(models.error());
  // Handled before the empty check, so an empty catalogue is still answered in JSON.
  if (inv.JSON()) {
    return shared::EmitListJSON(inv.out, *models, [](const corvane::CatalogModel& m) { return corvane::ToJSON(m); });
  }
  if (models->empty()) {
    inv.out.PrintMuted("The provider offers no catalog models (register entries manually with 'corvane model add').");
    return core::Ok();
  }
  inv.out.PrintTitle("Provider model catalog");
  inv.out.Println();
  auto st = models->Each([&](const corvane::CatalogModel& m) {
    inv.out.Println("  " + inv.out.Column(m.ModelID, 40) + " " + inv.out.Render(cliio::MutedStyle, m.DisplayName));
    return core::Ok();
  });
  // Reading can also fail during the walk, after some models were printed; the error then replaces
  // the closing hint.
  if (!st) return core::Fail(core::Wrap(st.error(), "failed to get model catalog"));
  inv.out.Println();
  inv.out.PrintMuted("Register: corvane model add --profile " + id + " --from-catalog <model-id>");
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
