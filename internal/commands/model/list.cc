// model list: list all available LLM models.
#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Fetches the models, sorts them by ModelID and prints them as a JSON array or as aligned columns.
// AddListCmd registers runList, which takes no options. Text output needs two passes: the first
// copies each model into a Row and measures the widths, the second prints the rows with those
// widths. An empty reply ends with a muted message in text mode and with an empty array in JSON
// mode.
core::Status runList(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching available models...");
  auto models = svc.LLM().GetAvailableModels(inv.ctx);
  if (!models) return core::Fail(core::Wrap(models.error(), "failed to fetch models"));
  // Done before the JSON branch, so both outputs share one order. The sort is stable, so models
  // with the same ModelID keep the order the service gave them.
  std::stable_sort(models->begin(), models->end(),
                   [](const corvane::ModelPreset& a, const corvane::ModelPreset& b) { return a.ModelID < b.ModelID; });

  if (inv.JSON()) {
    core::Json out = core::Json::array();
    for (const auto& m : *models) out.push_back(corvane::ToJSON(m));
    return inv.out.EmitJSON(out);
  }
  if (models->empty()) {
    inv.out.PrintMuted("No models found.");
    return core::Ok();
  }
  struct Row {
    std::string code, id, name, effort;
  };
  std::vector<Row> rows;
  int codeWidth = 0, nameWidth = 0;
  for (const auto& m : *models) {
    Row r{m.ModelID, m.ID, m.DisplayName, m.Effort};
    codeWidth = std::max(codeWidth, inv.out.ColumnWidth(r.code));
    // Only names followed by an effort note need padding. With "Alpha" (high effort) and a longer
    // "Alpha Extended" (no effort), nameWidth stays at the width of "Alpha".
    if (!r.effort.empty()) nameWidth = std::max(nameWidth, inv.out.ColumnWidth(r.name));
    // The row is moved away here, so its widths must be measured first.
    rows.push_back(std::move(r));
  }
  inv.out.Println(shared::Sprintf("Available models (%zu):", rows.size()));
  inv.out.Println();
  auto st = shared::PrintEach(inv.ctx, rows, [&](const Row& r) {
    cliio::StyledText line;
    // 36 is the length of a UUID in its usual text form: 32 hex digits and 4 hyphens.
    line += "  " + inv.out.Column(r.code, codeWidth) + "  " + inv.out.Column(r.id, 36) + "  ";
    if (r.effort.empty()) {
      line += r.name;
    } else {
      line += inv.out.Column(r.name, nameWidth) + "  " +
              inv.out.Render(cliio::MutedStyle, "(" + r.effort + " effort default)");
    }
    inv.out.Println(line);
  });
  if (!st) return st;
  inv.out.Println();
  inv.out.PrintMuted("First column is the model type: corvane task create --model <model-type> ...");
  inv.out.PrintMuted("Second column is the catalogue ID: corvane discovery create --model <id> ...");
  return core::Ok();
}

constexpr const char* kListLong = R"(List every model that agents may use: the models behind the platform's
preset effort tiers and the further selectable ones.

Each model has two identifiers:
  model type code   the name the provider serves it under (first column)
  catalogue ID      a UUID naming the registry entry (second column), as
                    taken by --model of 'corvane discovery create'

Only preset models can be used by agents.)";

}  // namespace

void AddListCmd(Command& group) {
  group.Add({
      .use = "list",
      .short_help = "List all available LLM models",
      .long_help = kListLong,
      .example = "  corvane model list\n  corvane model list --output-format json",
      .args = NoArgs(),
      .run = runList,
  });
}

}  // namespace commands::model
