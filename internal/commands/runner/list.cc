// runner list: list available runners and their status.
#include <set>
#include <string>
#include <vector>

#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/runner/subcommands.h"
#include "internal/commands/shared/listout.h"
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
  auto runners = svc.Processes().StreamRunners(inv.ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to list runners"));

  if (inv.JSON())
    return shared::EmitListJSON(inv.out, *runners, [](const corvane::Runner& r) { return corvane::ToJSON(r); });
  if (runners->empty()) {
    inv.out.PrintMuted("No runners found.");
    return core::Ok();
  }
  // Runners of one name are told apart by their owners: the column shows
  // when a name is there more than once.
  std::set<std::string> names;
  bool repeated = false;
  if (auto st = runners->Each([&](const corvane::Runner& r) {
        repeated = !names.insert(r.Name).second || repeated;
        return core::Ok();
      });
      !st)
    return st;
  using cliio::Table;
  std::vector<cliio::StyledText> headers = {Table::Cell("NAME"), Table::Cell("STATUS"), Table::Cell("ONLINE")};
  if (repeated) headers.push_back(Table::Cell("OWNER"));
  // As wide as its content, but no wider than the terminal: a row wider
  // than the screen would break into pieces. The name (and the owner) are
  // copied for --runner: the other columns wrap before they do wherever
  // they fit beside them.
  auto st = inv.out.PrintTableRows(
      std::move(headers), inv.io.OutColumns(),
      [&](const cliio::Printer::TableRowSink& row) {
        return runners->Each([&](const corvane::Runner& r) {
          std::vector<cliio::StyledText> cells = {
              Table::Cell(r.Name), statusLabel(r.Status),
              Table::Cell(std::to_string(r.NumOnline) + "/" + std::to_string(r.NumRegistered))};
          if (repeated) cells.push_back(Table::Cell(r.UserID.empty() ? "-" : r.UserID));
          row(cells);
          return core::Ok();
        });
      },
      {true, false, false, true}, false);
  if (!st) return st;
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
                   "discovery commands. Where a name repeats, an OWNER column tells the\n"
                   "runners apart: give --runner OWNER/NAME to pick one.",
      .example = "  corvane runner list\n  corvane --output-format json runner list",
      .args = NoArgs(),
      .run = runList,
  });
}

}  // namespace commands::runner
