// model update: update a configured model entry.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Changes one configured model entry, named by its entry ID, and shows the entry as the service
// returns it. AddUpdateCmd binds its own flags and, through addModelFieldFlags, the setting flags
// into one UpdateOptions. runUpdate builds the parameters with modelParams, sends them and prints
// the result as JSON or text.
struct UpdateOptions {
  std::string modelID;
  std::string baseModel;
  std::string name;
  ModelFieldOptions fields;
};

core::Status runUpdate(Invocation& inv, const corvane::Services& svc, const UpdateOptions& o) {
  // Runs before the request, so a refused token limit leaves the entry untouched.
  // --max-input-tokens 0 is passed on as 0, while --name "" counts as not given.
  auto params = modelParams(inv, o.fields, o.modelID, o.baseModel, o.name);
  if (!params) return core::Fail(params.error());
  inv.out.Progress("Updating model entry...");
  // ExactArgs(1) in AddUpdateCmd ensures that at(0) exists.
  auto m = svc.LLM().UpdateLLMModel(inv.ctx, inv.args.at(0), *params);
  if (!m) return core::Fail(m.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*m));
  inv.out.PrintSuccess("Model entry updated");
  printModelEntry(inv, *m);
  return core::Ok();
}

}  // namespace

void AddUpdateCmd(Command& group) {
  auto [cmd, o] = group.Add<UpdateOptions>(
      {
          .use = "update <entry-id>",
          .short_help = "Update a configured model entry",
          .long_help = "Update a configured model entry (use the entry ID from 'corvane model registry'). Only the "
                       "flags you pass change.",
          .example = "  corvane model update <entry-id> --name \"GPT-4o\"\n"
                     "  corvane model update <entry-id> --max-input-tokens 128000 --input-cost 0.0000025",
          .args = ExactArgs(1),
      },
      runUpdate);
  cmd.String("--model-id", &o.modelID, "New model id at the provider");
  cmd.String("--base-model", &o.baseModel, "New litellm catalogue id (https://models.litellm.ai)");
  cmd.String("--name", &o.name, "New display name");
  addModelFieldFlags(cmd, o.fields);
}

}  // namespace commands::model
