#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/commands/workflow.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::context {
namespace {

core::Status runGet(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  cliio::Progress("Fetching context...");
  auto c = (*svc)->Tamsel->GetContext(inv.ctx, inv.args.at(0));
  if (!c) return core::Fail(c.error());
  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSON(*c));
  auto safe = [&](const std::string& s) { return workflow::TerminalSafe(inv, s); };
  cliio::PrintTitle(safe(c->Name));
  cliio::PrintLabelValue("ID", safe(c->ID));
  cliio::PrintLabelValue("Availability", safe(c->Availability));
  if (!c->Description.empty()) cliio::PrintLabelValue("Description", safe(c->Description));
  cliio::PrintLabelValue("Source", safe(c->Source));
  if (!c->UpdatedAt.empty()) cliio::PrintLabelValueMuted("Updated", safe(c->UpdatedAt));
  cliio::Println();
  cliio::Println(safe(c->Body));
  return core::Ok();
}

}  // namespace

void AddGetCmd(Command& group) {
  group.Add({.use = "get <context-id>",
             .short_help = "Show a context, including its body",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::context
