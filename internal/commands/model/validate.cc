// model validate: validate configured model entries end-to-end.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/model/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::model {
namespace {

// Sends the given entry IDs to the service in one call and reports each result that comes back.
// runValidate counts the results that passed does not accept, then prints them all, and only then
// returns a failure, so the details are shown before the command fails. passed compares in lower
// case and knows two good words; other text, an empty one included, counts as failed.
bool passed(const std::string& result) {
  const std::string r = core::Lower(result);
  return r == "success" || r == "valid";
}

core::Status runValidate(Invocation& inv, const corvane::Services& svc) {
  const auto& ids = inv.args;
  inv.out.Progress(shared::Sprintf("Validating %zu model entr%s...", ids.size(), ids.size() == 1 ? "y" : "ies"));
  auto results = svc.LLM().ValidateLLMModels(inv.ctx, ids);
  if (!results) return core::Fail(results.error());
  std::size_t failed = 0;
  for (const auto& r : *results) {
    if (!passed(r.Result)) ++failed;
  }
  if (inv.JSON()) {
    core::Json out = core::Json::array();
    for (const auto& r : *results) out.push_back(corvane::ToJSON(r));
    // An error while writing the JSON is returned at once and takes the place of the validation
    // failure.
    if (auto st = inv.out.EmitJSON(out); !st) return st;
  } else {
    for (const auto& r : *results) {
      cliio::StyledText line = "  " + r.ModelID + "  " + inv.out.StatusBadge(r.Result);
      if (!r.ErrorReason.empty()) line += "  " + inv.out.Render(cliio::MutedStyle, r.ErrorReason);
      inv.out.Println(line);
    }
  }
  // The total is the number of results, not of arguments. With "Success", "valid" and "error"
  // back, the message reads "1 of 3 model(s) failed validation".
  if (failed > 0) return core::Fail(shared::Sprintf("%zu of %zu model(s) failed validation", failed, results->size()));
  return core::Ok();
}

}  // namespace

void AddValidateCmd(Command& group) {
  group.Add({
      .use = "validate <entry-id> [entry-id...]",
      .short_help = "Validate configured model entries end-to-end",
      .long_help = "Validate configured model entries end-to-end: the platform probes each entry with a real\n"
                   "request to its provider, which verifies the credentials, the endpoint and the model id\n"
                   "together. The command fails when any entry fails.",
      .example = "  corvane model validate <entry-id>\n  corvane model validate <entry-id> <entry-id>",
      .args = MinimumNArgs(1),
      .run = runValidate,
  });
}

}  // namespace commands::model
