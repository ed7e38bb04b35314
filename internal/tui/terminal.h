// The terminal side of the dashboard: runs a Program on the alternate
// screen, turns input into key and window-size messages, runs commands on
// threads of their own and draws each View. Only the screen files touch the
// terminal (screen.h); everything else is plain text and tested without one.
#pragma once

#include <string>

#include "internal/core/context.h"
#include "internal/core/error.h"
#include "internal/tui/model.h"

namespace tui {

// Runs until the program quits, `ctx` ends (a terminate signal) or the
// terminal hangs up (SIGHUP, or the console window closing). The terminal
// is restored on every way out.
// Fails when standard input or output is no terminal, the terminal type is
// unknown, or the terminal can no longer be read (a detached console).
core::Status RunProgram(const core::Context& ctx, Program& program);

// The name of a key typed as the character `c` ("a", "enter", "tab",
// "esc", "backspace", "ctrl+c", ...).
std::string CharKeyName(char32_t c);

// The palette index the terminal shows for `colour` when it has only
// `colours` colours (`background` picks dark over light for greys).
int DegradeColour(int colour, int colours, bool background);

}  // namespace tui
