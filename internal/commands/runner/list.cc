#include "internal/cliio/cliio.h"
#include "internal/cliio/table.h"
#include "internal/commands/command.h"
#include "internal/commands/runner/subcommands.h"
#include "internal/corvane/services.h"
#include "internal/corvane/tamsel.h"

namespace commands::runner {
namespace {

std::string statusLabel(const std::string& status) {
  if (status.empty()) return "-";
  if (status == "online") return cliio::SuccessStyle.Render("● online");
  if (status == "offline") return cliio::MutedStyle.Render("○ offline");
  return status;
}

core::Status runList(Invocation& inv) {
  auto svc = corvane::ServicesFrom(inv.ctx);
  if (!svc) return core::Fail(svc.error());
  auto runners = (*svc)->Tamsel->ListRunners(inv.ctx);
  if (!runners) return core::Fail(core::Wrap(runners.error(), "failed to list runners"));

  if (cliio::JSONOutput()) return cliio::EmitJSON(corvane::ToJSONList(*runners));
  if (runners->empty()) {
    cliio::PrintMuted("No runners found.");
    return core::Ok();
  }
  cliio::Table t;
  t.headers = {"NAME", "STATUS", "ONLINE"};
  for (const auto& r : *runners) {
    t.rows.push_back({r.Name, statusLabel(r.Status), std::to_string(r.NumOnline) + "/" + std::to_string(r.NumRegistered)});
  }
  cliio::Println(t.Render());
  cliio::Println();
  cliio::PrintMuted("Total: " + std::to_string(runners->size()) + " runners");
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
