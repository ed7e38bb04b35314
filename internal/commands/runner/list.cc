#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/runner/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::runner {
namespace {

cliio::StyledText statusLabel(const std::string& status) {
  if (status.empty()) return cliio::Table::Cell("-");
  if (status == "online") return {cliio::SuccessStyle, "● online"};
  if (status == "offline") return {cliio::MutedStyle, "○ offline"};
  return cliio::Table::Cell(status);
}

core::Status runList(Invocation& inv, const corvane::Services& svc) {
  auto runners = svc.Processes().ListRunners(inv.ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to list runners"));

  if (inv.JSON()) return inv.out.EmitJSON(corvane::ToJSONList(*runners));
  if (runners->empty()) {
    inv.out.PrintMuted("No runners found.");
    return core::Ok();
  }
  cliio::Table t;
  using cliio::Table;
  t.headers = {Table::Cell("NAME"), Table::Cell("STATUS"), Table::Cell("ONLINE")};
  for (const auto& r : *runners) {
    t.rows.push_back({Table::Cell(r.Name), statusLabel(r.Status),
                      Table::Cell(std::to_string(r.NumOnline) + "/" + std::to_string(r.NumRegistered))});
  }
  inv.out.PrintTable(t);
  inv.out.Println();
  inv.out.PrintMuted("Total: " + std::to_string(runners->size()) + " runners");
  return core::Ok();
}

}  // namespace

void AddListCmd(Command& group) {
  group.Add({
      .use = "list",
      .short_help = "List available runners and their status",
      .long_help = "List the runners registered for the current user, with each runner's\n"
                   "online/offline status and how many of its instances are online.\n\n"
                   "Use the NAME column with --runner on validation, optimisation and\n"
                   "discovery commands.",
      .example = "  corvane runner list\n  corvane --output-format json runner list",
      .args = NoArgs(),
      .run = runList,
  });
}

}  // namespace commands::runner
