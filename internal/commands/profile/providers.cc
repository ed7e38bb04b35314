#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/profile/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/models.h"

namespace commands::profile {
namespace {

core::Status runProviders(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Fetching providers...");
  auto providers = (*svc)->LLM->ListLLMProviders(inv.ctx);
  if (!providers) return core::Fail(providers.error());
  if (cliio::JSONOutput()) {
    core::Json out = core::Json::array();
    for (const auto& p : *providers) out.push_back(corvane::ToJSON(p));
    return cliio::EmitJSON(out);
  }
  auto safe = [&](const std::string& s) { return workflow::TerminalSafe(inv, s); };
  cliio::PrintTitle("Supported providers");
  cliio::Println();
  for (const auto& p : *providers) {
    cliio::Println("  " + cliio::ValueStyle.Render(safe(p.ID)) + "  " + cliio::MutedStyle.Render(safe(p.Name)));
    cliio::PrintLabelValueMuted("    Credentials", safe(workflow::Join(p.SupportedCredentialTypes, ", ")));
    if (p.RequiresBaseURL) cliio::PrintLabelValueMuted("    Base URL", "required");
    cliio::Println();
  }
  return core::Ok();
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
