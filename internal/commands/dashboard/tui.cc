// tui: starts the full-screen dashboard on the terminal.
#include <optional>

#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/commands/shared/debuglog.h"
#include "internal/corvane/services.h"
#include "internal/platform/platform.h"
#include "internal/tui/model.h"
#include "internal/tui/terminal.h"

namespace commands::dashboard {
namespace {

// The dashboard's colours: as the run's output has them, but a console that
// keeps sequences as text (so plain output goes without) still shows them,
// drawn cell by cell, unless the run's variables turn colour off.
bool DashboardColour(Invocation& inv) {
  if (inv.out.Color() || platform::ConsoleShowsStyles(1) != false || !inv.io.OutIsTerminal()) return inv.out.Color();
  auto var = [&](const char* name) { return std::optional<std::string>(inv.Getenv(name)); };
  return cliio::DecideColor({.stdout_is_terminal = true,
                             .no_color = var("NO_COLOR"),
                             .clicolor = var("CLICOLOR"),
                             .clicolor_force = var("CLICOLOR_FORCE"),
                             .term = var("TERM"),
                             .console_styles = true});
}

core::Status runDashboard(Invocation& inv, const corvane::Services& svc) {
  // Dumps written while the dashboard draws would land on its screen: they
  // are kept for this run and printed once the terminal is restored.
  std::optional<corvane::KeptDebugLog> debug;
  if (svc.Config().Debug) debug.emplace();
  tui::Model model(svc, "");
  // The context ends on an interrupt or terminate signal; the dashboard then
  // closes and restores the terminal as on "q", and the run fails as any
  // run a signal ends.
  auto st = tui::RunProgram(inv.ctx, model, {.colour = DashboardColour(inv), .term = inv.Getenv("TERM")});
  // A terminal that hung up has no one to read them.
  if (debug && (st || !st.error().Is(tui::ErrHungUp()))) shared::PrintDebugEntries(inv.out, debug->Take());
  if (!st) {
    if (inv.ctx.Done() || st.error().Is(tui::ErrHungUp())) return st;
    return core::Fail(core::Wrap(st.error(), "error running TUI"));
  }
  return core::Ok();
}

}  // namespace

void AddTUICmd(Command& root, std::string group) {
  root.Add({
      .use = "tui",
      .short_help = "Launch the interactive terminal dashboard",
      .long_help = "Launch the interactive terminal dashboard.\n\n"
                   "Panels:\n"
                   "  - Left: five lists, one above the other: Projects, Discovery (runs),\n"
                   "    Changesets, Plans and Tasks; the focused list is drawn tallest\n"
                   "  - Right: details of what is selected in the focused list\n"
                   "  - Full screen: a discovery run (its experiments and versions) or a\n"
                   "    task's last agent run (its events)\n\n"
                   "The lists follow the project selected in Projects.\n\n"
                   "Keys:\n"
                   "  - \xe2\x86\x90/\xe2\x86\x92, h/l, Tab/Shift+Tab: Move between panels\n"
                   "  - 1-5: Jump to a panel\n"
                   "  - \xe2\x86\x91/\xe2\x86\x93 or j/k: Move the selection\n"
                   "  - Enter: Open the selected discovery run or task run\n"
                   "  - Esc: Back from a run view (g/G: top/bottom of an agent run)\n"
                   "  - r: Refresh the current project's data\n"
                   "  - ?: Show or hide the key help\n"
                   "  - q or Ctrl+C: Quit\n"
                   "  - Ctrl+Z: Suspend to the shell (fg resumes); not on Windows\n\n"
                   "The dashboard needs a terminal of at least 40x16.",
      .example = "  # Launch the dashboard\n  corvane tui",
      .args = NoArgs(),
      .run = runDashboard,
      .group = std::move(group),
  });
}

}  // namespace commands::dashboard
