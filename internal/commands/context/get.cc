// context get: show a context, including its body.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/context/subcommands.h"
#include "internal/corvane/contexts.h"
#include "internal/corvane/services.h"

namespace commands::context {
namespace {

// One fetch serves both output forms. JSON mode returns the whole context at once; otherwise the
// labelled fields come first and the body last, after a blank line, because it may run to many
// lines.
core::Status runGet(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching context...");
  auto c = svc.Contexts().GetContext(inv.ctx, inv.args.at(0));
  if (!c) return core::Fail(c.error());
  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSON(*c));
  inv.out.PrintTitle(c->Name);
  inv.out.PrintLabelValue("ID", c->ID);
  inv.out.PrintLabelValue("Availability", c->Availability);
  // Description and update time are optional, so an empty one drops its whole line and leaves no
  // bare label.
  if (!c->Description.empty())
    inv.out.PrintLabelValue("Description", cliio::StyledText(cliio::Style{}, cliio::Content(c->Description)));
  inv.out.PrintLabelValue("Source", c->Source);
  if (!c->UpdatedAt.empty()) inv.out.PrintLabelValueMuted("Updated", c->UpdatedAt);
  inv.out.Println();
  inv.out.Println(cliio::Content(c->Body));
  return core::Ok();
}

}  // namespace

// ExactArgs(1) is what lets runGet read args.at(0) without checking the count.
void AddGetCmd(Command& group) {
  group.Add({.use = "get <context-id>",
             .short_help = "Show a context, including its body",
             .args = ExactArgs(1),
             .run = runGet});
}

}  // namespace commands::context
