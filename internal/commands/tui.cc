// tui: starts the full-screen dashboard on the terminal.
#include "internal/cliio/cliio.h"
#include "internal/commands/command.h"
#include "internal/commands/internal.h"
#include "internal/corvane/services.h"
#include "internal/tui/model.h"
#include "internal/tui/terminal.h"

namespace commands {
namespace {

// Opens the dashboard and stays in it until it closes. runDashboard obtains the services first, so
// a failure there is returned before the terminal is touched, and then hands their clients to the
// model. RunProgram keeps control until the user quits or the context ends, and its error, if any,
// becomes the command's.
core::Status runDashboard(Invocation& inv) {
  auto services = inv.Services();
  if (!services) return core::Fail(services.error());
  // svc refers into what services holds, so services must stay in scope for as long as the model
  // and the debug check below use it.
  const auto& svc = **services;
  tui::Model model(svc.TamselPtr(), svc.MirelPtr(), svc.AgentsPtr(), "");
  // The context ends on an interrupt or terminate signal; the dashboard then
  // closes and restores the terminal like on "q".
  if (auto st = tui::RunProgram(inv.ctx, model); !st) {
    return core::Fail(core::Wrap(st.error(), "error running TUI"));
  }
  // Debug lines are written only after RunProgram has returned, because output to the terminal
  // during the run would land in the middle of the full-screen display.
  if (svc.Config().Debug) {
    for (const auto& line : corvane::DebugLog) inv.out.WriteStderr(line + "\n");
  }
  return core::Ok();
}

}  // namespace

void AddTUICmd(Command& root, std::string group) {
  root.Add({
      .use = "tui",
      .short_help = "Launch the interactive terminal dashboard",
      .long_help = "Launch the interactive terminal dashboard.\n\n"
                   "The dashboard provides a two-panel view:\n"
                   "  - Left panel: List of code projects\n"
                   "  - Right panel: Project details and metadata\n\n"
                   "Navigation:\n"
                   "  - \xe2\x86\x91/\xe2\x86\x93 or j/k: Navigate project list\n"
                   "  - Tab: Switch between panels\n"
                   "  - r: Refresh project list\n"
                   "  - q or Ctrl+C: Quit",
      .example = "  # Launch the dashboard\n  corvane tui",
      .args = NoArgs(),
      .run = runDashboard,
      .group = std::move(group),
  });
}

}  // namespace commands
