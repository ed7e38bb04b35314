// profile providers: list the supported provider types and their credential schemes.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

// Fetches the provider types the service supports and prints them as a JSON array or as a text
// block for each one. The whole reply is in hand before either form starts, so a failed request
// prints no partial list.
core::Status runProviders(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching providers...");
  auto providers = svc.LLM().ListLLMProviders(inv.ctx);
  if (!providers) return core::Fail(providers.error());
  if (inv.JSON()) {
    // Starts as an array so that a reply without providers still prints as [].
    core::Json out = core::Json::array();
    for (const auto& p : *providers) out.push_back(corvane::ToJSON(p));
    return inv.out.EmitJSON(out);
  }
  inv.out.PrintTitle("Supported providers");
  inv.out.Println();
  return shared::PrintEach(inv.ctx, *providers, [&](const auto& p) {
    inv.out.Println("  " + inv.out.Render(cliio::ValueStyle, p.ID) + "  " + inv.out.Render(cliio::MutedStyle, p.Name));
    // The schemes go on one line: api_key and none show as "api_key, none".
    inv.out.PrintLabelValueMuted("    Credentials", shared::Join(p.SupportedCredentialTypes, ", "));
    // Printed only for providers that need one; the absence of the line means that the base URL is
    // optional.
    if (p.RequiresBaseURL) inv.out.PrintLabelValueMuted("    Base URL", "required");
    inv.out.Println();
  });
}

}  // namespace

void AddProvidersCmd(Command& group) {
  group.Add({
      .use = "providers",
      .short_help = "List the supported provider types and their credential schemes",
      .example = "  corvane profile providers",
      .args = NoArgs(),
      .run = runProviders,
  });
}

}  // namespace commands::profile
