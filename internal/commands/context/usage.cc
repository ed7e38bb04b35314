#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::context {
namespace {

core::Status runUsage(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Fetching context usage...");
  auto u = (*svc)->Tamsel->ContextUsage(inv.ctx);
  if (!u) return core::Fail(u.error());
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*u));
  cliio::PrintTitle("Upfront context");
  cliio::PrintLabelValue("Estimated tokens",
                         workflow::Sprintf("~%lld / %lld (%.1f%%)", static_cast<long long>(u->EstimatedTokens),
                                           static_cast<long long>(u->TokenLimit), 100 * u->ProportionUsed));
  cliio::PrintLabelValue("Contexts", std::to_string(u->ContextCount));
  cliio::PrintLabelValue("Characters", std::to_string(u->CharCount));
  return core::Ok();
}

}  // namespace

void AddUsageCmd(Command& group) {
  group.Add({.use = "usage",
             .short_help = "Show the upfront context size against the token budget",
             .args = NoArgs(),
             .run = runUsage});
}

}  // namespace commands::context
