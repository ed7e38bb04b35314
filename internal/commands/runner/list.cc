#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/runner/subcommands.h"
#include "internal/corvane/records.h"
#include "internal/corvane/services.h"

namespace commands::runner {
namespace {

std::string statusLabel(const cliio::Printer& out, const std::string& status) {
  if (status.empty()) return "-";
  if (status == "online") return out.Render(cliio::SuccessStyle, "● online");
  if (status == "offline") return out.Render(cliio::MutedStyle, "○ offline");
  return status;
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
  t.headers = {"NAME", "STATUS", "ONLINE"};
  for (const auto& r : *runners) {
    t.rows.push_back({inv.out.Safe(r.Name), statusLabel(inv.out, r.Status), std::to_string(r.NumOnline) + "/" + std::to_string(r.NumRegistered)});
  }
  inv.out.Println(t.Render(inv.out.Color()));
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
