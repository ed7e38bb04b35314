// logs services: list the queryable platform services.
#include <algorithm>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/logs/subcommands.h"
#include "internal/commands/shared/listout.h"
#include "internal/corvane/platform_logs.h"
#include "internal/corvane/services.h"

namespace commands::logs {
namespace {

// Fetches the log services, orders them by ID and writes them either as JSON or as an aligned text
// listing that ends with a hint on reading a service's logs. AddServicesCmd hangs the function on
// the logs group as a subcommand without arguments.
core::Status runServices(Invocation& inv, const corvane::Services& svc) {
  inv.out.Progress("Fetching log services...");
  auto list = svc.PlatformLogs().ListLogServices(inv.ctx);
  if (!list) return core::Fail(humanizeLogsErr(list.error()));
  // Sorting ahead of the JSON branch gives both outputs the same order, and entries with equal IDs
  // keep the order in which they were fetched.
  std::stable_sort(list->begin(), list->end(), [](const auto& a, const auto& b) { return a.ID < b.ID; });
  if (inv.JSON()) {
    // The list is moved into the stream here, so this branch has to return: the text path below
    // still reads it.
    return shared::EmitListJSON(inv.out, corvane::StreamOfList(std::move(*list)).Until(inv.ctx),
                                [](const corvane::LogServiceInfo& s) { return corvane::ToJSON(s); });
  }
  inv.out.PrintTitle("Platform log services");
  inv.out.Println();
  auto st = shared::PrintEach(inv.ctx, *list, [&](const corvane::LogServiceInfo& s) {
    std::string about = s.Name;
    // An empty description leaves the bare name, with no dangling dash.
    if (!s.Description.empty()) about += " — " + s.Description;
    inv.out.Println("  " + inv.out.Column(s.ID, 24) + " " + inv.out.Render(cliio::MutedStyle, about));
  });
  if (!st) return st;
  inv.out.Println();
  inv.out.PrintMuted("View logs with: corvane logs <service-id>");
  return core::Ok();
}

}  // namespace

void AddServicesCmd(Command& group) {
  group.Add(
      {.use = "services", .short_help = "List the queryable platform services", .args = NoArgs(), .run = runServices});
}

}  // namespace commands::logs
