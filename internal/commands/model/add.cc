// model add: register models under a provider connection.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Registers models under a profile in one of two ways: many at once by catalogue id, or a single
// one described by flags. The run function takes the catalogue path when any usable id remains and
// otherwise falls through to manual registration, which needs three flags together. Both paths
// print entries with the helper shared with the update command, and the limits and costs in the
// shared field options are used by the manual path only.
struct AddOptions {
  std::string profile;
  std::vector<std::string> fromCatalog;
  std::string modelID;
  std::string baseModel;
  std::string name;
  ModelFieldOptions fields;
};

core::Status runAdd(Invocation& inv, const corvane::Services& svc, const AddOptions& o) {
  // This tests whether the flags were given, not their values, so even an empty --model-id
  // conflicts with --from-catalog.
  if (inv.Changed("--from-catalog") && inv.Changed("--model-id")) {
    return core::Fail("--from-catalog and --model-id cannot be used together");
  }
  auto& llm = svc.LLM();
  const auto ids = shared::TrimmedNonEmpty(o.fromCatalog);
  // When no ids remain, for instance because --from-catalog was not given, control goes on to the
  // manual path and its own check of required flags.
  if (!ids.empty()) {
    inv.out.Progress(shared::Sprintf("Registering %zu catalog model(s)...", ids.size()));
    auto added = llm.AddProfileModelsFromCatalog(inv.ctx, o.profile, ids);
    if (!added) return core::Fail(added.error());
    std::vector<std::string> registered;
    for (const auto& m : *added) registered.push_back(m.ModelID);
    // Compares the ids asked for with those the service returned. The result is held back until
    // the registered entries have been printed, so a partial success still shows what was added.
    auto all = shared::CheckAllDone(ids, registered, 0, "model(s)", "registered");
    if (inv.JSON()) {
      // Starting from an explicit array keeps the output a JSON list even when no entry came back.
      core::Json out = core::Json::array();
      for (const auto& m : *added) out.push_back(corvane::ToJSON(m));
      if (auto st = inv.out.EmitJSON(out); !st) return st;
      return all;
    }
    inv.out.PrintSuccess(shared::Sprintf("%zu model(s) registered", added->size()));
    for (const auto& m : *added) {
      inv.out.Println();
      printModelEntry(inv, m);
    }
    return all;
  }

  // All three are needed: giving --model-id and --base-model without --name stops here, before any
  // request is made.
  if (o.modelID.empty() || o.baseModel.empty() || o.name.empty()) {
    return core::Fail("pass --from-catalog, or all of --model-id, --base-model, and --name for manual registration");
  }
  // Also checks the token limits, so an out-of-range value fails before the progress message and
  // the service call.
  auto params = modelParams(inv, o.fields, o.modelID, o.baseModel, o.name);
  if (!params) return core::Fail(params.error());
  inv.out.Progress("Registering model...");
  auto m = llm.CreateLLMModel(inv.ctx, o.profile, *params);
  if (!m) return core::Fail(m.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*m));
  inv.out.PrintSuccess("Model registered");
  printModelEntry(inv, *m);
  inv.out.Println();
  // The hint uses the entry's own ID, not the provider's model id, which is a separate field.
  inv.out.PrintMuted("Validate it: corvane model validate " + m->ID);
  return core::Ok();
}

constexpr const char* kAddLong = R"(Register models under a provider connection (a profile).

Two ways:
  From the provider's catalogue   --from-catalog <model-id>, repeatable and
                                  comma-separated, registers many at once
                                  (see 'corvane profile catalog <profile-id>')
  By hand                         --model-id, --base-model and --name

--base-model takes a model id of the litellm model catalogue
(https://models.litellm.ai). It tells the platform which catalogue entry the
new entry inherits its capabilities, token limits and pricing from, for a
provider that serves the model under a custom name. When the provider's name
is itself a catalogue id, pass the same value to both.)";

// The ex delimiter is required: the example contains "(team)" directly followed by a double quote,
// and that pair would end a plain raw string early.
constexpr const char* kAddExample = R"ex(  # From the provider's catalogue
  corvane model add --profile <profile-id> --from-catalog gpt-4o --from-catalog gpt-4o-mini

  # By hand, a custom deployment name inheriting a catalogue entry
  corvane model add --profile <profile-id> --model-id my-gpt4o --base-model gpt-4o --name "GPT-4o (team)"

  # By hand with limits and prices
  corvane model add --profile <profile-id> --model-id llama3 --base-model ollama/llama3 --name "Llama 3" --max-input-tokens 8192)ex";

}  // namespace

void AddAddCmd(Command& group) {
  auto [cmd, o] = group.Add<AddOptions>(
      {
          .use = "add",
          .short_help = "Register models under a provider connection",
          .long_help = kAddLong,
          .example = kAddExample,
          .args = NoArgs(),
      },
      runAdd);
  // The one required flag. The manual trio cannot be marked required here, because the catalogue
  // path runs without it; the run function checks it instead.
  cmd.String("--profile", &o.profile, "Profile ID to register the models under (required)").Required();
  cmd.Strings("--from-catalog", &o.fromCatalog, "Catalog model id to register (repeatable)");
  cmd.String("--model-id", &o.modelID, "Model id at the provider (manual registration)");
  cmd.String("--base-model", &o.baseModel,
             "litellm catalogue id the entry inherits capabilities and pricing from (https://models.litellm.ai)");
  cmd.String("--name", &o.name, "Display name (manual registration)");
  addModelFieldFlags(cmd, o.fields);
}

}  // namespace commands::model
