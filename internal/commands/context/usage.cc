// context usage: show the upfront context size against the token budget.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/shared/textutil.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"

namespace commands::context {
namespace {

// Takes no options: a single fetch is printed either as JSON or as a short summary.
core::Status runUsage(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching context usage...");
  auto u = svc.Contexts().ContextUsage(inv.ctx);
  if (!u) return core::Fail(u.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*u));
  inv.out.PrintTitle("Upfront context");
  // ProportionUsed is a fraction, hence the factor of 100. With 1500 estimated tokens, a limit of
  // 2000 and a proportion of 0.75, the line reads "~1500 / 2000 (75.0%)". The casts make the
  // arguments match %lld whatever integer type the fields have.
  inv.out.PrintLabelValue("Estimated tokens",
                          shared::Sprintf("~%lld / %lld (%.1f%%)", static_cast<long long>(u->EstimatedTokens),
                                          static_cast<long long>(u->TokenLimit), 100 * u->ProportionUsed));
  inv.out.PrintLabelValue("Contexts", std::to_string(u->ContextCount));
  inv.out.PrintLabelValue("Characters", std::to_string(u->CharCount));
  return core::Ok();
}

}  // namespace

// NoArgs refuses stray arguments, which runUsage would otherwise ignore.
void AddUsageCmd(Command& group) {
  group.Add({.use = "usage",
             .short_help = "Show the upfront context size against the token budget",
             .args = NoArgs(),
             .run = runUsage});
}

}  // namespace commands::context
