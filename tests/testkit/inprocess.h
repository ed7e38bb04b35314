// Runs the command layer inside the test process, as the binary would run
// it: the same arguments, a sealed environment (BaseEnvironment of the
// sandbox plus the options' variables) and the sandbox's working directory
// handed to the run (the process's own are never touched, so runs may go
// side by side), standard input from a text, standard output and error
// captured, and waits polling every few milliseconds.
//
// Not for what needs a real process: signals, terminals, editors the
// command starts (they would share the test's own streams).
#pragma once

#include <string>
#include <vector>

#include "tests/testkit/runner.h"

namespace testkit {

// RunOptions as for RunCorvane (its binary is ignored). The time limit ends
// the command's context, so network waits stop; a run that ran out of time
// has timed_out set. term_signal is always 0.
RunResult RunInProcess(const std::vector<std::string>& args, const RunOptions& opts = {});

// Extra variables over a base list; later entries win, empty names ignored.
Pairs MergeEnv(Pairs base, const Pairs& extra);

}  // namespace testkit
