// profile get: show a provider connection.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Fetches one provider connection by id and shows it, as JSON or through the printProfile block
// that update prints too.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching profile...");
  // ExactArgs(1) in AddGetCmd is what ensures that the first argument exists.
  auto p = svc.LLM().GetLLMProfile(inv.ctx, inv.args.at(0));
  if (!p) return core::Fail(p.error());
  // JSON mode returns here, so that the text block does not follow the document.
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*p));
  printProfile(inv, *p);
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({
      .use = "get <profile-id>",
      .short_help = "Show a provider connection",
      .long_help = "Show a provider connection. Its credentials and certificate are never shown.",
      .example = "  corvane profile get <profile-id>",
      .args = ExactArgs(1),
      .run = runGet,
  });
}

}  // namespace commands::profile
